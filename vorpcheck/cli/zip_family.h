/*
 * zip_family.h - the extensions -a takes: the ZIP family in real use, each
 * checked to be a ZIP archive by content (jmod and crx carry a header of
 * their own before it, which the verifier reads as bytes before the
 * archive).  Lower case; the walk compares without regard to case, and
 * --help lists them from here.
 */
#ifndef VORPCHECK_CLI_ZIP_FAMILY_H
#define VORPCHECK_CLI_ZIP_FAMILY_H

#include <stdint.h>

namespace vorpcheck
{

inline constexpr const char *zipFamily[] = {
    "zip",  "jar",  "war",  "ear",  "aar",  "apk",  "aab",  "jmod", "whl",  "egg",  "nupkg",
    "docx", "docm", "dotx", "xlsx", "xlsm", "xltx", "pptx", "pptm", "potx", "odt",  "ods",
    "odp",  "odg",  "odf",  "ott",  "ots",  "otp",  "sxw",  "sxc",  "sxi",  "epub", "xpi",
    "vsix", "crx",  "ipa",  "kmz",  "xps",  "oxps", "3mf",  "cbz",  "appx", "msix", "usdz"};
inline constexpr uint32_t ZipFamilyCount = sizeof zipFamily / sizeof zipFamily[0];
static_assert(ZipFamilyCount == 44, "docs/vorpcheck-cli.1 and the README list these");

} // namespace vorpcheck

#endif

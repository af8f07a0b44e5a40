/*
 * paths.h - Windows paths as Linux paths; private to the layer (win32.h
 * does not include it).
 */
#ifndef TOV_PLATFORM_NATIVE_PATHS_H
#define TOV_PLATFORM_NATIVE_PATHS_H

#include "base.h"

namespace tov::native
{

/* A "\" inside a Linux name cannot reach our code as part of a name: it
 * separates components there.  Listings report it as U+F05C, a private-use
 * character (UTF-8 bytes EF 81 9C), and paths map it back. */
constexpr char MappedBackslash[] = "\xEF\x81\x9C";
constexpr size_t MappedBackslashSize = sizeof MappedBackslash - 1;

/* The native path for a Windows path.  A component that holds U+F05C is
 * the one name in its directory that a listing reports so
 * (ERROR_ACCESS_DENIED when several do); any other component that is
 * missing is matched without regard to case.  0, or a Win32 error code. */
DWORD ResolvePath(LPCSTR name, char *out, size_t outSize);
/* The name a listing reports for a Linux name, each "\" as U+F05C; its
 * length, or 0 when it does not fit in outSize. */
size_t ListedName(const char *name, char *out, size_t outSize);

} // namespace tov::native

#endif

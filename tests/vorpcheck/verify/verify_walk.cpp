/*
 * verify_walk.cpp - verifies archives with vorpcheck-cli's verifier and,
 * beside it, the library's own check, for check_verify_real.py.
 *
 *   verify_walk LISTFILE
 *       LISTFILE holds one archive path a line.  For each, one line:
 *       "VERDICT STATUS ENTRIES NOTES LIBRARYSTATUS LIBRARYENTRIES CHECKS"
 *       - the verifier's verdict word, status, entries and notes, the
 *       library check's status (its open's code when it did not open) and
 *       entry count (-1 when it did not open), then the verifier's failing
 *       checks as position:word, or "-" for none.
 *   verify_walk LISTFILE verifier|library
 *       Only the one reader, one word a line (its verdict or status): for
 *       timing each under Wine (bench/README.md).
 */
#include <stdio.h>
#include <string.h>

#include <string>

#include "tovkit.h"
#include "vorpcheck/check/archive_check.h"
#include "vorpcheck/verify/verify.h"

static char entryName[vorpcheck::EntryNameSize];

static void Collect(void *user, const vorpcheck::Failure &failure)
{
    auto *checks = static_cast<std::string *>(user);
    if (checks->size() < 400)
        *checks += " " + std::to_string(failure.position) + ":" + CheckWord(failure.check);
}

int main(int argc, char **argv)
{
    char path[4096];
    FILE *list;
    if (argc < 2 || argc > 3 || (list = fopen(argv[1], "r")) == NULL) {
        fprintf(stderr, "usage: verify_walk LISTFILE [verifier|library]\n");
        return 2;
    }
    const char *only = argc == 3 ? argv[2] : "";
    vorpcheck::Workspace *workspace = vorpcheck::OpenWorkspace();
    while (fgets(path, sizeof path, list) != NULL) {
        path[strcspn(path, "\r\n")] = 0;
        if (strcmp(only, "verifier") == 0) {
            puts(vorpcheck::VerdictWord(
                vorpcheck::VerifyFile(path, workspace, nullptr, nullptr, nullptr).verdict));
            continue;
        }
        if (strcmp(only, "library") == 0) {
            printf("%u\n", vorpcheck::CheckArchiveFile(path, entryName, nullptr).status);
            continue;
        }
        std::string checks;
        vorpcheck::VerifyResult verified =
            vorpcheck::VerifyFile(path, workspace, Collect, &checks, nullptr);
        vorpcheck::ArchiveResult library = vorpcheck::CheckArchiveFile(path, entryName, nullptr);
        printf("%s %u %llu %u %u %d%s\n", vorpcheck::VerdictWord(verified.verdict), verified.status,
               static_cast<unsigned long long>(verified.facts.entries), verified.facts.notes,
               library.status, library.entries, checks.empty() ? " -" : checks.c_str());
    }
    vorpcheck::CloseWorkspace(workspace);
    fclose(list);
    return 0;
}

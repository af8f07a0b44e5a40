/*
 * archive_walk.cpp - tests archives through tovkit.dll with vorpcheck's own
 * check of one archive (vorpcheck/check/), for check_real_archives.py.
 *
 *   archive_walk LISTFILE
 *       LISTFILE holds one archive path a line.  For each, one line:
 *       "OPENCODE COUNT LASTCODE" - the open's code, the entry count (-1
 *       when it did not open) and the code of the failing entry at the
 *       lowest position (0 when every entry passed the check).
 */
#include <stdio.h>
#include <string.h>

#include "tovkit.h"
#include "vorpcheck/check/archive_check.h"

static char entryName[vorpcheck::EntryNameSize];

int main(int argc, char **argv)
{
    char path[4096];
    FILE *list;
    if (argc != 2 || (list = fopen(argv[1], "r")) == NULL) {
        fprintf(stderr, "usage: archive_walk LISTFILE\n");
        return 2;
    }
    while (fgets(path, sizeof path, list) != NULL) {
        path[strcspn(path, "\r\n")] = 0;
        vorpcheck::ArchiveResult result = vorpcheck::CheckArchiveFile(path, entryName, nullptr);
        if (result.entries < 0)
            printf("%u -1 0\n", result.status);
        else
            printf("0 %d %u\n", result.entries, result.status);
    }
    fclose(list);
    return 0;
}

/*
 * archive_walk.cpp - tests archives through tovkit.dll the way vorpcheck does,
 * for check_real_archives.py.
 *
 *   archive_walk LISTFILE
 *       LISTFILE holds one archive path a line.  For each, one line:
 *       "OPENCODE COUNT LASTCODE" - the open's code, the entry count (-1
 *       when it did not open) and the code of the failing entry at the
 *       lowest position (0 when every entry opened by position, opened
 *       again by name and extracted).
 */
#include <stdio.h>
#include <string.h>

#include "tovkit.h"

static char entryName[65536];

static unsigned TestEntries(tov_Archive *archive, int32_t count)
{
    unsigned last = 0;
    uint32_t size;
    for (int32_t position = count; position >= 1; position--) {
        if (tov_vorpOpenEntryByIndexA(archive, position, entryName)) {
            tov_vorpCloseEntry(archive);
            if (tov_vorpOpenEntryByNameA(archive, entryName) &&
                tov_vorpDecompressEntry(archive, &size) != NULL) {
                tov_vorpCloseEntry(archive);
                continue;
            }
        }
        last = (unsigned)tov_vorpGetLastError(archive);
        tov_vorpCloseEntry(archive);
    }
    return last;
}

int main(int argc, char **argv)
{
    char path[4096];
    FILE *list;
    if (argc != 2 || (list = fopen(argv[1], "r")) == NULL) {
        fprintf(stderr, "usage: archive_walk LISTFILE\n");
        return 2;
    }
    while (fgets(path, sizeof path, list) != NULL) {
        uint32_t code = 0;
        tov_Archive *archive;
        path[strcspn(path, "\r\n")] = 0;
        archive = tov_vorpOpenFileArchiveA(path, &code);
        if (archive == NULL) {
            printf("%u -1 0\n", code);
            continue;
        }
        int32_t count = tov_vorpGetEntryCount(archive);
        unsigned last = TestEntries(archive, count);
        tov_vorpCloseArchive(archive);
        printf("%u %d %u\n", code, count, last);
    }
    fclose(list);
    return 0;
}

/*
 * walk.h - vorpcheck-cli's walk over its PATHs.
 *
 * The default walk lists each folder once: it reads the whole listing,
 * sorts the names by their bytes (so rows come in one order on every
 * platform), and walks them in turn, putting each file to test in the ring
 * as it comes; the progress display counts up meanwhile.  It enters
 * folders whose names begin with a dot and takes hidden and system files,
 * as find does.  A file is taken when its name matches a -p pattern (or
 * *.zip when none is given), its extension is of the ZIP family (-a), or,
 * with --sniff, its bytes say it is a ZIP archive; -x leaves out names and
 * paths.  Each real directory is listed once per PATH, and a link to one
 * is followed only with -L.  What it passes over is counted by cause.  On
 * Windows it lists and looks by UTF-16, its paths UTF-8; a name no Windows
 * name can be (a character Windows forbids, or one of U+F000-U+F0FF, where
 * a compatibility layer puts them) is reported, never opened.
 *
 * With --desktop the walk is the desktop program's: with the library's walk rules
 * (tovkit/files/walk_rules.h: attributes, names with a leading dot, the
 * length of a path, a name holding a backslash) and its rule that every
 * real directory is listed once per PATH whatever links lead to it
 * (visited_directories.h), but for links: a link to a directory is
 * followed only with -L, as find follows none.  It lists "*.*" and matches
 * the pattern itself, without regard to case, against the name as listed:
 * unchanged.  So every file is opened by its own name, also beside another
 * that differs only in case.
 *
 *  - Counting pass: the walk counts the matching files for the progress
 *    bar and reports every directory it cannot list and every path too
 *    long to test.
 *  - Testing pass: the same walk puts the matching files in the ring (a
 *    file PATH goes straight in).
 */
#ifndef VORPCHECK_CLI_WALK_H
#define VORPCHECK_CLI_WALK_H

#include "cli.h"
#include "progress.h"
#include "ring.h"
#include "summary.h"
#include "tovkit/files/visited_directories.h"
#include "tovkit/files/walk_rules.h"

namespace vorpcheck
{

/* The PATHs of the command line: a directory, a file, or neither (then
 * null, reported). */
struct Paths {
    int count;
    char **paths;
    bool *isDirectory;
    bool listFailed; /* a PATH could not be listed */
};

/* --sniff's buffer: the end record's signature may lie this far from the
 * end, its 22 bytes and the longest comment. */
constexpr uint32_t SniffBufferSize = 22 + 65535;

/* A name of a folder's listing, held while the folder is walked. */
struct Listed {
    uint32_t name; /* offset of its text in the walker's names */
    DWORD attributes;
};

/* The main thread's. */
struct Walker {
    const Options *options;
    Progress *progress;
    Ring *ring;
    bool incomplete; /* a place below a PATH could not be looked at */
    PassedOver passed;
    char path[tov::SearchPathSize];
    WIN32_FIND_DATAA findData;
#ifdef _WIN32
    /* The default mode's listing by UTF-16, and its name as UTF-8. */
    WIN32_FIND_DATAW findWide;
    WCHAR widePath[tov::SearchPathSize];
    char utf8Name[3 * MAX_PATH + 1];
#endif
    tov::VisitedDirectories visited; /* for one PATH */

    /* The default walk's listings, a stack of them down the current path:
     * a folder's names are pushed, sorted, walked and popped.  Blocks grow
     * by reallocation, so entries name their text by offset. */
    char *names;
    uint32_t namesSize, namesUsed;
    Listed *listed;
    uint32_t listedSize, listedUsed;
    uint8_t *sniffBuffer; /* --sniff: a file's last bytes */
    bool outOfMemory;     /* a listing found no room: reported once */
};

/* Directory, file, or neither (reported); the default walk takes a PATH
 * given twice once. */
void SortPaths(Walker &walker, Paths &paths);
/* The default walk: every PATH in turn, each folder listed once, the files
 * to test put in the ring as they come, until interrupted. */
void WalkPaths(Walker &walker, Paths &paths);
/* Releases the default walk's blocks. */
void ReleaseWalker(Walker &walker);
/* --desktop: counts the files to test; a PATH that cannot be listed is reported and
 * dropped. */
void CountingPass(Walker &walker, Paths &paths);
/* Puts the files to test in the ring, until interrupted. */
void TestingPass(Walker &walker, Paths &paths);

} // namespace vorpcheck

#endif

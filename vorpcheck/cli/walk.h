/*
 * walk.h - vorpcheck-cli's walk over its PATHs.
 *
 * One walk serves both passes, with the library's walk rules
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

/* The main thread's. */
struct Walker {
    const Options *options;
    Progress *progress;
    Ring *ring;
    bool incomplete; /* a place below a PATH could not be looked at */
    char path[tov::SearchPathSize];
    WIN32_FIND_DATAA findData;
    tov::VisitedDirectories visited; /* for one PATH */
};

/* Directory, file, or neither (reported). */
void SortPaths(Walker &walker, Paths &paths);
/* Counts the files to test; a PATH that cannot be listed is reported and
 * dropped. */
void CountingPass(Walker &walker, Paths &paths);
/* Puts the files to test in the ring, until interrupted. */
void TestingPass(Walker &walker, Paths &paths);

} // namespace vorpcheck

#endif

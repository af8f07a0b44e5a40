/*
 * walk.cpp - vorpcheck-cli's walk over its PATHs.
 */
#include "walk.h"

#include "interrupt.h"
#include "tovkit/core/scope_exit.h"
#include "vorpcheck/verify/file_reader.h"
#include "zip_family.h"

namespace vorpcheck
{

bool CopyPath(char *to, uint32_t size, const char *from)
{
    uint32_t length = tov::TextLength(from);
    if (length >= size)
        return false;
    for (uint32_t i = 0; i <= length; i++)
        to[i] = from[i] == '/' ? '\\' : from[i];
    return true;
}

namespace
{

char FoldLetter(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c + ('a' - 'A')) : c;
}

/* The search's match without regard to case, the name unchanged. */
bool NameMatches(const char *name, const char *pattern)
{
    if (tov::MatchesEveryName(pattern))
        return true;
    const char *tail = tov::NameTail(name);
    if (tail == nullptr)
        return false;
    for (const char *p = tov::PatternTail(pattern);; p++, tail++) {
        if (FoldLetter(*p) != FoldLetter(*tail))
            return false;
        if (*p == '\0')
            return true;
    }
}

bool IsDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

/* The folder's text in path (end bytes) with name joined; it fits. */
void JoinName(char *path, uint32_t end, const char *name)
{
    path[end] = '\0';
    tov::PathJoin(path, path, name);
}

/* What the walk does with a matching file: counts it (and reports what it
 * cannot look at), or puts it in the ring. */
enum class Visit { Count, Enqueue };

/* Reports a place the counting pass cannot look at. */
void PassOver(Walker &walker, const char *what, const char *name)
{
    Message(*walker.progress, what, walker.path, name);
    walker.incomplete = true;
}

/* Lists the directory in the walker's path, reached by a name with the
 * attributes reachedBy (0 for a PATH); false when it cannot be listed.  One
 * listed before under this PATH is passed over, as the library's search
 * passes it over.  Ends early once interrupted. */
bool WalkDirectory(Walker &walker, Visit visit, DWORD reachedBy)
{
    char *path = walker.path;
    WIN32_FIND_DATAA *found = &walker.findData;
    uint32_t end = tov::TextLength(path);
    bool counting = visit == Visit::Count;

    if (!tov::JoinFits(path, end, 3))
        return false;
    /* "DIR\." names the directory itself. */
    JoinName(path, end, ".");
    bool enter = tov::EnterDirectory(walker.visited, path, reachedBy);
    path[end] = '\0';
    if (!enter)
        return true;
    JoinName(path, end, "*.*");
    HANDLE find = FindFirstFileA(path, found);
    path[end] = '\0';
    if (find == INVALID_HANDLE_VALUE)
        return false;
    do {
        if (Interrupted())
            break;
        DWORD attributes = found->dwFileAttributes;
        bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        bool dots = IsDotOrDotDot(found->cFileName);
        if (tov::SkippedByAttributes(attributes) ||
            (directory && !tov::EntersDirectoryNamed(found->cFileName))) {
            if (counting && !dots)
                walker.passed.hidden++;
            continue;
        }
        if (directory && (attributes & tov::ReparsePointAttribute) && !walker.options->follow) {
            if (counting)
                walker.passed.links++;
            continue;
        }
        if (!directory && !NameMatches(found->cFileName, walker.options->pattern))
            continue;
        /* Reported, never opened. */
        if (tov::HoldsBackslash(found->cFileName)) {
            if (counting)
                PassOver(walker,
                         directory ? "cannot list (a backslash in its name)"
                                   : "cannot test (a backslash in its name)",
                         found->cFileName);
            continue;
        }
        if (!tov::JoinFits(path, end,
                           tov::TextLength(found->cFileName) +
                               (directory ? tov::ListingSuffixLength : 0))) {
            if (counting)
                PassOver(walker, directory ? "path too long to list" : "path too long to test",
                         found->cFileName);
            continue;
        }
        JoinName(path, end, found->cFileName);
        bool goOn = true;
        if (directory) {
            if (!WalkDirectory(walker, visit, attributes) && counting) {
                Message(*walker.progress, "cannot list", path);
                walker.incomplete = true;
            }
        } else if (counting) {
            walker.progress->found++;
            TickProgress(*walker.progress);
        } else {
            goOn = Enqueue(*walker.ring, *walker.progress, path);
        }
        path[end] = '\0';
        if (!goOn)
            break;
    } while (FindNextFileA(find, found));
    FindClose(find);
    return true;
}

/* Walks the tree of the PATH root; false when root cannot be listed.
 * Roots go to the library with "\" between components. */
bool WalkTree(Walker &walker, const char *root, Visit visit)
{
    bool listed =
        CopyPath(walker.path, tov::SearchPathSize, root) && WalkDirectory(walker, visit, 0);
    tov::ReleaseVisitedDirectories(walker.visited);
    return listed;
}

/* ---- The default walk ------------------------------------------------------ */

/* Whether name's extension, from its last dot, is text without regard to
 * case. */
bool ExtensionIs(const char *name, const char *text)
{
    const char *tail = tov::NameTail(name);
    if (tail == nullptr)
        return false;
    for (tail++;; tail++, text++) {
        if (FoldLetter(*tail) != *text)
            return false;
        if (*text == '\0')
            return true;
    }
}

/* Whether a file of this name is asked for by its name. */
bool WantedByName(const Options &options, const char *name)
{
    if (options.patternCount == 0 && !options.archives)
        return NameMatches(name, options.pattern);
    for (uint32_t i = 0; i < options.patternCount; i++)
        if (NameMatches(name, options.patterns[i]))
            return true;
    if (options.archives)
        for (const char *extension : zipFamily)
            if (ExtensionIs(name, extension))
                return true;
    return false;
}

/* One character of an exclude pattern against one of a name or path: "/"
 * stands for the walk's "\"; on Windows without regard to case, as its
 * names are. */
bool SameCharacter(char pattern, char text)
{
    if (pattern == '/')
        pattern = '\\';
#ifdef _WIN32
    return FoldLetter(pattern) == FoldLetter(text);
#else
    return pattern == text;
#endif
}

/* A simple glob: "*" any run of bytes (separators too), "?" one byte, any
 * other byte itself.  The last "*" seen is widened on a mismatch, which is
 * enough: an earlier one never needs to take more. */
bool GlobMatches(const char *pattern, const char *text)
{
    const char *star = nullptr, *resume = nullptr;
    while (*text != '\0') {
        if (*pattern == '*') {
            star = ++pattern;
            resume = text;
        } else if (*pattern != '\0' && (*pattern == '?' || SameCharacter(*pattern, *text))) {
            pattern++;
            text++;
        } else if (star != nullptr) {
            pattern = star;
            text = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        pattern++;
    return *pattern == '\0';
}

bool HoldsSeparator(const char *pattern)
{
    for (; *pattern != '\0'; pattern++)
        if (*pattern == '/' || *pattern == '\\')
            return true;
    return false;
}

/* -x: a pattern with a separator is matched against the whole path as the
 * walk has it (from the PATH as given), any other against the name. */
bool Excluded(const Walker &walker, const char *name)
{
    const Options &options = *walker.options;
    for (uint32_t i = 0; i < options.excludeCount; i++) {
        const char *pattern = options.excludes[i];
        if (GlobMatches(pattern, HoldsSeparator(pattern) ? walker.path : name))
            return true;
    }
    return false;
}

/* --sniff: a local header's signature (or a split archive's marker) at the
 * start, or an end record's signature in the last SniffBufferSize bytes.  A
 * file that does not open is tested, so that its row says so. */
bool LooksLikeZip(Walker &walker, const char *path)
{
    /* As the verifier opens it: nul.zip is a file, not a device. */
    HANDLE file = OpenFileForReading(path);
    if (file == INVALID_HANDLE_VALUE)
        return true;
    tov::ScopeExit close{[file] { CloseHandle(file); }};
    uint8_t *buffer = walker.sniffBuffer;
    DWORD read = 0;
    if (!ReadFile(file, buffer, 4, &read, nullptr))
        return true;
    if (read == 4 && buffer[0] == 'P' && buffer[1] == 'K' &&
        ((buffer[2] == 3 && buffer[3] == 4) || (buffer[2] == 7 && buffer[3] == 8)))
        return true;
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    uint64_t size = (uint64_t)high << 32 | low;
    if (size < 22)
        return false;
    uint32_t tail = size < SniffBufferSize ? (uint32_t)size : SniffBufferSize;
    uint64_t from = size - tail;
    LONG fromHigh = (LONG)(from >> 32);
    if (SetFilePointer(file, (LONG)(uint32_t)from, &fromHigh, FILE_BEGIN) ==
            INVALID_SET_FILE_POINTER &&
        GetLastError() != 0)
        return true;
    if (!ReadFile(file, buffer, tail, &read, nullptr))
        return true;
    for (uint32_t at = read >= 4 ? read - 4 + 1 : 0; at-- > 0;)
        if (buffer[at] == 'P' && buffer[at + 1] == 'K' && buffer[at + 2] == 5 &&
            buffer[at + 3] == 6)
            return true;
    return false;
}

/* Room for needed more bytes in a block that grows by half again. */
bool Reserve(void **block, uint32_t *size, uint32_t used, uint32_t needed)
{
    if (used + needed <= *size)
        return true;
    uint32_t grown = *size < 4096 ? 4096 : *size + *size / 2;
    if (grown < used + needed)
        grown = used + needed;
    void *moved = *block == nullptr ? tov_AllocMemory(grown) : tov_ReAllocMemory(*block, grown);
    if (moved == nullptr)
        return false;
    *block = moved;
    *size = grown;
    return true;
}

/* Names compare by their bytes, as unsigned: one order on every platform. */
int32_t CompareNames(const char *a, const char *b)
{
    for (;; a++, b++) {
        uint8_t x = (uint8_t)*a, y = (uint8_t)*b;
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

/* Heapsort of count entries: no recursion and no worst case, whatever a
 * folder holds. */
void SortListed(Listed *items, uint32_t count, const char *names)
{
    auto before = [names](const Listed &a, const Listed &b) {
        return CompareNames(names + a.name, names + b.name) < 0;
    };
    auto sift = [&](uint32_t root, uint32_t end) {
        for (;;) {
            uint32_t child = 2 * root + 1;
            if (child >= end)
                return;
            if (child + 1 < end && before(items[child], items[child + 1]))
                child++;
            if (!before(items[root], items[child]))
                return;
            Listed swap = items[root];
            items[root] = items[child];
            items[child] = swap;
            root = child;
        }
    };
    for (uint32_t i = count / 2; i-- > 0;)
        sift(i, count);
    for (uint32_t end = count; end-- > 1;) {
        Listed swap = items[0];
        items[0] = items[end];
        items[end] = swap;
        sift(0, end);
    }
}

#ifdef _WIN32
/* The walker's path (UTF-8) in its widePath; false when it is no UTF-8. */
bool WidePath(Walker &walker, const char *path)
{
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, walker.widePath,
                               static_cast<int>(tov::SearchPathSize)) != 0;
}

/* The listed UTF-16 name as UTF-8, in the walker's utf8Name.  A lone
 * surrogate becomes U+FFFD, a name that then opens nothing. */
const char *Utf8Name(Walker &walker)
{
    int bytes = WideCharToMultiByte(CP_UTF8, 0, walker.findWide.cFileName, -1, walker.utf8Name,
                                    static_cast<int>(sizeof walker.utf8Name), nullptr, nullptr);
    if (bytes == 0)
        walker.utf8Name[0] = '\0';
    return walker.utf8Name;
}
#endif

/* The first name of a search of the walker's path, or null: in the default
 * mode on Windows by UTF-16. */
const char *FindFirst(Walker &walker, HANDLE *find, DWORD *attributes)
{
#ifdef _WIN32
    if (Utf8Paths()) {
        *find = WidePath(walker, walker.path) ? FindFirstFileW(walker.widePath, &walker.findWide)
                                              : INVALID_HANDLE_VALUE;
        *attributes = walker.findWide.dwFileAttributes;
        return *find == INVALID_HANDLE_VALUE ? nullptr : Utf8Name(walker);
    }
#endif
    *find = FindFirstFileA(walker.path, &walker.findData);
    *attributes = walker.findData.dwFileAttributes;
    return *find == INVALID_HANDLE_VALUE ? nullptr : walker.findData.cFileName;
}

const char *FindNext(Walker &walker, HANDLE find, DWORD *attributes)
{
#ifdef _WIN32
    if (Utf8Paths()) {
        if (!FindNextFileW(find, &walker.findWide))
            return nullptr;
        *attributes = walker.findWide.dwFileAttributes;
        return Utf8Name(walker);
    }
#endif
    if (!FindNextFileA(find, &walker.findData))
        return nullptr;
    *attributes = walker.findData.dwFileAttributes;
    return walker.findData.cFileName;
}

/* A path's attributes, in the default mode on Windows by UTF-16. */
DWORD PathAttributes([[maybe_unused]] Walker &walker, const char *path)
{
#ifdef _WIN32
    if (Utf8Paths()) {
        if (!WidePath(walker, path)) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE); /* longer than a walk's path */
            return INVALID_FILE_ATTRIBUTES;
        }
        return GetFileAttributesW(walker.widePath);
    }
#endif
    return GetFileAttributesA(path);
}

#ifdef _WIN32
/* Whether to list the directory whose "DIR\." form is path: in the
 * default mode on Windows its identity is read by UTF-16, as the library
 * reads it by its ANSI name (visited_directories.cpp). */
bool EnterFolder(Walker &walker, const char *path, DWORD reachedBy)
{
    if (Utf8Paths()) {
        HANDLE directory =
            WidePath(walker, path)
                ? CreateFileW(walker.widePath, 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                : INVALID_HANDLE_VALUE;
        BY_HANDLE_FILE_INFORMATION information{};
        bool known = directory != INVALID_HANDLE_VALUE &&
                     GetFileInformationByHandle(directory, &information) &&
                     (information.nFileIndexLow | information.nFileIndexHigh) != 0 &&
                     information.dwVolumeSerialNumber != 0;
        if (directory != INVALID_HANDLE_VALUE)
            CloseHandle(directory);
        if (known)
            return tov::FirstVisit(walker.visited,
                                   {information.nFileIndexLow, information.nFileIndexHigh,
                                    information.dwVolumeSerialNumber});
        return (reachedBy & tov::ReparsePointAttribute) == 0;
    }
    return tov::EnterDirectory(walker.visited, path, reachedBy);
}

/* Whether some Windows name is this UTF-8 one: none holds a control, one
 * of < > : " | ? * (a ":" would name a stream), or a code point of
 * U+F000-U+F0FF, where a compatibility layer puts the characters a Linux
 * name may hold and Windows may not (a file that may be another's stand-in,
 * or none). */
bool WindowsCanName(const char *name)
{
    for (const uint8_t *at = reinterpret_cast<const uint8_t *>(name); *at != 0; at++) {
        const uint8_t c = *at;
        if (c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
            c == '*')
            return false;
        /* U+F000-U+F0FF: EF 80 80 to EF 83 BF. */
        if (c == 0xEF && at[1] >= 0x80 && at[1] <= 0x83)
            return false;
    }
    return true;
}
#endif

/* Pushes the names of the directory in the walker's path (end bytes) but
 * "." and "..", sorted; false when it cannot be listed. */
bool ListFolder(Walker &walker, uint32_t end, uint32_t first)
{
    JoinName(walker.path, end, "*.*");
    HANDLE find;
    DWORD attributes;
    const char *name = FindFirst(walker, &find, &attributes);
    walker.path[end] = '\0';
    if (name == nullptr)
        return false;
    for (; name != nullptr; name = FindNext(walker, find, &attributes)) {
        if (IsDotOrDotDot(name) || name[0] == '\0')
            continue;
        uint32_t length = tov::TextLength(name) + 1;
        if (!Reserve((void **)&walker.names, &walker.namesSize, walker.namesUsed, length) ||
            !Reserve((void **)&walker.listed, &walker.listedSize,
                     walker.listedUsed * (uint32_t)sizeof(Listed), (uint32_t)sizeof(Listed))) {
            walker.outOfMemory = true;
            break;
        }
        tov::TextCopy(walker.names + walker.namesUsed, name);
        walker.listed[walker.listedUsed++] = {walker.namesUsed, attributes};
        walker.namesUsed += length;
    }
    FindClose(find);
    SortListed(walker.listed + first, walker.listedUsed - first, walker.names);
    return true;
}

/* Walks the directory in the walker's path, reached by a name with the
 * attributes reachedBy (0 for a PATH); false when it cannot be listed. */
bool WalkFolder(Walker &walker, DWORD reachedBy, bool *stop)
{
    char *path = walker.path;
    const Options &options = *walker.options;
    uint32_t end = tov::TextLength(path);
    if (!tov::JoinFits(path, end, 3))
        return false;
    JoinName(path, end, ".");
#ifdef _WIN32
    bool enter = EnterFolder(walker, path, reachedBy);
#else
    bool enter = tov::EnterDirectory(walker.visited, path, reachedBy);
#endif
    path[end] = '\0';
    if (!enter)
        return true;

    const uint32_t first = walker.listedUsed, namesFirst = walker.namesUsed;
    tov::ScopeExit pop{[&walker, first, namesFirst] {
        walker.listedUsed = first;
        walker.namesUsed = namesFirst;
    }};
    if (!ListFolder(walker, end, first))
        return false;
    /* Entries are read again after each step: a folder below may move
     * the blocks. */
    for (uint32_t i = first; i < walker.listedUsed && !*stop; i++) {
        if (Interrupted()) {
            *stop = true;
            break;
        }
        const DWORD attributes = walker.listed[i].attributes;
        const char *name = walker.names + walker.listed[i].name;
        const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool byName = !directory && WantedByName(options, name);
        if (!directory && !byName && !options.sniff)
            continue;
        if (tov::HoldsBackslash(name)) {
            PassOver(walker,
                     directory ? "cannot list (a backslash in its name)"
                               : "cannot test (a backslash in its name)",
                     name);
            continue;
        }
        if (!tov::JoinFits(path, end,
                           tov::TextLength(name) + (directory ? tov::ListingSuffixLength : 0))) {
            PassOver(walker, directory ? "path too long to list" : "path too long to test", name);
            continue;
        }
#ifdef _WIN32
        if (Utf8Paths() && !WindowsCanName(name)) {
            PassOver(walker, directory ? "not listed: name" : "not tested: name", name);
            continue;
        }
#endif
        JoinName(path, end, name);
        if (Excluded(walker, name)) {
            walker.passed.excluded++;
        } else if (directory && (attributes & tov::ReparsePointAttribute) && !options.follow) {
            walker.passed.links++;
        } else if (directory) {
            if (!WalkFolder(walker, attributes, stop) && !*stop) {
                Message(*walker.progress, "cannot list", path);
                walker.incomplete = true;
            }
        } else if (byName || LooksLikeZip(walker, path)) {
            walker.progress->found++;
            if (!Enqueue(*walker.ring, *walker.progress, path))
                *stop = true;
        } else {
            walker.passed.notZip++;
        }
        path[end] = '\0';
    }
    return true;
}

/* The PATH's text as compared with the others: without separators at its
 * end. */
uint32_t ComparedLength(const char *path)
{
    uint32_t length = tov::TextLength(path);
    while (length > 1 && (path[length - 1] == '\\' || path[length - 1] == '/'))
        length--;
    return length;
}

bool SamePath(const char *a, const char *b)
{
    uint32_t length = ComparedLength(a);
    if (length != ComparedLength(b))
        return false;
    for (uint32_t i = 0; i < length; i++) {
        char x = a[i] == '/' ? '\\' : a[i], y = b[i] == '/' ? '\\' : b[i];
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

void SortPaths(Walker &walker, Paths &paths)
{
    const bool desktop = walker.options->desktop;
    for (int i = 0; i < paths.count; i++) {
        const char *path = paths.paths[i];
        bool again = false;
        for (int k = 0; k < i && !desktop && !again; k++)
            again = paths.paths[k] != nullptr && SamePath(paths.paths[k], path);
        if (again) {
            paths.paths[i] = nullptr;
            continue;
        }
        SetLastError(0);
        DWORD attributes = tov::TextLength(path) < PathSize
                               ? PathAttributes(walker, path[0] ? path : ".")
                               : INVALID_FILE_ATTRIBUTES;
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            DWORD error = GetLastError();
            bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
            Message(*walker.progress,
                    !desktop && missing ? "no such file or folder" : "cannot list", path);
            paths.listFailed = true;
            paths.paths[i] = nullptr;
        } else {
            paths.isDirectory[i] = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        }
    }
}

void CountingPass(Walker &walker, Paths &paths)
{
    BeginCounting(*walker.progress);
    for (int i = 0; i < paths.count && !Interrupted(); i++) {
        const char *path = paths.paths[i];
        if (!paths.isDirectory[i]) {
            walker.progress->found++;
            continue;
        }
        if (!WalkTree(walker, path, Visit::Count)) {
            Message(*walker.progress, "cannot list", path);
            paths.listFailed = true;
            paths.isDirectory[i] = false;
            paths.paths[i] = nullptr;
        }
    }
    EndCounting(*walker.progress);
}

void WalkPaths(Walker &walker, Paths &paths)
{
    BeginFinding(*walker.progress);
    bool stop = false;
    for (int i = 0; i < paths.count && !stop && !Interrupted(); i++) {
        const char *path = paths.paths[i];
        if (path == nullptr)
            continue;
        if (!paths.isDirectory[i]) {
            /* Asked for by name: tested whatever it is called. */
            walker.progress->found++;
            stop = !Enqueue(*walker.ring, *walker.progress, path);
            continue;
        }
        bool listed =
            CopyPath(walker.path, tov::SearchPathSize, path) && WalkFolder(walker, 0, &stop);
        tov::ReleaseVisitedDirectories(walker.visited);
        if (!listed && !stop) {
            Message(*walker.progress, "cannot list", path);
            paths.listFailed = true;
        }
    }
    if (walker.outOfMemory) {
        Message(*walker.progress, "out of memory for", "a folder's listing");
        walker.incomplete = true;
    }
    EndFinding(*walker.progress);
}

void ReleaseWalker(Walker &walker)
{
    if (walker.names != nullptr)
        tov_FreeMemory(walker.names);
    if (walker.listed != nullptr)
        tov_FreeMemory(walker.listed);
    if (walker.sniffBuffer != nullptr)
        tov_FreeMemory(walker.sniffBuffer);
}

void TestingPass(Walker &walker, Paths &paths)
{
    BeginTesting(*walker.progress);
    for (int i = 0; i < paths.count && !Interrupted(); i++) {
        const char *path = paths.paths[i];
        if (path == nullptr)
            continue;
        if (!paths.isDirectory[i]) {
            (void)Enqueue(*walker.ring, *walker.progress, path);
            continue;
        }
        /* Listed a moment ago, by the counting pass. */
        if (!WalkTree(walker, path, Visit::Enqueue)) {
            Message(*walker.progress, "cannot list", path);
            paths.listFailed = true;
        }
    }
}

} // namespace vorpcheck

/*
 * open_file.cpp - the one open of an archive file for reading.
 *
 * On Windows the path goes to CreateFile as "\\?\" and its full form: a
 * name such as nul.zip or CON.zip is then the file of that name, not the
 * device Windows would otherwise open for it (and a console would wait for
 * input).  Paths are in the ANSI code page (CreateFileA), or UTF-8 once
 * SetUtf8Paths says so (CreateFileW, so that any name Windows holds opens:
 * WTF-8, a lone surrogate's units among them, vorpcheck/cli/wide.h);
 * natively they are bytes and open as they are.
 */
#include "vorpcheck/verify/file_reader.h"

#include "vorpcheck/cli/wide.h"

namespace vorpcheck
{

namespace
{

constinit bool utf8Paths = false;

constexpr DWORD Access = GENERIC_READ;
constexpr DWORD Share = FILE_SHARE_READ | FILE_SHARE_DELETE;

HANDLE Open(const char *path)
{
    return CreateFileA(path, Access, Share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

#ifdef _WIN32
HANDLE Open(const WCHAR *path)
{
    return CreateFileW(path, Access, Share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

DWORD FullPath(const char *path, DWORD room, char *to)
{
    return GetFullPathNameA(path, room, to, nullptr);
}

DWORD FullPath(const WCHAR *path, DWORD room, WCHAR *to)
{
    return GetFullPathNameW(path, room, to, nullptr);
}

constexpr uint32_t Room = 1024;

/* The folder's full form, then the name joined by hand: the full form of
 * "nul.zip" itself would be "\\.\nul", the device.  Char is the A or the W
 * calls' unit. */
template <typename Char> HANDLE OpenByFullPath(const Char *path)
{
    Char full[8 + Room];
    uint32_t split = 0; /* where the name begins */
    for (uint32_t i = 0; path[i] != '\0'; i++)
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':')
            split = i + 1;
    const Char *name = path + split;
    Char folder[Room];
    if (split >= Room || *name == '\0')
        return Open(path);
    for (uint32_t i = 0; i < split; i++)
        folder[i] = path[i];
    folder[split] = '\0';
    Char *at = full + 8;
    static constexpr Char here[] = {'.', '\0'};
    DWORD length = FullPath(split == 0 ? here : folder, Room, at);
    if (length == 0 || length >= Room)
        return Open(path);
    /* Already "\\?\" or "\\.\": as given. */
    if (at[0] == '\\' && at[1] == '\\' && (at[2] == '?' || at[2] == '.') && at[3] == '\\')
        return Open(path);
    /* "\\?\UNC\" takes the place of a share's leading "\\". */
    const bool share = at[0] == '\\' && at[1] == '\\';
    const char *prefix = share ? "\\\\?\\UNC\\" : "\\\\?\\";
    uint32_t prefixLength = share ? 8 : 4;
    Char *start = share ? at + 2 - prefixLength : at - prefixLength;
    for (uint32_t i = 0; i < prefixLength; i++)
        start[i] = static_cast<Char>(prefix[i]);
    uint32_t end = static_cast<uint32_t>(at - full) + length;
    if (full[end - 1] != '\\')
        full[end++] = '\\';
    for (; *name != '\0'; name++) {
        if (end + 1 >= sizeof full / sizeof full[0])
            return Open(path);
        full[end++] = *name;
    }
    full[end] = '\0';
    return Open(start);
}
#endif

} // namespace

void SetUtf8Paths(bool utf8)
{
    utf8Paths = utf8;
}

bool Utf8Paths()
{
    return utf8Paths;
}

HANDLE OpenFileForReading(const char *path)
{
#ifdef _WIN32
    if (utf8Paths) {
        WCHAR wide[Room];
        const uint32_t units = Wtf8ToWide(path, wide, Room);
        if (units == 0 || units > Room) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return INVALID_HANDLE_VALUE;
        }
        return OpenByFullPath(wide);
    }
    return OpenByFullPath(path);
#else
    return Open(path);
#endif
}

} // namespace vorpcheck

/*
 * open_file.cpp - the one open of an archive file for reading.
 *
 * On Windows the path goes to CreateFileA as "\\?\" and its full form: a
 * name such as nul.zip or CON.zip is then the file of that name, not the
 * device Windows would otherwise open for it (and a console would wait for
 * input).  Paths are still in the ANSI code page here; natively they are
 * bytes and open as they are.
 */
#include "vorpcheck/verify/file_reader.h"

namespace vorpcheck
{

namespace
{

constexpr DWORD Access = GENERIC_READ;
constexpr DWORD Share = FILE_SHARE_READ | FILE_SHARE_DELETE;

HANDLE Open(const char *path)
{
    return CreateFileA(path, Access, Share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

HANDLE OpenFileForReading(const char *path)
{
#ifdef _WIN32
    /* The folder's full form, then the name joined by hand: the full form
     * of "nul.zip" itself would be "\\.\nul", the device. */
    constexpr uint32_t Room = 1024;
    char full[8 + Room];
    uint32_t split = 0; /* where the name begins */
    for (uint32_t i = 0; path[i] != '\0'; i++)
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':')
            split = i + 1;
    const char *name = path + split;
    char folder[Room];
    if (split >= Room || *name == '\0')
        return Open(path);
    for (uint32_t i = 0; i < split; i++)
        folder[i] = path[i];
    folder[split] = '\0';
    char *at = full + 8;
    DWORD length = GetFullPathNameA(split == 0 ? "." : folder, Room, at, nullptr);
    if (length == 0 || length >= Room)
        return Open(path);
    /* Already "\\?\" or "\\.\": as given. */
    if (at[0] == '\\' && at[1] == '\\' && (at[2] == '?' || at[2] == '.') && at[3] == '\\')
        return Open(path);
    /* "\\?\UNC\" takes the place of a share's leading "\\". */
    const bool share = at[0] == '\\' && at[1] == '\\';
    const char *prefix = share ? "\\\\?\\UNC\\" : "\\\\?\\";
    uint32_t prefixLength = share ? 8 : 4;
    char *start = share ? at + 2 - prefixLength : at - prefixLength;
    for (uint32_t i = 0; i < prefixLength; i++)
        start[i] = prefix[i];
    uint32_t end = (uint32_t)(at - full) + length;
    if (full[end - 1] != '\\')
        full[end++] = '\\';
    for (; *name != '\0'; name++) {
        if (end + 1 >= sizeof full)
            return Open(path);
        full[end++] = *name;
    }
    full[end] = '\0';
    return Open(start);
#else
    return Open(path);
#endif
}

} // namespace vorpcheck

// files_win32.cpp - temporary trees with Win32 calls.  Paths of the deep
// trees are longer than MAX_PATH, so the tree is made and removed through
// the wide functions with the "\\?\" prefix, which have no such limit.
#include "support/files_tree.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace files_test
{
namespace
{

std::wstring Long(const std::string &path)
{
    std::wstring wide = L"\\\\?\\";
    for (char c : path)
        wide += (wchar_t)(unsigned char)c;
    return wide;
}

void RemoveTree(const std::wstring &dir)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = dir + L"\\" + name;
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(dir.c_str());
}

} // namespace

namespace
{

// The Unix path of a Windows path under Wine (its own kernel32 export), or
// "" elsewhere.
std::string UnixPath(const std::string &path)
{
    using Convert = char *(CDECL *)(LPCWSTR);
    auto convert = reinterpret_cast<Convert>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (convert == nullptr)
        return "";
    std::wstring wide;
    for (char c : path)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    char *converted = convert(wide.c_str());
    if (converted == nullptr)
        return "";
    std::string result = converted;
    HeapFree(GetProcessHeap(), 0, converted);
    return result;
}

bool IsAbsolute(const std::string &path)
{
    return path.size() >= 2 && (path[1] == ':' || path[0] == '\\');
}

} // namespace

TempTree::TempTree()
{
    char base[MAX_PATH];
    DWORD length = GetTempPathA(MAX_PATH, base);
    if (length == 0 || length >= MAX_PATH)
        ADD_FAILURE() << "GetTempPathA";
    for (unsigned n = GetTickCount();; n++) {
        char name[MAX_PATH + 32];
        wsprintfA(name, "%stovkit-files-%lu-%u", base, GetCurrentProcessId(), n);
        if (CreateDirectoryA(name, nullptr)) {
            root_ = name;
            break;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            ADD_FAILURE() << "CreateDirectoryA " << name << ": " << GetLastError();
            break;
        }
    }
}

namespace
{

// Runs a Unix program under Wine, with its arguments quoted.
bool RunUnix(std::string command)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        ADD_FAILURE() << "CreateProcessA " << command << ": " << GetLastError();
        return false;
    }
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// Waits for a Unix program's work to show: the handle may be signalled
// before the program has run.
bool Eventually(bool (*done)(const std::string &), const std::string &path)
{
    for (int wait = 0; wait < 500; wait++) {
        if (done(path))
            return true;
        Sleep(10);
    }
    return false;
}

bool Exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Gone(const std::string &path)
{
    return !Exists(path);
}

} // namespace

TempTree::~TempTree()
{
    // rm removes the links themselves, never what they lead to.
    if (unixLinks_ && RunUnix("/bin/rm -rf \"" + UnixPath(root_) + "\"") && Eventually(Gone, root_))
        return;
    RemoveTree(Long(root_));
}

void TempTree::Dir(const std::string &relative) const
{
    if (!CreateDirectoryW(Long(Path(relative)).c_str(), nullptr))
        ADD_FAILURE() << "CreateDirectory " << relative << ": " << GetLastError();
}

void TempTree::File(const std::string &relative, const std::string &contents) const
{
    HANDLE file = CreateFileW(Long(Path(relative)).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE ||
        !WriteFile(file, contents.data(), (DWORD)contents.size(), &written, nullptr) ||
        written != contents.size())
        ADD_FAILURE() << "write " << relative << ": " << GetLastError();
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

bool TempTree::Mark(const std::string &relative, uint32_t attributes) const
{
    std::wstring path = Long(Path(relative));
    DWORD old = GetFileAttributesW(path.c_str());
    if (old == INVALID_FILE_ATTRIBUTES ||
        !SetFileAttributesW(path.c_str(), (old & FILE_ATTRIBUTE_DIRECTORY) | attributes)) {
        ADD_FAILURE() << "SetFileAttributes " << relative << ": " << GetLastError();
        return false;
    }
    return (GetFileAttributesW(path.c_str()) & attributes) == attributes;
}

bool TempTree::Link(const std::string &relative, const std::string &target) const
{
    const std::string link = Path(relative);
    const std::string unixLink = UnixPath(link);
    if (!unixLink.empty()) {
        // Wine makes no links of its own, but starts a Unix program.
        std::string unixTarget = IsAbsolute(target) ? UnixPath(target) : target;
        for (char &c : unixTarget)
            if (c == '\\')
                c = '/';
        unixLinks_ = true;
        RunUnix("/bin/ln -s \"" + unixTarget + "\" \"" + unixLink + "\"");
    } else {
        CreateSymbolicLinkA(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
    }
    // A link to a directory shows as that directory, a link to a file as the file.
    if (Eventually(Exists, link))
        return true;
    ADD_FAILURE() << "no link " << relative;
    return false;
}

bool TempTree::Resize(const std::string &relative, uint64_t size) const
{
    HANDLE file = CreateFileW(Long(Path(relative)).c_str(), GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    bool ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return ok;
}

bool TempTree::Remove(const std::string &relative) const
{
    return DeleteFileW(Long(Path(relative)).c_str()) != 0;
}

std::string TempTree::Read(const std::string &relative) const
{
    HANDLE file =
        CreateFileW(Long(Path(relative)).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    std::string out;
    char buffer[4096];
    DWORD n;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0)
        out.append(buffer, n);
    CloseHandle(file);
    return out;
}

CurrentDirectory::CurrentDirectory(const std::string &path)
{
    char buffer[MAX_PATH];
    DWORD length = GetCurrentDirectoryA(MAX_PATH, buffer);
    if (length == 0 || length >= MAX_PATH || !SetCurrentDirectoryA(path.c_str()))
        ADD_FAILURE() << "SetCurrentDirectoryA " << path << ": " << GetLastError();
    saved_ = buffer;
}

CurrentDirectory::~CurrentDirectory()
{
    if (!SetCurrentDirectoryA(saved_.c_str()))
        ADD_FAILURE() << "SetCurrentDirectoryA back: " << GetLastError();
}

WriterHold::WriterHold(const std::string &path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    handle_ = (intptr_t)file;
    ok_ = file != INVALID_HANDLE_VALUE;
    if (ok_)
        SetFilePointer(file, 0, nullptr, FILE_END);
}

WriterHold::~WriterHold()
{
    if (ok_)
        CloseHandle((HANDLE)handle_);
}

void WriterHold::Append(const std::string &bytes)
{
    DWORD written = 0;
    if (!WriteFile((HANDLE)handle_, bytes.data(), (DWORD)bytes.size(), &written, nullptr) ||
        written != bytes.size())
        ADD_FAILURE() << "append: " << GetLastError();
}

} // namespace files_test

// files_native.cpp - temporary trees with POSIX calls; DOS attributes go
// into the user.DOSATTRIB extended attribute, where Samba and Wine keep them.
#include "support/files_tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace files_test
{
namespace
{

std::string Native(std::string path)
{
    for (char &c : path)
        if (c == '\\')
            c = '/';
    return path;
}

int RemoveOne(const char *path, const struct stat *, int, struct FTW *)
{
    return std::remove(path);
}

} // namespace

TempTree::TempTree()
{
    const char *base = std::getenv("TMPDIR");
    std::string name =
        std::string(base != nullptr && *base ? base : "/tmp") + "/tovkit-files-XXXXXX";
    if (mkdtemp(&name[0]) == nullptr)
        ADD_FAILURE() << "mkdtemp: " << errno;
    root_ = name;
}

TempTree::~TempTree()
{
    nftw(root_.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

void TempTree::Dir(const std::string &relative) const
{
    if (mkdir(Native(Path(relative)).c_str(), 0777) != 0)
        ADD_FAILURE() << "mkdir " << relative << ": " << errno;
}

void TempTree::File(const std::string &relative, const std::string &contents) const
{
    int fd = open(Native(Path(relative)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || write(fd, contents.data(), contents.size()) != (ssize_t)contents.size())
        ADD_FAILURE() << "write " << relative << ": " << errno;
    if (fd >= 0)
        close(fd);
}

bool TempTree::Mark(const std::string &relative, uint32_t attributes) const
{
    char value[16];
    int length = std::snprintf(value, sizeof value, "0x%x", attributes);
    if (setxattr(Native(Path(relative)).c_str(), "user.DOSATTRIB", value, length, 0) != 0) {
        ADD_FAILURE() << "setxattr " << relative << ": " << errno;
        return false;
    }
    return true;
}

bool TempTree::Link(const std::string &relative, const std::string &target) const
{
    if (symlink(Native(target).c_str(), Native(Path(relative)).c_str()) != 0) {
        ADD_FAILURE() << "symlink " << relative << ": " << errno;
        return false;
    }
    return true;
}

bool TempTree::Resize(const std::string &relative, uint64_t size) const
{
    return truncate(Native(Path(relative)).c_str(), static_cast<off_t>(size)) == 0;
}

bool TempTree::Fifo(const std::string &relative) const
{
    if (mkfifo(Native(Path(relative)).c_str(), 0666) != 0) {
        ADD_FAILURE() << "mkfifo " << relative << ": " << errno;
        return false;
    }
    return true;
}

void TempTree::LinuxFile(const std::string &linuxRelative, const std::string &contents) const
{
    const std::string path = root_ + "/" + linuxRelative;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || write(fd, contents.data(), contents.size()) != (ssize_t)contents.size())
        ADD_FAILURE() << "write " << linuxRelative << ": " << errno;
    if (fd >= 0)
        close(fd);
}

void TempTree::LinuxDir(const std::string &linuxRelative) const
{
    if (mkdir((root_ + "/" + linuxRelative).c_str(), 0777) != 0)
        ADD_FAILURE() << "mkdir " << linuxRelative << ": " << errno;
}

bool TempTree::Remove(const std::string &relative) const
{
    return std::remove(Native(Path(relative)).c_str()) == 0;
}

std::string TempTree::Read(const std::string &relative) const
{
    std::string out;
    FILE *f = std::fopen(Native(Path(relative)).c_str(), "rb");
    if (f == nullptr)
        return "<missing>";
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.append(buffer, n);
    std::fclose(f);
    return out;
}

CurrentDirectory::CurrentDirectory(const std::string &path)
{
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) == nullptr || chdir(Native(path).c_str()) != 0)
        ADD_FAILURE() << "chdir " << path << ": " << errno;
    saved_ = buffer;
}

CurrentDirectory::~CurrentDirectory()
{
    if (chdir(saved_.c_str()) != 0)
        ADD_FAILURE() << "chdir back: " << errno;
}

WriterHold::WriterHold(const std::string &path)
    : handle_(open(Native(path).c_str(), O_WRONLY | O_APPEND)), ok_(handle_ >= 0)
{
}

WriterHold::~WriterHold()
{
    if (ok_)
        close((int)handle_);
}

void WriterHold::Append(const std::string &bytes)
{
    if (write((int)handle_, bytes.data(), bytes.size()) != (ssize_t)bytes.size())
        ADD_FAILURE() << "append: " << errno;
}

} // namespace files_test

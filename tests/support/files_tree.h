// files_tree.h - real temporary directory trees for the file and search
// suites, made with the operating system's own calls (POSIX natively, Win32
// under Wine), never with the layer under test.
#ifndef TOV_TESTS_SUPPORT_FILES_TREE_H
#define TOV_TESTS_SUPPORT_FILES_TREE_H

#include <cstdint>
#include <string>

namespace files_test
{

// DOS attribute bits as Windows reports them.
enum : uint32_t {
    kHidden = 0x2,
    kSystem = 0x4,
    kTemporary = 0x100,
};

// A fresh directory, removed with all it holds when the tree goes away.
// Relative names use "\" between components on every system.
class TempTree
{
  public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree &) = delete;
    TempTree &operator=(const TempTree &) = delete;

    // The root as our code is given it: no separator at the end.
    const std::string &Root() const { return root_; }
    // Root, "\", relative: the path our code builds for that name.
    std::string Path(const std::string &relative) const { return root_ + "\\" + relative; }

    void Dir(const std::string &relative) const;
    void File(const std::string &relative, const std::string &contents = "") const;
    // Marks a file or directory with DOS attributes (hidden, system, ...);
    // false when the system does not keep them (Wine keeps no temporary
    // attribute).
    bool Mark(const std::string &relative, uint32_t attributes) const;
    // A symbolic link at relative holding target: a path relative to the
    // link's directory ("\" between components) or an absolute path of this
    // system.  False when the system makes none (under Wine, which makes no
    // links itself, a Linux ln makes it).
    bool Link(const std::string &relative, const std::string &target) const;
    // Sets a file's size, leaving a sparse hole after its bytes; false when
    // the system refuses.
    bool Resize(const std::string &relative, uint64_t size) const;
#ifndef _WIN32
    // A FIFO (named pipe) at relative.
    bool Fifo(const std::string &relative) const;
    // A file or directory under a Linux name: "/" between components, and a
    // "\" is part of a name, as Linux allows.
    void LinuxFile(const std::string &linuxRelative, const std::string &contents) const;
    void LinuxDir(const std::string &linuxRelative) const;
#endif
    // True when the name no longer exists.
    bool Remove(const std::string &relative) const;
    // Reads a whole file back, or "<missing>".
    std::string Read(const std::string &relative) const;

  private:
    std::string root_;
    // Under Wine: links were made, which Wine's own calls would follow
    // when removing the tree.
    mutable bool unixLinks_ = false;
};

// Makes a directory of the tree the current directory while it lives.
class CurrentDirectory
{
  public:
    explicit CurrentDirectory(const std::string &path);
    ~CurrentDirectory();
    CurrentDirectory(const CurrentDirectory &) = delete;
    CurrentDirectory &operator=(const CurrentDirectory &) = delete;

  private:
    std::string saved_;
};

// Holds a file open for writing (sharing reads) until it goes away.
class WriterHold
{
  public:
    explicit WriterHold(const std::string &path);
    ~WriterHold();
    WriterHold(const WriterHold &) = delete;
    WriterHold &operator=(const WriterHold &) = delete;
    bool Ok() const { return ok_; }
    void Append(const std::string &bytes);

  private:
    intptr_t handle_;
    bool ok_;
};

} // namespace files_test

#endif

// run_support.h - fixtures of the test run suite: small real trees under a
// root short enough for the job's 16-byte root text, and ZIP archives of
// the kinds of entry the run tells apart.
#ifndef TOV_TESTS_RUN_SUPPORT_H
#define TOV_TESTS_RUN_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

namespace run_test
{

// A fresh directory ("/tmp/vrXXXXXX" natively, "C:\vrXXXXXX" on Windows),
// removed with all it holds when the tree goes away.  Relative names use
// "\" between components on every system.
class ShortTree
{
  public:
    ShortTree();
    ~ShortTree();
    ShortTree(const ShortTree &) = delete;
    ShortTree &operator=(const ShortTree &) = delete;

    const std::string &Root() const { return root_; }
    // The path the directory search reports for a name of the tree.
    std::string Path(const std::string &relative) const { return root_ + "\\" + relative; }
    void Dir(const std::string &relative) const;
    void File(const std::string &relative, const std::string &contents) const;

  private:
    std::string root_;
};

// One entry of a ZIP archive written by BuildZip.
struct ZipEntry {
    std::string name;
    std::string data;
    enum Kind {
        kStored,        // method 0
        kDeflate,       // method 8: the data in one stored DEFLATE block
        kBadCrc,        // method 8 with a CRC-32 that does not match (110)
        kEncrypted,     // flag bit 0 (112)
        kUnknownMethod, // method 12 (107)
        kBadLocalHeader // local header signature damaged (109)
    } kind = kStored;
};

// A whole archive: local headers and data, central directory, end record.
std::string BuildZip(const std::vector<ZipEntry> &entries);

} // namespace run_test

#endif

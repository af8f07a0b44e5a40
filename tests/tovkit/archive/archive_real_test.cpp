// The archive reader on real archives: made by Info-ZIP zip and Python's
// zipfile from files written here, and the .jar and .zip files found on
// this machine, checked against zipfile's verdict.  Native only: the tools
// run on the build machine.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/machine_archives.h"
#include "tovkit.h"

namespace
{

namespace fs = std::filesystem;

std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const fs::path &path, const std::string &data)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

std::string Fold(std::string name)
{
    for (char &ch : name)
        ch = ch == '/' ? '\\' : (ch >= 'A' && ch <= 'Z') ? char(ch + 32) : ch;
    return name;
}

std::string Quote(const std::string &s)
{
    return "'" + s + "'";
}

std::string Output(const std::string &command)
{
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
            out.append(chunk, n);
        pclose(pipe);
    }
    return out;
}

bool HaveCommand(const char *name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

class TempDir
{
  public:
    TempDir()
    {
        char pattern[] = "/tmp/tovkit-archive-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path &path() const { return path_; }

  private:
    fs::path path_;
};

// The result of driving one archive as the tester does: every position,
// its name, the lookup by that name and the extracted bytes.
struct Walk {
    uint32_t openCode = 0;
    int32_t count = -1;
    std::map<std::string, std::string> extracted; // folded name -> bytes
    std::vector<std::string> failures;            // "name: code"
};

Walk WalkArchive(const std::string &bytes)
{
    Walk walk;
    tov_Archive *archive = tov_vorpOpenMemoryArchive(
        bytes.data(), static_cast<uint32_t>(bytes.size()), &walk.openCode);
    if (archive == nullptr)
        return walk;
    walk.count = tov_vorpGetEntryCount(archive);
    std::vector<char> name(65536);
    for (int32_t i = walk.count; i >= 1; i--) {
        if (!tov_vorpOpenEntryByIndexA(archive, i, name.data())) {
            walk.failures.push_back("#" + std::to_string(i) + ": " +
                                    std::to_string(tov_vorpGetLastError(archive)));
            tov_vorpCloseEntry(archive);
            continue;
        }
        std::string reported = name.data();
        tov_vorpCloseEntry(archive);
        uint32_t size = 0;
        void *data = nullptr;
        if (tov_vorpOpenEntryByNameA(archive, name.data()))
            data = tov_vorpDecompressEntry(archive, &size);
        if (data == nullptr)
            walk.failures.push_back(reported + ": " +
                                    std::to_string(tov_vorpGetLastError(archive)));
        else
            walk.extracted[reported] = std::string(static_cast<char *>(data), size);
        tov_vorpCloseEntry(archive);
    }
    EXPECT_NE(tov_vorpCloseArchive(archive), 0u);
    return walk;
}

// Files of several kinds: text, incompressible bytes, long runs, nothing,
// nested folders, mixed case, and a real document when the machine has one.
std::map<std::string, std::string> WriteSources(const fs::path &root)
{
    std::map<std::string, std::string> files;
    std::string text;
    for (int i = 0; i < 3000; i++)
        text += "Line " + std::to_string(i) + ": entries are read from the central directory.\n";
    std::string noise;
    uint32_t x = 2463534242u;
    for (int i = 0; i < 200000; i++) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        noise += static_cast<char>(x);
    }
    files["Readme.TXT"] = text;
    files["data/noise.bin"] = noise;
    files["data/zeros.bin"] = std::string(300000, '\0');
    files["empty.txt"] = "";
    files["Mixed/Case/Name.Dat"] = "mixed case\n";
    for (const char *doc :
         {"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0"})
        if (fs::exists(doc))
            files[std::string("licenses/") + fs::path(doc).filename().string()] = ReadFile(doc);
    for (const auto &[name, data] : files)
        WriteFile(root / name, data);
    return files;
}

TEST(ArchiveReal, ArchivesOfRealFilesExtractToTheirSources)
{
    TempDir temp;
    fs::path source = temp.path() / "src";
    std::map<std::string, std::string> files = WriteSources(source);

    std::vector<std::pair<std::string, std::string>> made; // (what, command)
    std::string oracle = Quote(TOV_ARCHIVE_ORACLE);
    for (const char *mode : {"stored", "deflated", "streamed"})
        made.emplace_back(std::string("zipfile ") + mode,
                          "python3 " + oracle + " make " + Quote(source) + " " +
                              Quote((temp.path() / mode).string() + ".zip") + " " + mode);
    if (HaveCommand("zip")) {
        for (const char *level : {"-0", "-9"})
            made.emplace_back(std::string("zip ") + level,
                              "cd " + Quote(source) + " && zip -q -r " + level + " " +
                                  Quote((temp.path() / level).string() + ".zip") + " .");
    } else {
        std::cout << "Info-ZIP zip is not installed: only zipfile's archives are tested\n";
    }
    for (const auto &[what, command] : made) {
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    for (const auto &entry : fs::directory_iterator(temp.path())) {
        if (entry.path().extension() != ".zip")
            continue;
        std::string what = entry.path().filename().string();
        Walk walk = WalkArchive(ReadFile(entry.path()));
        ASSERT_EQ(walk.openCode, 0u) << what;
        EXPECT_TRUE(walk.failures.empty()) << what << ": " << walk.failures.front();
        size_t compared = 0;
        for (const auto &[name, data] : files) {
            auto found = walk.extracted.find(Fold(name));
            if (found == walk.extracted.end()) {
                ADD_FAILURE() << what << ": no entry " << Fold(name);
                continue;
            }
            EXPECT_TRUE(found->second == data) << what << ": " << name << " differs";
            compared++;
        }
        EXPECT_EQ(compared, files.size()) << what;
    }
}

// zipfile writes an archive of more than 65,535 entries with ZIP64 records
// and 65,535 in the end record's count: reading that many headers would
// leave the rest untested, so the archive does not open.
TEST(ArchiveReal, MoreThan65535EntriesFromZipfileAreRefused)
{
    TempDir temp;
    fs::path zip = temp.path() / "many.zip";
    std::string command = "python3 -c 'import sys, zipfile\n"
                          "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
                          "    for i in range(70000): z.writestr(\"f%05d\" % i, \"x\")' " +
                          Quote(zip.string());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Walk walk = WalkArchive(ReadFile(zip));
    EXPECT_EQ(walk.openCode, static_cast<uint32_t>(TOV_ERROR_DIRECTORY_MISMATCH));
}

TEST(ArchiveReal, ArchivesOnThisMachineAgreeWithZipfile)
{
    constexpr size_t kMostArchives = 80;
    constexpr uintmax_t kLargestArchive = 32u << 20;
    std::vector<std::string> paths = machine_archives::UnderUsrShare(kLargestArchive);
    if (paths.empty())
        GTEST_SKIP() << "no .jar or .zip files under /usr/share";
    if (paths.size() > kMostArchives) { // spread the sample over the whole list
        std::vector<std::string> sample;
        for (size_t i = 0; i < kMostArchives; i++)
            sample.push_back(paths[i * paths.size() / kMostArchives]);
        paths = sample;
    }
    std::string command = "python3 " + Quote(TOV_ARCHIVE_ORACLE) + " check";
    for (const std::string &p : paths)
        command += " " + Quote(p);
    std::istringstream verdicts(Output(command));
    size_t agreed = 0;
    for (const std::string &p : paths) {
        std::string verdict;
        ASSERT_TRUE(std::getline(verdicts, verdict)) << "zipfile gave no verdict for " << p;
        Walk walk = WalkArchive(ReadFile(p));
        if (verdict.rfind("ok ", 0) != 0)
            continue; // beyond what we read: it only has to fail cleanly
        EXPECT_EQ(walk.openCode, 0u) << p;
        EXPECT_EQ(walk.count, std::stoi(verdict.substr(3))) << p;
        EXPECT_TRUE(walk.failures.empty()) << p << ": " << walk.failures.front();
        agreed++;
    }
    std::cout << agreed << " of " << paths.size() << " archives read by both\n";
}

} // namespace

#else

TEST(ArchiveReal, NativeOnly)
{
    GTEST_SKIP() << "real archives are made and checked by the native build";
}

#endif

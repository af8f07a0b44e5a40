// verify_files.h - what the verifier's tests share: archives written to a
// file of the test's temporary folder, verified, and their failures kept.
#ifndef TOV_TESTS_VERIFY_FILES_H
#define TOV_TESTS_VERIFY_FILES_H

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "vorpcheck/verify/verify.h"

namespace verify_files
{

struct Seen {
    uint64_t position;
    vorpcheck::Check check;
    uint32_t detail;
    std::string name;
    bool operator==(const Seen &) const = default;
};

inline void Keep(void *user, const vorpcheck::Failure &failure)
{
    static_cast<std::vector<Seen> *>(user)->push_back(
        {failure.position, failure.check, failure.detail,
         failure.name
             ? std::string(reinterpret_cast<const char *>(failure.name), failure.nameLength)
             : std::string()});
}

// A prefix that keeps two runs of these tests at once (two build trees on
// one machine) off each other's files.
inline std::string UniquePrefix()
{
    static const std::string prefix =
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-";
    return prefix;
}

// A path in the temporary folder, its file removed when the value goes.
struct TempFile {
    explicit TempFile(const std::string &name)
        : path((std::filesystem::temp_directory_path() / (UniquePrefix() + name)).string())
    {
    }
    ~TempFile()
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    void Write(const std::string &bytes) const
    {
        FILE *f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            return;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::string path;
};

struct Outcome {
    vorpcheck::VerifyResult result;
    std::vector<Seen> failures;
};

// The failures as a text, for messages.
inline std::string Describe(const std::vector<Seen> &failures)
{
    std::string out;
    for (const Seen &s : failures)
        out += "[" + std::to_string(s.position) + " " + vorpcheck::CheckWord(s.check) + " '" +
               s.name + "' " + std::to_string(s.detail) + "] ";
    return out;
}

inline Outcome VerifyPath(const std::string &path)
{
    Outcome outcome{};
    vorpcheck::Workspace *workspace = vorpcheck::OpenWorkspace();
    outcome.result =
        vorpcheck::VerifyFile(path.c_str(), workspace, Keep, &outcome.failures, nullptr);
    vorpcheck::CloseWorkspace(workspace);
    return outcome;
}

inline Outcome VerifyBytes(const std::string &bytes, const std::string &name = "verify_test.zip")
{
    TempFile file(name);
    file.Write(bytes);
    return VerifyPath(file.path);
}

} // namespace verify_files

#endif

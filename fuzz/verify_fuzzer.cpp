// vorpcheck-cli's verifier on arbitrary bytes, written to a file and
// verified as the console program verifies it (VerifyFile), then again by
// OpenDirectory and TestEntries in two ranges.  What every run must keep:
// no fault (AddressSanitizer, UndefinedBehaviorSanitizer, LeakSanitizer),
// failures reported position 0 first and then by position within each
// phase, every position and name inside the directory, the verdict and
// status folded from the failures, and the same failures whether the
// entries are tested in one range or in two.  Failures inside nested
// archives carry the position of the file's entry that holds them, their
// path of names, and an order that keeps them after their entry's.  Then
// once more with a small budget, so that every deflated archive inside
// takes the second road (decoded twice, tested from the stream): the same
// invariants, and, where neither run met a limit, the same verdict and
// failures as the first road.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "tovkit.h"
#include "vorpcheck/verify/verify.h"

namespace
{

struct Seen {
    uint64_t position;
    vorpcheck::Check check;
    uint32_t detail;
    std::string name;
    uint32_t depth;
    uint64_t innerPosition;
    uint32_t order;
    std::string outer; // the outer names, each followed by "!"
    bool operator==(const Seen &) const = default;
};

struct Run {
    std::vector<Seen> failures;
    uint64_t phaseStart = 0; // the failures before it are the directory's
    vorpcheck::VerifyResult folded{};
};

void Keep(void *user, const vorpcheck::Failure &failure)
{
    auto *run = static_cast<Run *>(user);
    if (failure.code != vorpcheck::CheckCode(failure.check) ||
        (failure.innerPosition == 0) != (failure.name == nullptr) || failure.nameLength > 65535)
        abort();
    if (failure.depth == 0 && (failure.innerPosition != failure.position ||
                               failure.outer != nullptr || failure.order != 0))
        abort();
    if (failure.depth != 0 &&
        (failure.position == 0 || failure.outer == nullptr || failure.order == 0 ||
         failure.depth > vorpcheck::DefaultNestedLimits.maxDepth))
        abort();
    if (failure.check == vorpcheck::Check::Limit
            ? *vorpcheck::LimitWord(failure.detail) == '\0'
            : failure.check != vorpcheck::Check::Method && failure.detail != 0)
        abort();
    vorpcheck::CountFailure(&run->folded, failure);
    std::string outer;
    for (uint32_t i = 0; i < failure.depth; i++)
        outer += std::string(reinterpret_cast<const char *>(failure.outer[i].name),
                             failure.outer[i].length) +
                 "!";
    run->failures.push_back(
        {failure.position, failure.check, failure.detail,
         failure.name
             ? std::string(reinterpret_cast<const char *>(failure.name), failure.nameLength)
             : std::string(),
         failure.depth, failure.innerPosition, failure.order, outer});
}

// Positions never go down within one phase, and no entry of the file
// fails twice at depth 0; at one position, the failures of its nested
// archives (order 1 and up) come before its own Check::Nested, which
// sorts first (the lowest order there).
void CheckOrder(const std::vector<Seen> &failures, size_t from, size_t to, uint64_t entries)
{
    for (size_t i = from; i < to; i++) {
        if (failures[i].position > entries)
            abort();
        if (i == from || failures[i].position == 0)
            continue;
        const Seen &before = failures[i - 1];
        if (failures[i].position < before.position)
            abort();
        if (failures[i].position == before.position && failures[i].depth == 0 &&
            (before.depth == 0 || failures[i].check != vorpcheck::Check::Nested))
            abort();
        if (failures[i].position == before.position && failures[i].depth == 0 &&
            failures[i].order != 0)
            abort();
    }
}

// The failures without their order (the second road reports those of the
// archives inside a streamed one before its own), sorted.
std::vector<Seen> Unordered(std::vector<Seen> failures)
{
    for (Seen &seen : failures)
        seen.order = 0;
    std::sort(failures.begin(), failures.end(), [](const Seen &a, const Seen &b) {
        return std::tie(a.position, a.depth, a.outer, a.innerPosition, a.name, a.check, a.detail) <
               std::tie(b.position, b.depth, b.outer, b.innerPosition, b.name, b.check, b.detail);
    });
    return failures;
}

[[nodiscard]] bool MetLimit(const std::vector<Seen> &failures)
{
    for (const Seen &seen : failures)
        if (seen.check == vorpcheck::Check::Limit)
            return true;
    return false;
}

void Put(std::string &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out += static_cast<char>(value >> (8 * i));
}

// The input as the one deflated entry (stored blocks) of an archive, its
// CRC-32 right: whatever archive the input is, it is tested as one inside.
std::string Wrapped(const uint8_t *data, size_t size)
{
    std::string deflated;
    size_t at = 0;
    do {
        const size_t n = size - at < 65535 ? size - at : 65535;
        deflated += static_cast<char>(at + n == size ? 1 : 0);
        Put(deflated, static_cast<uint32_t>(n), 2);
        Put(deflated, static_cast<uint32_t>(~n & 0xFFFF), 2);
        deflated.append(reinterpret_cast<const char *>(data) + at, n);
        at += n;
    } while (at < size);
    const uint32_t crc = tov_CreateCrc32(0, data, static_cast<uint32_t>(size));
    const std::string name = "inner.zip";
    std::string out;
    Put(out, 0x04034B50u, 4);
    Put(out, 20, 2);
    Put(out, 0, 2);
    Put(out, 8, 2);
    Put(out, 0, 4);
    Put(out, crc, 4);
    Put(out, static_cast<uint32_t>(deflated.size()), 4);
    Put(out, static_cast<uint32_t>(size), 4);
    Put(out, static_cast<uint32_t>(name.size()), 2);
    Put(out, 0, 2);
    out += name + deflated;
    const uint32_t directory = static_cast<uint32_t>(out.size());
    Put(out, 0x02014B50u, 4);
    Put(out, 20, 2);
    Put(out, 20, 2);
    Put(out, 0, 2);
    Put(out, 8, 2);
    Put(out, 0, 4);
    Put(out, crc, 4);
    Put(out, static_cast<uint32_t>(deflated.size()), 4);
    Put(out, static_cast<uint32_t>(size), 4);
    Put(out, static_cast<uint32_t>(name.size()), 2);
    Put(out, 0, 2);
    Put(out, 0, 2);
    Put(out, 0, 2);
    Put(out, 0, 2);
    Put(out, 0, 4);
    Put(out, 0, 4);
    out += name;
    const uint32_t directorySize = static_cast<uint32_t>(out.size()) - directory;
    Put(out, 0x06054B50u, 4);
    Put(out, 0, 4);
    Put(out, 1, 2);
    Put(out, 1, 2);
    Put(out, directorySize, 4);
    Put(out, directory, 4);
    Put(out, 0, 2);
    return out;
}

vorpcheck::Workspace *workspace;
vorpcheck::Workspace *smallWorkspace;
std::string path;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (workspace == nullptr) {
        workspace = vorpcheck::OpenWorkspace();
        smallWorkspace = vorpcheck::OpenWorkspace();
        vorpcheck::NestedLimits small = vorpcheck::DefaultNestedLimits;
        small.memoryBudget = 256;
        vorpcheck::SetNestedLimits(smallWorkspace, small);
        path = "/tmp/verify_fuzzer." + std::to_string(getpid()) + ".zip";
        std::atexit([] { std::remove(path.c_str()); });
    }
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    Run whole;
    const vorpcheck::VerifyResult result =
        vorpcheck::VerifyFile(path.c_str(), workspace, Keep, &whole, nullptr);
    if (result.verdict != whole.folded.verdict || result.status != whole.folded.status)
        abort();
    if ((result.verdict == vorpcheck::Verdict::Sound) != whole.failures.empty())
        abort();
    if (result.facts.fileSize != size)
        abort();

    // The same archive through the directory and two ranges.
    Run split;
    vorpcheck::Directory *directory =
        vorpcheck::OpenDirectory(path.c_str(), workspace, Keep, &split);
    if (directory == nullptr)
        abort();
    const vorpcheck::DirectoryFacts facts = vorpcheck::FactsOf(directory);
    const size_t directoryFailures = split.failures.size();
    CheckOrder(split.failures, 0, directoryFailures, facts.entries);
    const uint64_t middle = facts.entries / 2;
    const vorpcheck::RangeResult first =
        vorpcheck::TestEntries(directory, 1, middle, workspace, Keep, &split, nullptr);
    const size_t firstFailures = split.failures.size();
    CheckOrder(split.failures, directoryFailures, firstFailures, facts.entries);
    const vorpcheck::RangeResult second = vorpcheck::TestEntries(
        directory, middle + 1, facts.entries, workspace, Keep, &split, nullptr);
    CheckOrder(split.failures, firstFailures, split.failures.size(), facts.entries);
    vorpcheck::CloseDirectory(directory);
    if (split.failures != whole.failures || first.bytes + second.bytes != result.bytes ||
        split.folded.verdict != result.verdict || split.folded.status != result.status)
        abort();
    // An entry fails in one phase at most.
    for (size_t i = 0; i < directoryFailures; i++)
        for (size_t j = directoryFailures; j < split.failures.size(); j++)
            if (split.failures[i].position != 0 &&
                split.failures[i].position == split.failures[j].position)
                abort();

    // The second road.
    Run streamed;
    const vorpcheck::VerifyResult road =
        vorpcheck::VerifyFile(path.c_str(), smallWorkspace, Keep, &streamed, nullptr);
    if (road.verdict != streamed.folded.verdict || road.status != streamed.folded.status)
        abort();
    if ((road.verdict == vorpcheck::Verdict::Sound) != streamed.failures.empty())
        abort();
    if (road.bytes != result.bytes)
        abort();
    if (!MetLimit(whole.failures) && !MetLimit(streamed.failures) &&
        (road.verdict != result.verdict || road.status != result.status ||
         Unordered(streamed.failures) != Unordered(whole.failures)))
        abort();

    // The input inside an archive, on both roads.
    const std::string wrapped = Wrapped(data, size);
    f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        abort();
    std::fwrite(wrapped.data(), 1, wrapped.size(), f);
    std::fclose(f);
    Run firstInside, secondInside;
    const vorpcheck::VerifyResult inMemory =
        vorpcheck::VerifyFile(path.c_str(), workspace, Keep, &firstInside, nullptr);
    const vorpcheck::VerifyResult inStream =
        vorpcheck::VerifyFile(path.c_str(), smallWorkspace, Keep, &secondInside, nullptr);
    if (inStream.verdict != secondInside.folded.verdict ||
        inStream.status != secondInside.folded.status)
        abort();
    if (!MetLimit(firstInside.failures) && !MetLimit(secondInside.failures) &&
        (inStream.verdict != inMemory.verdict || inStream.status != inMemory.status ||
         Unordered(secondInside.failures) != Unordered(firstInside.failures)))
        abort();
    return 0;
}

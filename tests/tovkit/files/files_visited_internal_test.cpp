// The walks' rule for which directories they list: the set of directory
// identities (growth, ids that are no identity) and EnterDirectory on real
// directories, links and names that do not open.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/files_tree.h"
#include "tovkit.h"
#include "tovkit/files/visited_directories.h"

namespace
{

using files_test::TempTree;
using tov::DirectoryId;
using tov::VisitedDirectories;

// Linked statically, the library has no attach to make its heap: the set's
// blocks need it.
const uint32_t heapReady = tov_AllocInitialization();

TEST(VisitedDirectories, EveryIdIsAFirstVisitOnceAcrossGrowth)
{
    // Neighbouring indexes on two volumes, far more than the first table
    // holds: each is new once, and known afterwards, whatever the table
    // grew through in between.
    ASSERT_NE(heapReady, 0u);
    VisitedDirectories set;
    constexpr uint32_t kCount = 50000;
    for (uint32_t i = 1; i <= kCount; i++) {
        ASSERT_TRUE(tov::FirstVisit(set, DirectoryId{i, 0, 7})) << i;
        ASSERT_TRUE(tov::FirstVisit(set, DirectoryId{i, 1, 8})) << i;
        ASSERT_FALSE(tov::FirstVisit(set, DirectoryId{i / 2 + 1, 0, 7})) << i;
    }
    EXPECT_EQ(set.count, 2 * kCount);
    EXPECT_LE(set.count * 2, set.capacity);
    for (uint32_t i = 1; i <= kCount; i++) {
        ASSERT_FALSE(tov::FirstVisit(set, DirectoryId{i, 0, 7})) << i;
        ASSERT_FALSE(tov::FirstVisit(set, DirectoryId{i, 1, 8})) << i;
    }
    // The same index on another volume, or in the high half, is another
    // directory.
    EXPECT_TRUE(tov::FirstVisit(set, DirectoryId{5, 0, 9}));
    EXPECT_TRUE(tov::FirstVisit(set, DirectoryId{0, 5, 7}));
    tov::ReleaseVisitedDirectories(set);
    EXPECT_EQ(set.slots, nullptr);
    EXPECT_EQ(set.count, 0u);
    EXPECT_TRUE(tov::FirstVisit(set, DirectoryId{1, 0, 7}));
    tov::ReleaseVisitedDirectories(set);
}

TEST(VisitedDirectories, IdsThatAreNoIdentityAreNeverRecorded)
{
    VisitedDirectories set;
    for (const DirectoryId id : {DirectoryId{0, 0, 7}, DirectoryId{3, 0, 0}, DirectoryId{0, 0, 0}})
        for (int time = 0; time < 3; time++)
            EXPECT_TRUE(tov::FirstVisit(set, id)) << id.indexLow << " " << id.volume;
    EXPECT_EQ(set.count, 0u);
    tov::ReleaseVisitedDirectories(set);
}

// The rule as both walks apply it: a directory with an identity is entered
// the first time, by whatever name; one that cannot be identified is
// entered unless a link led to it.
TEST(EnterDirectory, FirstTimeByAnyNameAndNoLinkWithoutAnIdentity)
{
    ASSERT_NE(heapReady, 0u);
    TempTree tree;
    tree.Dir("d");
    tree.Dir("d\\inner");
    const bool linked = tree.Link("alias", "d");
    VisitedDirectories set;
    EXPECT_TRUE(tov::EnterDirectory(set, tree.Path("d\\.").c_str(), 0));
    EXPECT_FALSE(tov::EnterDirectory(set, tree.Path("d\\.").c_str(), 0));
    if (linked) {
        EXPECT_FALSE(
            tov::EnterDirectory(set, tree.Path("alias\\.").c_str(), tov::ReparsePointAttribute));
    }
    EXPECT_FALSE(tov::EnterDirectory(set, tree.Path("d\\inner\\..\\.").c_str(), 0));
    EXPECT_TRUE(
        tov::EnterDirectory(set, tree.Path("d\\inner\\.").c_str(), tov::ReparsePointAttribute));
    DirectoryId id{};
    EXPECT_TRUE(tov::ReadDirectoryId(tree.Path("d\\inner\\.").c_str(), &id));
    EXPECT_FALSE(tov::FirstVisit(set, id));
    // No identity: a name that does not open.
    const std::string missing = tree.Path("missing\\.");
    EXPECT_FALSE(tov::ReadDirectoryId(missing.c_str(), &id));
    for (int time = 0; time < 2; time++) {
        EXPECT_TRUE(tov::EnterDirectory(set, missing.c_str(), 0));
        EXPECT_FALSE(tov::EnterDirectory(set, missing.c_str(), tov::ReparsePointAttribute));
    }
    EXPECT_EQ(set.count, 2u);
    tov::ReleaseVisitedDirectories(set);
}

} // namespace

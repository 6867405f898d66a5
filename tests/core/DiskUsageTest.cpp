// Reclaimable bytes of real trees: allocated blocks, hard links counted once.

#include "core/DiskUsage.h"

#include "support/Fixture.h"

#include <gtest/gtest.h>

namespace tidbin {
namespace {

using test::TempDir;

const IsCancelled never = [] { return false; };

std::optional<int64_t> measure(const std::string& path, const IsCancelled& isCancelled = never) {
    return DiskUsage::reclaimable(path, isCancelled);
}

// What the file system allocated to the item itself.
int64_t allocated(const std::string& path) {
    struct stat st;
    test::check(::lstat(path.c_str(), &st) == 0, "lstat " + path);
    return int64_t(st.st_blocks) * 512;
}

// The temporary folder is on a file system with 4096-byte blocks.
constexpr int64_t kBlock = 4096;

TEST(Reclaimable, EmptyFolderCountsItsOwnBlocks) {
    TempDir t;
    std::string empty = t.mkdirs("empty");
    EXPECT_EQ(measure(empty), allocated(empty));
}

TEST(Reclaimable, AbsentUnlessTheRootIsAFolder) {
    TempDir t;
    t.mkdirs("folder");
    t.file("file", 10);
    t.symlink(t / "folder", "link");
    for (const char* root : {"missing", "file", "link"})
        EXPECT_EQ(measure(t / root), std::nullopt) << root;
    EXPECT_EQ(measure(""), std::nullopt);
}

TEST(Reclaimable, CountsAllocatedBlocksNotLengths) {
    TempDir t;
    t.file("m/ten", 10);
    t.file("m/sub/block-and-one", kBlock + 1);
    t.sparse("m/sparse", 64 << 20);
    // The sparse file has no blocks; the rest are whole blocks.
    EXPECT_EQ(measure(t / "m"), allocated(t / "m") + allocated(t / "m/sub") + 3 * kBlock);
}

TEST(Reclaimable, HardLinkedFileCountsOnceAndOnlyWhenAllLinksAreInside) {
    TempDir t;
    const int64_t folder = allocated(t.mkdirs("m"));
    t.file("m/both-a", 10);
    t.hardlink("m/both-a", "m/both-b");
    t.file("m/three-a", 3 * kBlock);
    t.hardlink("m/three-a", "m/three-b");
    t.hardlink("m/three-a", "outside");
    EXPECT_EQ(measure(t / "m"), folder + kBlock);
    // Measured from the folder that holds every link, each file counts once.
    EXPECT_EQ(measure(t.path()), allocated(t.path()) + folder + kBlock + 3 * kBlock);
}

TEST(Reclaimable, SymbolicLinkCountsAsItself) {
    TempDir t;
    t.file("big", 1 << 20);
    t.mkdirs("m");
    std::string link = t.symlink(t / "big", "m/big");
    // A long target gives the link a block of its own on ext4.
    std::string longLink = t.symlink(t.path() + "/" + std::string(200, 'x'), "m/long");
    EXPECT_EQ(measure(t / "m"), allocated(t / "m") + allocated(link) + allocated(longLink));
}

TEST(Reclaimable, PollsEvery2048thEntryCountingTheRootButNotRevisits) {
    TempDir t;
    // 1 root + 2 folders + 2044 files = 2047 entries.
    t.mkdirs("m/a/b");
    for (int i = 0; i < 2044; ++i)
        t.file("m/a/b/f" + std::to_string(i));
    int polls = 0;
    auto always = [&] { return ++polls, true; };
    EXPECT_TRUE(measure(t / "m", always).has_value());
    EXPECT_EQ(polls, 0);

    t.file("m/a/one-more");
    EXPECT_EQ(measure(t / "m", always), std::nullopt);
    EXPECT_EQ(polls, 1);
}

TEST(Reclaimable, UnprivilegedUnreadableFolderInsideCountsItsOwnBlocksOnly) {
    SKIP_UNLESS_UNPRIVILEGED();
    TempDir t;
    t.file("m/locked/inside", 5 * kBlock);
    t.file("m/ok", 10);
    const int64_t expected = allocated(t / "m") + allocated(t / "m/locked") + kBlock;
    ::chmod((t / "m/locked").c_str(), 0);
    EXPECT_EQ(measure(t / "m"), expected);
    // Unreadable as the root: nothing to measure.
    EXPECT_EQ(measure(t / "m/locked"), std::nullopt);
}

TEST(Reclaimable, OddNamesAreMeasured) {
    TempDir t;
    t.file("m/new\nline", 10);
    t.file("m/\xff\xfe-not-utf8/x", 10);
    EXPECT_EQ(measure(t / "m"),
              allocated(t / "m") + allocated(t / "m/\xff\xfe-not-utf8") + 2 * kBlock);
}

// Like du -x: what lies on another mount is not freed by removing the folder, so it does not
// count, mount point included.
TEST(Reclaimable, OtherMountsInsideDoNotCount) {
    TempDir t;
    t.file("outside/big", 64 * kBlock);
    t.file("m/own", 10);
    t.mkdirs("m/tmp");
    t.mkdirs("m/bound");
    const int64_t expected = allocated(t / "m") + kBlock;
    test::Mount tmpfs(t / "m/tmp");
    test::Mount bound(t / "m/bound", t / "outside");
    if (!tmpfs.mounted() || !bound.mounted()) GTEST_SKIP() << "needs root to mount";
    t.file("m/tmp/on-tmpfs", 32 * kBlock);
    EXPECT_EQ(measure(t / "m"), expected);
}

} // namespace
} // namespace tidbin

// Reclaimable bytes of real trees: allocated blocks, hard links counted once, data shared
// with other files (on loop-mounted XFS and btrfs images) set apart.

#include "core/DiskUsage.h"

#include "support/Fixture.h"

#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <thread>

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

// Walkers on other threads take over folders as they become idle: whichever thread meets
// which link, the sum is the same, hard links counted once and only with all links inside.
TEST(Reclaimable, OneFolderOnSeveralThreadsCountsTheSame) {
    TempDir t;
    for (int p = 0; p < 40; ++p)
        for (int i = 0; i < 20; ++i)
            t.file("m/p" + std::to_string(p) + "/lib/f" + std::to_string(i), 100 * size_t(i + 1));
    t.hardlink("m/p0/lib/f19", "m/p39/link");
    t.hardlink("m/p1/lib/f19", "m/p38/link");
    t.hardlink("m/p1/lib/f19", "outside");
    const std::optional<int64_t> alone = measure(t / "m");
    ASSERT_TRUE(alone);
    for (int run = 0; run < 20; ++run) {
        std::vector<std::thread> threads;
        DiskUsage::Helpers helpers{[&](std::function<void()> work) {
                                       threads.emplace_back(std::move(work));
                                       return true;
                                   },
                                   3};
        EXPECT_EQ(DiskUsage::measure(t / "m", never, helpers), (DiskUsage::Usage{*alone, 0}));
        for (std::thread& thread : threads)
            thread.join();
    }
}

// Cancelled, the helpers stop too; a helper that starts after the end has nothing to do.
TEST(Reclaimable, HelpersStopWithTheMeasurementAndLateOnesLeaveAtOnce) {
    TempDir t;
    for (int p = 0; p < 8; ++p)
        for (int i = 0; i < 1000; ++i)
            t.file("m/p" + std::to_string(p) + "/f" + std::to_string(i));
    std::vector<std::thread> threads;
    DiskUsage::Helpers helpers{[&](std::function<void()> work) {
                                   threads.emplace_back(std::move(work));
                                   return true;
                               },
                               2};
    EXPECT_EQ(DiskUsage::measure(
                  t / "m", [] { return true; }, helpers),
              std::nullopt);
    for (std::thread& thread : threads)
        thread.join();

    std::vector<std::function<void()>> late;
    DiskUsage::Helpers later{[&](std::function<void()> work) {
                                 late.push_back(std::move(work));
                                 return true;
                             },
                             1};
    EXPECT_EQ(DiskUsage::measure(t / "m", never, later), DiskUsage::measure(t / "m", never));
    ASSERT_EQ(late.size(), 1u);
    late[0](); // returns: the measurement is over
}

// Each file system holding one of the folders, once, under its mount point as the system
// writes it (a space in it is escaped in /proc/self/mountinfo).
TEST(Disks, EachFileSystemOnceWithItsMountPoint) {
    TempDir t;
    const std::string a = t.mkdirs("a"), b = t.mkdirs("b/c");
    const std::string real = std::filesystem::canonical(t.path());
    struct statvfs fs;
    test::check(::statvfs(a.c_str(), &fs) == 0, "statvfs");
    const std::vector<DiskUsage::Disk> one = DiskUsage::disks({a, t / "missing", b, a});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(real.starts_with(one[0].mountPoint == "/" ? "/" : one[0].mountPoint + "/"))
        << one[0].mountPoint;
    EXPECT_EQ(one[0].totalBytes, int64_t(fs.f_blocks) * int64_t(fs.f_frsize));
    EXPECT_GT(one[0].freeBytes, 0);
    EXPECT_LE(one[0].freeBytes, one[0].totalBytes);
    EXPECT_TRUE(DiskUsage::disks({t / "missing"}).empty());

    const std::string spaced = t.mkdirs("with space");
    test::Mount tmpfs(spaced);
    if (!tmpfs.mounted()) GTEST_SKIP() << "needs root to mount";
    t.mkdirs("with space/inside");
    t.file("with space/inside/data", 1 << 20);
    const std::vector<DiskUsage::Disk> two = DiskUsage::disks({t / "with space/inside", a, spaced});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].mountPoint, real + "/with space");
    EXPECT_EQ(two[0].totalBytes, 8 << 20);
    EXPECT_EQ(two[0].freeBytes, (8 << 20) - (1 << 20));
    EXPECT_EQ(two[1].mountPoint, one[0].mountPoint);
}

// A file system image made in a temporary folder and loop-mounted at mounted() for the life
// of the object. Needs root and the file system's mkfs; why() says what is missing.
class Image {
public:
    explicit Image(const std::string& type) {
        if (::geteuid() != 0) {
            why_ = "needs root to loop-mount a " + type + " image";
            return;
        }
        const std::string image = dir_ / "image";
        const std::string options = type == "xfs" ? "-q -m reflink=1" : "-q";
        const std::string mkfs = "truncate -s 320M " + image + " && mkfs." + type + " " + options +
                                 " " + image + " >/dev/null 2>&1";
        if (std::system(mkfs.c_str()) != 0) {
            why_ = "mkfs." + type + " failed (is " + (type == "xfs" ? "xfsprogs" : "btrfs-progs") +
                   " installed?)";
            return;
        }
        at_ = dir_.mkdirs("mnt");
        const std::string mount = "mount -o loop " + image + " " + at_ + " 2>/dev/null";
        if (std::system(mount.c_str()) != 0) {
            why_ = "could not loop-mount the " + type + " image here";
            return;
        }
        mounted_ = true;
    }
    ~Image() {
        if (mounted_) std::system(("umount " + at_).c_str());
    }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    // The absolute path of `relative` on the image.
    std::string operator/(const std::string& relative) const { return at_ + "/" + relative; }

private:
    TempDir dir_{"tidbin-image"};
    std::string at_;
    std::string why_;
    bool mounted_ = false;
};

constexpr int64_t kMiB = 1 << 20;

// Writes `bytes` bytes of data to the file and flushes them, so they have their extents.
void writeFile(const std::string& path, int64_t bytes, char fill = 'x') {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    test::check(fd >= 0, "open " + path);
    const std::string chunk(size_t(kMiB), fill);
    for (int64_t done = 0; done < bytes; done += kMiB)
        test::check(::write(fd, chunk.data(), size_t(std::min(kMiB, bytes - done))) > 0, "write");
    test::check(::fsync(fd) == 0, "fsync " + path);
    ::close(fd);
}

// A copy of `from` that shares all of its data (cp --reflink=always).
void cloneFile(const std::string& from, const std::string& to) {
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    const int source = ::open(from.c_str(), O_RDONLY);
    const int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    test::check(source >= 0 && target >= 0, "open " + from + " and " + to);
    test::check(::ioctl(target, FICLONE, source) == 0, "FICLONE " + to);
    ::close(source);
    ::close(target);
}

// The allocated bytes of every folder in the tree at `path`, the root included.
int64_t folderBlocks(const std::string& path) {
    int64_t total = allocated(path);
    for (const auto& item : std::filesystem::recursive_directory_iterator(path))
        if (item.is_directory() && !item.is_symlink()) total += allocated(item.path());
    return total;
}

class SharedData : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!image_.mounted()) GTEST_SKIP() << image_.why();
    }
    std::string at(const std::string& relative) const { return image_ / relative; }

    Image image_{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Images, SharedData, ::testing::Values("xfs", "btrfs"),
                         [](const auto& info) { return info.param; });

TEST_P(SharedData, DataOfItsOwnIsFreed) {
    writeFile(at("m/own"), kMiB);
    writeFile(at("m/sub/more"), 2 * kMiB);
    test::TempDir t; // no sharing on the temporary folder's file system
    t.file("m/own", 3 * kMiB);
    EXPECT_EQ(DiskUsage::measure(at("m"), never),
              (DiskUsage::Usage{folderBlocks(at("m")) + 3 * kMiB, 0}));
    EXPECT_EQ(DiskUsage::measure(t / "m", never),
              (DiskUsage::Usage{allocated(t / "m") + 3 * kMiB, 0}));
}

// A reflinked copy of a file outside frees nothing while the original stays.
TEST_P(SharedData, CopyOfAFileOutsideIsSharedNotFreed) {
    writeFile(at("outside"), 4 * kMiB);
    cloneFile(at("outside"), at("m/copy"));
    writeFile(at("m/own"), kMiB);
    EXPECT_EQ(DiskUsage::measure(at("m"), never),
              (DiskUsage::Usage{folderBlocks(at("m")) + kMiB, 4 * kMiB}));
    EXPECT_EQ(DiskUsage::reclaimable(at("m"), never), folderBlocks(at("m")) + kMiB);
}

// Two clones of one file, both inside: removing the folder would free their data, unless a
// third user outside exists, which the extent map cannot tell. The sure size leaves it out;
// the shared part counts the data once, not once per file.
TEST_P(SharedData, ClonesInsideOneFolderCountTheirDataOnceAsShared) {
    writeFile(at("m/a"), 2 * kMiB);
    cloneFile(at("m/a"), at("m/b"));
    cloneFile(at("m/a"), at("m/sub/c"));
    EXPECT_EQ(DiskUsage::measure(at("m"), never),
              (DiskUsage::Usage{folderBlocks(at("m")), 2 * kMiB}));
}

// Rewriting part of a clone gives that part data of its own.
TEST_P(SharedData, PartRewrittenAfterCloningIsFreed) {
    writeFile(at("outside"), 4 * kMiB);
    cloneFile(at("outside"), at("m/copy"));
    const int fd = ::open(at("m/copy").c_str(), O_WRONLY);
    test::check(fd >= 0, "open copy");
    const std::string changed(size_t(kMiB), 'y');
    test::check(::pwrite(fd, changed.data(), changed.size(), kMiB) == kMiB, "pwrite");
    test::check(::fsync(fd) == 0, "fsync");
    ::close(fd);
    const auto usage = DiskUsage::measure(at("m"), never);
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->shared, 3 * kMiB);
    // The rewritten part is the file's own; the file system may hold a little more for it
    // (copy-on-write preallocation), never less.
    EXPECT_GE(usage->size, folderBlocks(at("m")) + kMiB);
    EXPECT_EQ(usage->size, folderBlocks(at("m")) + allocated(at("m/copy")) - 3 * kMiB);
}

// Hard links still count once, shared data included, and not at all while a link is outside.
TEST_P(SharedData, HardLinkedCloneCountsOnce) {
    writeFile(at("outside"), kMiB);
    cloneFile(at("outside"), at("m/copy"));
    test::check(::link(at("m/copy").c_str(), at("m/link").c_str()) == 0, "link");
    writeFile(at("m/half"), kMiB);
    test::check(::link(at("m/half").c_str(), at("elsewhere").c_str()) == 0, "link");
    EXPECT_EQ(DiskUsage::measure(at("m"), never), (DiskUsage::Usage{folderBlocks(at("m")), kMiB}));
}

// Data in a btrfs snapshot is shared with the snapshot.
TEST(SharedDataOnBtrfs, SnapshotSharesTheData) {
    Image image("btrfs");
    if (!image.mounted()) GTEST_SKIP() << image.why();
    ASSERT_EQ(std::system(("btrfs -q subvolume create " + (image / "volume")).c_str()), 0);
    writeFile(image / "volume/m/file", 2 * kMiB);
    const int64_t folders = folderBlocks(image / "volume/m");
    EXPECT_EQ(DiskUsage::measure(image / "volume/m", never),
              (DiskUsage::Usage{folders + 2 * kMiB, 0}));
    ASSERT_EQ(std::system(("btrfs -q subvolume snapshot " + (image / "volume") + " " +
                           (image / "snapshot") + " >/dev/null")
                              .c_str()),
              0);
    EXPECT_EQ(DiskUsage::measure(image / "volume/m", never), (DiskUsage::Usage{folders, 2 * kMiB}));
}

} // namespace
} // namespace tidbin

// The shared tree walk: order, levels, skipping, status, and trees that fight back.

#include "core/Walk.h"

#include "support/Fixture.h"

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <gtest/gtest.h>

namespace tidbin {
namespace {

using test::TempDir;

struct Seen {
    std::string path;
    int level;
    Walk::Kind kind;
    friend bool operator==(const Seen&, const Seen&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Seen& s) {
        return out << s.path << " @" << s.level << " kind " << int(s.kind);
    }
};

std::vector<Seen> walkAll(const std::string& root, Walk::Mode mode) {
    std::vector<Seen> seen;
    Walk walk(root, mode);
    while (const Walk::Entry* e = walk.next())
        seen.push_back({walk.path(), e->level, e->kind});
    return seen;
}

// What the walk must give, built with readdir and lstat: pre-order, listing order.
void expectedBelow(const std::string& folder, int level, std::vector<Seen>& out) {
    DIR* dir = ::opendir(folder.c_str());
    ASSERT_NE(dir, nullptr);
    while (dirent* d = ::readdir(dir)) {
        std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        std::string path = folder + "/" + name;
        struct stat st;
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        bool isFolder = S_ISDIR(st.st_mode);
        out.push_back({path, level, isFolder ? Walk::Kind::Folder : Walk::Kind::Other});
        if (isFolder) expectedBelow(path, level + 1, out);
    }
    ::closedir(dir);
}

int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A chain of `depth` folders, each named `name`, below `base`; made with openat so that
// paths longer than PATH_MAX work. Returns how long the deepest folder's path is.
size_t makeChain(const std::string& base, const std::string& name, int depth) {
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
    test::check(fd >= 0, "open " + base);
    for (int i = 0; i < depth; ++i) {
        test::check(::mkdirat(fd, name.c_str(), 0755) == 0, "mkdirat");
        int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        test::check(child >= 0, "openat");
        ::close(fd);
        fd = child;
    }
    // One file at the bottom, to see that the walk got there.
    int file = ::openat(fd, "bottom", O_WRONLY | O_CREAT, 0644);
    test::check(file >= 0, "create bottom");
    ::close(file);
    ::close(fd);
    return base.size() + depth * (name.size() + 1);
}

TEST(Walk, PreOrderInListingOrderWithLevelsAndKinds) {
    TempDir t;
    for (const char* name : {"q", "b", "zz", "a", "m", "c"}) {
        t.file(std::string(name) + "/file");
        t.mkdirs(std::string(name) + "/sub/deeper");
        t.file(std::string(name) + "/sub/x");
    }
    t.file("top");
    t.symlink(t / "q", "link-to-folder");
    t.symlink("/nowhere", "dangling");

    std::vector<Seen> expected = {{t.path(), 0, Walk::Kind::Folder}};
    expectedBelow(t.path(), 1, expected);
    for (Walk::Mode mode : {Walk::Mode::Discover, Walk::Mode::Measure})
        EXPECT_EQ(walkAll(t.path(), mode), expected);
}

TEST(Walk, SkipLeavesTheFolderUnread) {
    TempDir t;
    t.file("skipped/inside");
    t.file("kept/inside");
    Walk walk(t.path(), Walk::Mode::Discover);
    std::vector<std::string> paths;
    while (const Walk::Entry* e = walk.next()) {
        paths.push_back(walk.path());
        if (e->name == "skipped" || e->name == "inside")
            walk.skip(); // on a file it changes nothing
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector{t.path(), t / "kept", t / "kept/inside", t / "skipped"}));
}

TEST(Walk, MeasureGivesEachEntrysOwnStatus) {
    TempDir t;
    t.file("f", 10);
    t.symlink(t / "f", "link");
    t.mkdirs("d");
    Walk walk(t.path(), Walk::Mode::Measure);
    int count = 0;
    while (const Walk::Entry* e = walk.next()) {
        ++count;
        ASSERT_NE(e->status, nullptr) << walk.path();
        struct stat st;
        ASSERT_EQ(::lstat(walk.path().c_str(), &st), 0);
        EXPECT_EQ(e->status->st_ino, st.st_ino) << walk.path();
        EXPECT_EQ(e->status->st_mode, st.st_mode) << walk.path();
        EXPECT_EQ(e->kind == Walk::Kind::Folder, S_ISDIR(st.st_mode)) << walk.path();
    }
    EXPECT_EQ(count, 4);

    Walk discover(t.path(), Walk::Mode::Discover);
    while (const Walk::Entry* e = discover.next())
        EXPECT_EQ(e->status, nullptr);
}

TEST(Walk, RootIsJoinedByOneSlash) {
    TempDir t;
    t.file("a/b");
    EXPECT_EQ(walkAll(t.path() + "/", Walk::Mode::Discover),
              (std::vector<Seen>{{t.path() + "/", 0, Walk::Kind::Folder},
                                 {t / "a", 1, Walk::Kind::Folder},
                                 {t / "a/b", 2, Walk::Kind::Other}}));
}

TEST(Walk, RootMustBeAListableFolder) {
    TempDir t;
    t.file("file");
    t.mkdirs("folder");
    t.symlink(t / "folder", "link");
    for (const char* root : {"missing", "file", "link"}) {
        for (Walk::Mode mode : {Walk::Mode::Discover, Walk::Mode::Measure})
            EXPECT_TRUE(walkAll(t / root, mode).empty()) << root;
    }
}

TEST(Walk, OddNamesKeepTheirBytes) {
    TempDir t;
    const std::string names[] = {"new\nline", "tab\there", "\xff\xfe\x80", " lead", "trail "};
    for (const std::string& name : names)
        t.file("d/" + name);
    std::vector<Seen> seen = walkAll(t / "d", Walk::Mode::Measure);
    std::vector<std::string> paths;
    for (size_t i = 1; i < seen.size(); ++i)
        paths.push_back(seen[i].path);
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> expected;
    for (const std::string& name : names)
        expected.push_back(t / ("d/" + name));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);
}

// Deeper than the walk keeps descriptors open, with paths past PATH_MAX.
TEST(Walk, DeepTreesWithLongPaths) {
    TempDir t;
    const int depth = 700;
    const std::string name(40, 'n');
    t.mkdirs("deep");
    size_t longest = makeChain(t / "deep", name, depth);
    ASSERT_GT(longest, size_t(PATH_MAX));
    // A sibling after the chain checks that the walk climbed back out correctly.
    t.file("deep/after");

    const int before = openDescriptors();
    for (Walk::Mode mode : {Walk::Mode::Discover, Walk::Mode::Measure}) {
        Walk walk(t / "deep", mode);
        int folders = 0, files = 0;
        std::string bottom;
        while (const Walk::Entry* e = walk.next()) {
            if (e->kind == Walk::Kind::Folder) {
                EXPECT_EQ(e->level, folders);
                ++folders;
            } else {
                ++files;
                if (e->name == "bottom") {
                    bottom = walk.path();
                    EXPECT_EQ(e->level, depth + 1);
                }
            }
        }
        EXPECT_EQ(folders, depth + 1);
        EXPECT_EQ(files, 2);
        EXPECT_EQ(bottom.size(), longest + std::string("/bottom").size());
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(Walk, FoldersThatVanishMidWalk) {
    for (Walk::Mode mode : {Walk::Mode::Discover, Walk::Mode::Measure}) {
        TempDir t;
        for (const char* name : {"a", "b", "c", "d"})
            t.file(std::string(name) + "/inside");
        // At the first folder, every folder (itself included) goes away.
        Walk walk(t.path(), mode);
        std::vector<Seen> seen;
        bool removed = false;
        while (const Walk::Entry* e = walk.next()) {
            seen.push_back({walk.path(), e->level, e->kind});
            if (e->level == 1 && !removed) {
                for (const char* name : {"a", "b", "c", "d"})
                    std::filesystem::remove_all(t / name);
                removed = true;
            }
        }
        // The root, the first folder, then the three others: no children anywhere. Their
        // listing entries remain; in Measure mode their status can no longer be read.
        ASSERT_EQ(seen.size(), 5u);
        EXPECT_EQ(seen[1].kind, Walk::Kind::Folder);
        for (size_t i = 2; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].level, 1);
            EXPECT_EQ(seen[i].kind,
                      mode == Walk::Mode::Measure ? Walk::Kind::Unknown : Walk::Kind::Folder);
        }
    }
}

TEST(Walk, UnreadableFolderHasNoChildren) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    TempDir t;
    t.file("locked/inside");
    t.file("open/inside");
    ::chmod((t / "locked").c_str(), 0);
    std::vector<Seen> seen = walkAll(t.path(), Walk::Mode::Measure);
    std::sort(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.path < b.path; });
    EXPECT_EQ(seen, (std::vector<Seen>{{t.path(), 0, Walk::Kind::Folder},
                                       {t / "locked", 1, Walk::Kind::Folder},
                                       {t / "open", 1, Walk::Kind::Folder},
                                       {t / "open/inside", 2, Walk::Kind::Other}}));
    EXPECT_TRUE(walkAll(t / "locked", Walk::Mode::Measure).empty());
}

} // namespace
} // namespace tidbin

// Discovery of node_modules folders on real trees.

#include "core/ProjectFinder.h"

#include "support/Fixture.h"

#include <algorithm>
#include <dirent.h>
#include <gtest/gtest.h>

namespace tidbin {
namespace {

using test::TempDir;

const IsCancelled never = [] { return false; };

std::vector<std::string> find(const std::vector<std::string>& roots, const std::string& home,
                              const IsCancelled& isCancelled = never) {
    return ProjectFinder::modulesFolders(roots, home, isCancelled);
}

std::vector<std::string> sorted(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The names in a folder in the order the file system lists them.
std::vector<std::string> listing(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

TEST(ModulesFolders, NoRootsFindsNothingAndNeverPolls) {
    int polls = 0;
    EXPECT_TRUE(find({}, "/home/none", [&] { return ++polls, false; }).empty());
    EXPECT_EQ(polls, 0);
}

TEST(ModulesFolders, PrunesWhatCannotHoldAProject) {
    TempDir t;
    t.mkdirs("app/node_modules/pkg/node_modules");
    t.mkdirs("app/src/lib");
    t.mkdirs(".hidden/app/node_modules");
    t.mkdirs("web/.cache/node_modules");
    t.mkdirs("Tools.app/Contents/node_modules");
    t.mkdirs("Thing.XCodeProj/node_modules");
    t.mkdirs("Photos.PHOTOSLIBRARY/node_modules");
    t.mkdirs("my.project/node_modules");
    t.mkdirs("ends.with.dot./node_modules");
    t.mkdirs("Library/x/node_modules");
    t.mkdirs("work/Library/node_modules");
    // Symbolic links are never followed: not to a node_modules, not to a tree of projects.
    t.mkdirs("elsewhere/modules");
    t.mkdirs("elsewhere/projects/p/node_modules");
    t.mkdirs("linked");
    t.symlink(t / "elsewhere/modules", "linked/node_modules");
    t.symlink(t / "elsewhere/projects", "projects-link");
    // A file named node_modules is not a folder.
    t.file("plain/node_modules", 10);

    // The root is home: only home/Library itself is excluded, not other Library folders.
    EXPECT_EQ(sorted(find({t.path()}, t.path())),
              sorted({t / "app/node_modules", t / "my.project/node_modules",
                      t / "ends.with.dot./node_modules", t / "work/Library/node_modules",
                      t / "elsewhere/projects/p/node_modules"}));
}

TEST(ModulesFolders, HomeLibraryIsWalkedWhenItIsTheRoot) {
    TempDir t;
    t.mkdirs("Library/x/node_modules");
    EXPECT_EQ(find({t / "Library"}, t.path()), std::vector{t / "Library/x/node_modules"});
    // Met inside a walk it is cut. The test is on the exact string home + "/Library", so a
    // home written with a trailing "/" names another path.
    EXPECT_TRUE(find({t.path()}, t.path()).empty());
    EXPECT_EQ(find({t.path()}, t.path() + "/"), std::vector{t / "Library/x/node_modules"});
}

TEST(ModulesFolders, FindsLevelSixteenButNotSeventeen) {
    TempDir t;
    std::string fifteen; // a1/.../a15/: the folders above a level-16 entry
    for (int i = 1; i <= 15; ++i)
        fifteen += "a" + std::to_string(i) + "/";
    t.mkdirs(fifteen + "node_modules");
    t.mkdirs(fifteen + "a16/node_modules");
    EXPECT_EQ(find({t.path()}, "/home/none"), std::vector{t / (fifteen + "node_modules")});
}

TEST(ModulesFolders, RootNamedNodeModulesIsWalkedNotListed) {
    TempDir t;
    t.mkdirs("node_modules/inner/node_modules");
    EXPECT_EQ(find({t / "node_modules"}, "/home/none"),
              std::vector{t / "node_modules/inner/node_modules"});
}

TEST(ModulesFolders, RootsThatAreNotFoldersGiveNothing) {
    TempDir t;
    t.mkdirs("real/app/node_modules");
    t.file("file", 3);
    t.symlink(t / "real", "link");
    EXPECT_EQ(find({t / "missing", t / "file", t / "link", t / "real"}, "/home/none"),
              std::vector{t / "real/app/node_modules"});
}

TEST(ModulesFolders, PathsAreRootJoinedByOneSlashAndListedOncePerString) {
    TempDir t;
    t.mkdirs("a/b/x/node_modules");
    t.mkdirs("a/y/node_modules");
    std::string ab = t / "a/b/x/node_modules";
    std::string ay = t / "a/y/node_modules";

    // Overlapping roots: the inner one adds nothing new.
    EXPECT_EQ(find({t / "a/b", t / "a"}, "/home/none"), (std::vector{ab, ay}));
    // A trailing "/" is not doubled, so the same strings come out.
    EXPECT_EQ(sorted(find({t / "a/", t / "a"}, "/home/none")), sorted({ab, ay}));
    // Another spelling of the same folder is another path.
    EXPECT_EQ(find({t / "a/b", t / "a/./b"}, "/home/none"),
              (std::vector{ab, t / "a/./b/x/node_modules"}));
}

TEST(ModulesFolders, KeepsTheFileSystemsListingOrderInPreOrder) {
    TempDir t;
    for (const char* project : {"kiwi", "apple", "mango", "fig", "banana", "cherry", "date"}) {
        t.mkdirs(std::string(project) + "/node_modules");
        t.mkdirs(std::string(project) + "/packages/sub/node_modules");
    }
    std::vector<std::string> expected;
    for (const std::string& project : listing(t.path())) {
        for (const std::string& child : listing(t / project)) {
            if (child == "node_modules")
                expected.push_back(t / (project + "/node_modules"));
            else
                expected.push_back(t / (project + "/packages/sub/node_modules"));
        }
    }
    EXPECT_EQ(find({t.path()}, "/home/none"), expected);
}

TEST(ModulesFolders, PollsOncePerEntryButNotAfterChildren) {
    TempDir t;
    t.file("a");
    t.file("b");
    t.file("sub/c");
    t.mkdirs("sub/empty");
    t.mkdirs("sub/node_modules/pkg");
    int polls = 0;
    find({t.path()}, "/home/none", [&] { return ++polls, false; });
    // root, a, b, sub, c, empty, node_modules: its contents are never read.
    EXPECT_EQ(polls, 7);
}

TEST(ModulesFolders, CancellationEndsTheCurrentRootAndChecksEachNextOne) {
    TempDir t;
    for (const char* root : {"one", "two", "three"})
        t.mkdirs(std::string(root) + "/app/node_modules");
    std::vector<std::string> roots = {t / "one", t / "two", t / "three"};

    EXPECT_TRUE(find(roots, "/home/none", [] { return true; }).empty());

    // A cancellation that clears again only ends the root it was seen in.
    int polls = 0;
    EXPECT_EQ(find(roots, "/home/none", [&] { return ++polls == 1; }),
              (std::vector{t / "two/app/node_modules", t / "three/app/node_modules"}));

    // One that stays set keeps what was found before it and ends each later root at once.
    polls = 0;
    EXPECT_EQ(find(roots, "/home/none", [&] { return ++polls > 3; }),
              std::vector{t / "one/app/node_modules"});
    EXPECT_EQ(polls, 5); // one, app, node_modules, then the roots two and three
}

TEST(ModulesFolders, UnprivilegedUnreadableFolderHasNoChildren) {
    SKIP_UNLESS_UNPRIVILEGED();
    TempDir t;
    t.mkdirs("locked/app/node_modules");
    t.mkdirs("open/node_modules");
    ::chmod((t / "locked").c_str(), 0);
    EXPECT_EQ(find({t.path()}, "/home/none"), std::vector{t / "open/node_modules"});
    EXPECT_TRUE(find({t / "locked"}, "/home/none").empty());
}

TEST(ModulesFolders, OddNamesComeBackByteForByte) {
    TempDir t;
    std::string odd = "new\nline \xff\xfe";
    t.mkdirs(odd + "/node_modules");
    EXPECT_EQ(find({t.path()}, "/home/none"), std::vector{t / (odd + "/node_modules")});
}

// A Node.js installation's global package folder holds npm itself: a root of / or
// /usr/local must not offer it. A lib/node_modules without node or npm beside it is a
// project's.
TEST(ModulesFolders, GlobalPackageFoldersAreNotListed) {
    TempDir t;
    for (const char* prefix : {"usr/local", "opt/node"}) {
        t.mkdirs(std::string(prefix) + "/lib/node_modules/npm/node_modules");
        t.mkdirs(std::string(prefix) + "/lib/app/node_modules");
    }
    t.file("usr/local/bin/npm");
    t.file("opt/node/bin/node");
    t.mkdirs("work/lib/node_modules");
    t.mkdirs("work/bin");
    EXPECT_EQ(sorted(find({t.path()}, "/home/none")),
              sorted({t / "usr/local/lib/app/node_modules", t / "opt/node/lib/app/node_modules",
                      t / "work/lib/node_modules"}));
    EXPECT_EQ(find({t / "usr/local/lib"}, "/home/none"),
              std::vector{t / "usr/local/lib/app/node_modules"});
    // Nor, as a root, are the installed tools' own dependencies offered.
    EXPECT_TRUE(find({t / "usr/local/lib/node_modules"}, "/home/none").empty());
}

// Discovery goes on into project folders on other file systems.
TEST(ModulesFolders, CrossesIntoMountedFolders) {
    TempDir t;
    t.mkdirs("mnt");
    test::Mount mount(t / "mnt");
    if (!mount.mounted()) GTEST_SKIP() << "needs root to mount";
    t.mkdirs("mnt/app/node_modules");
    EXPECT_EQ(find({t.path()}, "/home/none"), std::vector{t / "mnt/app/node_modules"});
}

TEST(ProjectOfFoundPath, NotesTheFolderItReached) {
    TempDir t;
    std::string modules = t.mkdirs("app/node_modules");
    struct stat st;
    ASSERT_EQ(::lstat(modules.c_str(), &st), 0);
    EXPECT_EQ(ProjectFinder::project(modules, "/home/none").identity,
              (FolderIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)}));
    EXPECT_EQ(ProjectFinder::project(t / "gone/node_modules", "/home/none").identity, std::nullopt);
}

} // namespace
} // namespace tidbin

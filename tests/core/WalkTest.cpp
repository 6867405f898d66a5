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

// One visit, copied out of the walk so that whole results can be compared and sorted after it has
// ended.
struct Seen {
    std::string path;
    int level;
    Walk::Kind kind;
    friend bool operator==(const Seen&, const Seen&) = default;
    // GoogleTest prints mismatches through this operator.
    friend std::ostream& operator<<(std::ostream& out, const Seen& s) {
        return out << s.path << " @" << s.level << " kind " << int(s.kind);
    }
};

// Path, level and kind are taken while the walk stands on the entry. A root that cannot be walked
// gives an empty list.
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
    // ASSERT macros return from the function, which must therefore be void; that is why the result
    // goes through `out`.
    ASSERT_NE(dir, nullptr);
    // readdir gives the directory's own order, unsorted, and the walk is held to that same order.
    while (dirent* d = ::readdir(dir)) {
        std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        std::string path = folder + "/" + name;
        struct stat st;
        // lstat does not follow links, so a link to a folder counts as Other and is not descended
        // into.
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        bool isFolder = S_ISDIR(st.st_mode);
        // Added before the recursion, which makes the list pre-order: a folder, then everything
        // below it, then its next sibling.
        out.push_back({path, level, isFolder ? Walk::Kind::Folder : Walk::Kind::Other});
        if (isFolder) expectedBelow(path, level + 1, out);
    }
    ::closedir(dir);
}

// The iterator holds a descriptor on /proc/self/fd while it counts, so each result includes that
// one. Compare two results with each other and it cancels out.
int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST(Walk, PreOrderInListingOrderWithLevelsAndKinds) {
    TempDir t;
    // Names in no sorted order, so a walk that sorted its entries would be likely to differ from
    // the listing.
    for (const char* name : {"q", "b", "zz", "a", "m", "c"}) {
        t.file(std::string(name) + "/file");
        t.mkdirs(std::string(name) + "/sub/deeper");
        t.file(std::string(name) + "/sub/x");
    }
    t.file("top");
    // Neither link may be followed: both must come out as Other, with nothing below them.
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
        // "skipped" loses its child, while "inside" is a file, so "kept/inside" must still be
        // reported and the walk must go on.
        if (e->name == "skipped" || e->name == "inside")
            walk.skip(); // on a file it changes nothing
    }
    // The order of siblings depends on the file system, so the paths are sorted before comparing.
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
        // lstat, so that the link is compared by its own inode and mode and not by those of "f".
        ASSERT_EQ(::lstat(walk.path().c_str(), &st), 0);
        EXPECT_EQ(e->status->st_ino, st.st_ino) << walk.path();
        EXPECT_EQ(e->status->st_mode, st.st_mode) << walk.path();
        EXPECT_EQ(e->kind == Walk::Kind::Folder, S_ISDIR(st.st_mode)) << walk.path();
    }
    // The root, "f", "link" and "d": the root has a status as well.
    EXPECT_EQ(count, 4);

    // Discover gives no status, so code that runs in both modes must check the pointer before
    // using it.
    Walk discover(t.path(), Walk::Mode::Discover);
    while (const Walk::Entry* e = discover.next())
        EXPECT_EQ(e->status, nullptr);
}

TEST(Walk, RootIsJoinedByOneSlash) {
    TempDir t;
    t.file("a/b");
    // The root keeps the slash it was given, and "a" follows it without a second one. With one
    // entry per level the order is fixed and needs no sorting.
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
    // The link points to a good folder and is refused all the same: the root is not followed
    // either. In each case the first next() already gives null.
    for (const char* root : {"missing", "file", "link"}) {
        for (Walk::Mode mode : {Walk::Mode::Discover, Walk::Mode::Measure})
            EXPECT_TRUE(walkAll(t / root, mode).empty()) << root;
    }
}

TEST(Walk, OddNamesKeepTheirBytes) {
    TempDir t;
    // A file name may hold any byte but NUL and the slash. The third name is not valid UTF-8, so
    // any decoding or trimming on the way would change the result.
    const std::string names[] = {"new\nline", "tab\there", "\xff\xfe\x80", " lead", "trail "};
    for (const std::string& name : names)
        t.file("d/" + name);
    std::vector<Seen> seen = walkAll(t / "d", Walk::Mode::Measure);
    std::vector<std::string> paths;
    // Starts at 1 to leave out the root, "d" itself.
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
    // Each level adds a slash and 40 letters, so 700 levels add 28700 bytes, far beyond the 4096
    // of PATH_MAX on Linux.
    const int depth = 700;
    const std::string name(40, 'n');
    t.mkdirs("deep");
    size_t longest = test::makeChain(t / "deep", name, depth);
    ASSERT_GT(longest, size_t(PATH_MAX));
    // A sibling after the chain checks that the walk climbed back out correctly.
    t.file("deep/after");

    // Counted before either walk exists. Each walk is destroyed at the end of its loop pass, so
    // the count after the loop must be the same.
    const int before = openDescriptors();
    for (Walk::Mode mode : {Walk::Mode::Discover, Walk::Mode::Measure}) {
        Walk walk(t / "deep", mode);
        int folders = 0, files = 0;
        std::string bottom;
        while (const Walk::Entry* e = walk.next()) {
            if (e->kind == Walk::Kind::Folder) {
                // The chain has one folder per level, so the number of folders seen so far is also
                // the level of the next: "deep" is 0, the first link 1.
                EXPECT_EQ(e->level, folders);
                ++folders;
            } else {
                ++files;
                if (e->name == "bottom") {
                    bottom = walk.path();
                    // "deep" is level 0 and the last folder level 700, which puts the file in it
                    // at 701.
                    EXPECT_EQ(e->level, depth + 1);
                }
            }
        }
        // The 700 links of the chain and "deep" itself; the two files are "bottom" and "after".
        EXPECT_EQ(folders, depth + 1);
        EXPECT_EQ(files, 2);
        // Checks the path by length: the longest folder path plus "/bottom". It could not be
        // checked with lstat, which fails on paths beyond PATH_MAX.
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
            // The walk has reported this folder but not yet read it, while the root's listing
            // already names the other three.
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
        // Starts at 2 because the root and the first folder were reported before anything was
        // removed.
        for (size_t i = 2; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].level, 1);
            EXPECT_EQ(seen[i].kind,
                      mode == Walk::Mode::Measure ? Walk::Kind::Unknown : Walk::Kind::Folder);
        }
    }
}

TEST(Walk, UnprivilegedUnreadableFolderHasNoChildren) {
    // Root may read a folder whatever its mode, so the case exists only for an ordinary user.
    SKIP_UNLESS_UNPRIVILEGED();
    TempDir t;
    t.file("locked/inside");
    t.file("open/inside");
    ::chmod((t / "locked").c_str(), 0);
    std::vector<Seen> seen = walkAll(t.path(), Walk::Mode::Measure);
    std::sort(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.path < b.path; });
    // "locked" is still reported as a folder, since its status needs access to the parent and not
    // to the folder itself. Only its children are missing.
    EXPECT_EQ(seen, (std::vector<Seen>{{t.path(), 0, Walk::Kind::Folder},
                                       {t / "locked", 1, Walk::Kind::Folder},
                                       {t / "open", 1, Walk::Kind::Folder},
                                       {t / "open/inside", 2, Walk::Kind::Other}}));
    // As the root of a walk the same folder gives nothing at all, not even its own entry.
    EXPECT_TRUE(walkAll(t / "locked", Walk::Mode::Measure).empty());
}

// Post-order: every folder comes again after everything below it, the root last, and each
// entry can be acted on by name in parentDescriptor().
TEST(Walk, PostOrderVisitsEachFolderAfterItsChildren) {
    TempDir t;
    t.file("a/b/c/file");
    t.mkdirs("a/empty");
    t.file("a/x");
    t.file("top");
    t.symlink(t / "a", "link");
    // The added slash keeps a sibling that merely starts with the same letters from counting as
    // below: "/t/ab" is not inside "/t/a".
    const auto below = [](const std::string& path, const std::string& folder) {
        return path.starts_with(folder + "/");
    };
    for (Walk::Mode mode : {Walk::Mode::Discover, Walk::Mode::Measure}) {
        Walk walk(t.path(), mode, {.postOrder = true});
        // `before` takes the first visit of every entry, files included; `after` takes the second
        // visit, which folders alone get.
        std::vector<std::string> before, after;
        while (const Walk::Entry* e = walk.next()) {
            const std::string path = walk.path();
            if (!e->afterChildren) {
                // Nothing is visited inside a folder after it was left.
                for (const std::string& left : after)
                    EXPECT_FALSE(below(path, left)) << path;
                before.push_back(path);
            } else {
                EXPECT_EQ(e->kind, Walk::Kind::Folder) << path;
                EXPECT_EQ(e->error, 0) << path;
                EXPECT_EQ(std::count(after.begin(), after.end(), path), 0) << path;
                // Every folder below it was left already.
                for (const std::string& seen : before) {
                    struct stat st;
                    // `before` holds files and links too, so lstat picks out the folders, which
                    // must each have been left exactly once by now.
                    if (below(seen, path) && ::lstat(seen.c_str(), &st) == 0 &&
                        S_ISDIR(st.st_mode)) {
                        EXPECT_EQ(std::count(after.begin(), after.end(), seen), 1) << seen;
                    }
                }
                after.push_back(path);
            }
            // The root has no parent within the walk, so there is no descriptor to look its name
            // up in.
            if (e->level == 0) {
                EXPECT_EQ(walk.parentDescriptor(), -1);
                continue;
            }
            struct stat byName, byPath;
            // The name is copied into a string because fstatat needs a terminating NUL.
            // AT_SYMLINK_NOFOLLOW makes "link" give its own inode, as the lstat below does.
            ASSERT_EQ(::fstatat(walk.parentDescriptor(), std::string(e->name).c_str(), &byName,
                                AT_SYMLINK_NOFOLLOW),
                      0)
                << path;
            ASSERT_EQ(::lstat(path.c_str(), &byPath), 0);
            EXPECT_EQ(byName.st_ino, byPath.st_ino) << path;
        }
        // Five folders, three files and the link.
        EXPECT_EQ(before.size(), 9u);
        std::vector<std::string> folders = after;
        std::sort(folders.begin(), folders.end());
        // "a/empty" is here too: a folder without children still gets its second visit.
        EXPECT_EQ(folders, (std::vector{t.path(), t / "a", t / "a/b", t / "a/b/c", t / "a/empty"}));
        EXPECT_EQ(after.back(), t.path());
    }
}

// Post-order past the descriptors the walk keeps open, with a folder that cannot be read.
TEST(Walk, PostOrderDeepTreeKeepsDescriptorsBounded) {
    TempDir t;
    t.mkdirs("deep");
    test::makeChain(t / "deep", "n", 300);
    const int before = openDescriptors();
    Walk walk(t / "deep", Walk::Mode::Discover, {.postOrder = true});
    int visits = 0, afters = 0, most = 0;
    while (const Walk::Entry* e = walk.next()) {
        ++visits;
        afters += e->afterChildren;
        // The peak above the starting count, taken at each visit, on the way down and on the way
        // up.
        most = std::max(most, openDescriptors() - before);
        // Level 0 is left out so that "deep" remains for the last check.
        if (e->afterChildren && e->level > 0) {
            // Each folder is empty once its children are gone: remove it as it is left.
            const std::string name(e->name);
            // AT_REMOVEDIR fails on a folder that is not empty, so each success also proves that
            // everything below was visited first.
            EXPECT_EQ(::unlinkat(walk.parentDescriptor(), name.c_str(), AT_REMOVEDIR), 0)
                << e->level << ": " << std::strerror(errno);
        } else if (e->kind == Walk::Kind::Other) {
            // "bottom" is the one file in the tree. It has to go first, or its folder and in turn
            // every folder above could not be removed.
            EXPECT_EQ(::unlinkat(walk.parentDescriptor(), "bottom", 0), 0);
        }
    }
    // The chain of 300 and "deep" make 301 folders, each visited twice, and "bottom" once: 603.
    EXPECT_EQ(visits, 2 * 301 + 1);
    EXPECT_EQ(afters, 301);
    // A fixed limit, well below the 301 that one open descriptor per level would take.
    EXPECT_LE(most, 34);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_TRUE(walkAll(t / "deep", Walk::Mode::Discover).size() == 1);
}

// Staying on one file system: a tmpfs and a bind mount (same disk) are reported as mount
// points and not entered; discovery without the option crosses them.
TEST(Walk, OneFileSystemStopsAtMountPoints) {
    TempDir t;
    t.file("outside/x");
    t.mkdirs("root/tmp");
    t.mkdirs("root/bound");
    t.file("root/plain/y");
    test::Mount tmpfs(t / "root/tmp");
    test::Mount bound(t / "root/bound", t / "outside");
    if (!tmpfs.mounted() || !bound.mounted()) GTEST_SKIP() << "needs root to mount";
    // Written after mounting, so the file lies on the tmpfs and not in the folder beneath it.
    t.file("root/tmp/z");
    for (Walk::Mode mode : {Walk::Mode::Discover, Walk::Mode::Measure}) {
        std::vector<Seen> seen;
        Walk walk(t / "root", mode, {.oneFileSystem = true});
        while (const Walk::Entry* e = walk.next())
            seen.push_back({walk.path(), e->level, e->kind});
        std::sort(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.path < b.path; });
        EXPECT_EQ(seen, (std::vector<Seen>{{t / "root", 0, Walk::Kind::Folder},
                                           {t / "root/bound", 1, Walk::Kind::MountPoint},
                                           {t / "root/plain", 1, Walk::Kind::Folder},
                                           {t / "root/plain/y", 2, Walk::Kind::Other},
                                           {t / "root/tmp", 1, Walk::Kind::MountPoint}}));
        // Without the option both mounts are entered: the five entries above plus "bound/x" and
        // "tmp/z".
        EXPECT_EQ(walkAll(t / "root", mode).size(), 7u);
    }
}

} // namespace
} // namespace tidbin

namespace tidbin {
namespace {

// enter() reads a folder's listing before its children are walked; the walk then goes on
// inside it, or skip() leaves it. The listings on the way down stay readable.
TEST(Walk, EnterReadsAFolderBeforeItsChildren) {
    TempDir t;
    t.file("keep/inner/file");
    t.file("keep/marker");
    t.file("drop/marker");
    t.file("drop/inner/file");
    std::vector<std::string> paths;
    Walk walk(t.path(), Walk::Mode::Discover);
    while (const Walk::Entry* entry = walk.next()) {
        paths.push_back(walk.path());
        // Only "keep" and "drop" are entered by hand; "keep/inner" is left to the walk, which must
        // read it by itself.
        if (entry->kind != Walk::Kind::Folder || entry->level != 1) continue;
        // Name and path are copied before enter(), so the checks after it compare against the
        // earlier values.
        const std::string name(entry->name);
        const std::string path = walk.path();
        const Walk::Listing inside = walk.enter();
        EXPECT_TRUE(inside.contains("marker")) << name;
        EXPECT_TRUE(inside.contains("inner")) << name;
        // The listing holds direct children only: "file" lies one level further down, in "inner".
        EXPECT_FALSE(inside.contains("file")) << name;
        // The entry is still the folder, named and placed as before.
        EXPECT_EQ(entry->name, name);
        EXPECT_EQ(walk.path(), path);
        EXPECT_EQ(walk.folderPath(1), path);
        EXPECT_EQ(walk.folderPath(0), t.path());
        // The index is the folder's level: 0 is the root's listing, 1 that of the folder just
        // entered.
        EXPECT_TRUE(walk.listing(0).contains(name));
        EXPECT_TRUE(walk.listing(1).contains("marker"));
        // Nothing is entered at level 2 at this point. If "keep" came first, the listing of its
        // "inner" must be gone again by the time "drop" is entered.
        EXPECT_TRUE(walk.listing(2).empty());
        struct stat st;
        // The descriptor must still be that of the folder's parent after enter(), or the folder's
        // name would not be found in it.
        EXPECT_EQ(::fstatat(walk.parentDescriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0);
        // A second call has nothing more to enter.
        EXPECT_TRUE(walk.enter().empty());
        // skip() works after enter() too: "drop" was read, yet neither its marker nor its "inner"
        // appears among the paths below.
        if (name == "drop") walk.skip();
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{t.path(), t / "drop", t / "keep", t / "keep/inner",
                                               t / "keep/inner/file", t / "keep/marker"}));
}

} // namespace
} // namespace tidbin

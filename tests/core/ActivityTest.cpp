#include "core/Activity.h"

#include "support/Fixture.h"

#include <gtest/gtest.h>

using namespace tidbin;
using test::TempDir;

namespace {

// Times with exact binary fractions, so they survive the trip through nanoseconds.
constexpr double oldTime = 1600000000.5;
constexpr double newer = 1650000000.25;
constexpr double newest = 1660000000.75;

// A project folder with a few top-level entries and an installed node_modules, every item
// dated `oldTime`.
struct ProjectTree {
    TempDir dir;
    std::string home = dir.path();
    std::string project = dir.mkdirs("code/app");
    std::string modules = dir.mkdirs("code/app/node_modules");

    ProjectTree() {
        dir.file("code/app/package.json", 10);
        dir.file("code/app/.env", 1);
        dir.file("code/app/.DS_Store", 1);
        dir.mkdirs("code/app/src");
        dir.file("code/app/node_modules/.package-lock.json", 5);
        dir.file("code/app/node_modules/pkg/index.js", 5);
        ageEverything();
    }
    void ageEverything() const {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
            TempDir::setModified(entry.path(), oldTime);
        TempDir::setModified(dir.path(), oldTime);
    }
    Date lastUsed() const { return Activity::lastUsed(project, home); }
};

} // namespace

TEST(ActivityTest, ModificationTimeIsTheItemsOwnWithNanoseconds) {
    TempDir dir;
    std::string file = dir.file("f");
    TempDir::setModified(file, 1700000000.123456789);
    std::optional<double> time = Activity::modificationTime(file);
    ASSERT_TRUE(time);
    EXPECT_NEAR(*time, 1700000000.123456789, 1e-6);
    EXPECT_NE(*time, double(int64_t(*time))); // the fraction is kept

    // A symbolic link is dated by itself, not by its target.
    std::string link = dir.symlink(file, "link");
    TempDir::setModified(link, newer);
    EXPECT_EQ(Activity::modificationTime(link), newer);
    std::string dangling = dir.symlink(dir / "missing", "dangling");
    TempDir::setModified(dangling, oldTime);
    EXPECT_EQ(Activity::modificationTime(dangling), oldTime);

    EXPECT_EQ(Activity::modificationTime(dir / "missing"), std::nullopt);
    EXPECT_EQ(Activity::modificationTime(""), std::nullopt);
}

TEST(ActivityTest, InstallFingerprintIsTheNewestOfFolderAndMarkers) {
    TempDir dir;
    EXPECT_EQ(Activity::installFingerprint(dir / "missing/node_modules"), 0);

    std::string modules = dir.mkdirs("node_modules");
    dir.file("node_modules/pkg/index.js");
    TempDir::setModified(modules, oldTime);
    EXPECT_EQ(Activity::installFingerprint(modules), oldTime); // no markers: the folder's time

    // A file deep inside does not count.
    TempDir::setModified(dir / "node_modules/pkg/index.js", newest);
    EXPECT_EQ(Activity::installFingerprint(modules), oldTime);

    // Every marker counts, whichever is newest; the folder's own time is restored after each
    // creation, as an install that rewrites a marker in place leaves it.
    for (std::string_view marker : Activity::installMarkers()) {
        std::string path = dir.file("node_modules/" + std::string(marker));
        TempDir::setModified(modules, oldTime);
        TempDir::setModified(path, newer);
        EXPECT_EQ(Activity::installFingerprint(modules), newer) << marker;
        TempDir::setModified(path, oldTime);
    }
    EXPECT_EQ(Activity::installFingerprint(modules), oldTime);

    // A marker that is a symbolic link is dated by the link, not by its target.
    std::string target = dir.file("elsewhere");
    TempDir::setModified(target, newest);
    ::unlink((dir / "node_modules/.bun-tag").c_str());
    std::string link = dir.symlink(target, "node_modules/.bun-tag");
    TempDir::setModified(link, newer);
    TempDir::setModified(modules, oldTime);
    EXPECT_EQ(Activity::installFingerprint(modules), newer);
}

TEST(ActivityTest, LastUsedIsTheNewestTopLevelEntry) {
    ProjectTree tree;
    EXPECT_EQ(tree.lastUsed(), Date::fromUnix(oldTime));

    // Each of these counts, hidden entries and the folder itself included.
    for (const char* item : {"package.json", ".env", "src", ""}) {
        tree.ageEverything();
        TempDir::setModified(tree.dir / ("code/app/" + std::string(item)), newer);
        EXPECT_EQ(tree.lastUsed(), Date::fromUnix(newer)) << item;
    }

    // A symbolic link at the top is dated by itself, not by its newer target.
    tree.ageEverything();
    std::string target = tree.dir.file("outside");
    std::string link = tree.dir.symlink(target, "code/app/link");
    TempDir::setModified(link, newer);
    TempDir::setModified(target, newest);
    TempDir::setModified(tree.project, oldTime);
    EXPECT_EQ(tree.lastUsed(), Date::fromUnix(newer));
}

TEST(ActivityTest, LastUsedIgnoresDsStoreAndNodeModulesContentsButCountsMarkers) {
    ProjectTree tree;

    TempDir::setModified(tree.dir / "code/app/.DS_Store", newest);
    EXPECT_EQ(tree.lastUsed(), Date::fromUnix(oldTime));

    TempDir::setModified(tree.dir / "code/app/node_modules/pkg/index.js", newest);
    TempDir::setModified(tree.dir / "code/app/node_modules/pkg", newest);
    EXPECT_EQ(tree.lastUsed(), Date::fromUnix(oldTime));

    TempDir::setModified(tree.dir / "code/app/node_modules/.package-lock.json", newer);
    EXPECT_EQ(tree.lastUsed(), Date::fromUnix(newer));
    EXPECT_EQ(Activity::installFingerprint(tree.modules), newer);

    TempDir::setModified(tree.modules, newest);
    EXPECT_EQ(tree.lastUsed(), Date::fromUnix(newest));
}

TEST(ActivityTest, LastUsedCountsTheRepositoryFiles) {
    TempDir dir;
    std::string home = dir.path();
    std::string project = dir.mkdirs("code/mono/packages/web");
    dir.file("code/mono/packages/web/package.json");
    dir.file("code/mono/.git/index");
    dir.file("code/mono/.git/logs/HEAD");
    dir.file("code/mono/.git/objects/deep"); // not a marker

    const std::vector<std::string> markers{"code/mono/.git", "code/mono/.git/index",
                                           "code/mono/.git/logs/HEAD"};
    auto age = [&] {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
            TempDir::setModified(entry.path(), oldTime);
    };
    age();
    TempDir::setModified(dir / "code/mono/.git/objects/deep", newest);
    EXPECT_EQ(Activity::lastUsed(project, home), Date::fromUnix(oldTime));
    for (const auto& marker : markers) {
        age();
        TempDir::setModified(dir / marker, newer);
        EXPECT_EQ(Activity::lastUsed(project, home), Date::fromUnix(newer)) << marker;
    }
}

TEST(ActivityTest, LastUsedIsNeverLaterThanNow) {
    ProjectTree tree;
    Date before = Date::now();
    TempDir::setModified(tree.dir / "code/app/package.json", before.toUnix() + 1e6);
    Date used = tree.lastUsed();
    Date after = Date::now();
    EXPECT_GE(used, before);
    EXPECT_LE(used, after);
}

TEST(ActivityTest, LastUsedOfAMissingFolderIsTheEpoch) {
    TempDir dir;
    EXPECT_EQ(Activity::lastUsed(dir / "gone", dir.path()), Date::fromUnix(0));
}

TEST(ActivityTest, GitRootIsTheNearestFolderWithGitFileFolderOrLink) {
    TempDir dir;
    std::string home = dir.path();
    std::string web = dir.mkdirs("mono/packages/web");
    dir.mkdirs("mono/.git");

    EXPECT_EQ(Activity::gitRoot(web, home), dir / "mono");
    EXPECT_EQ(Activity::gitRoot(dir / "mono", home), dir / "mono");

    // A .git file (a worktree or submodule) nearer in marks the root too.
    dir.file("mono/packages/.git");
    EXPECT_EQ(Activity::gitRoot(web, home), dir / "mono/packages");

    // A link to a .git folder counts; a dangling one does not.
    dir.symlink(dir / "mono/.git", "mono/packages/web/.git");
    EXPECT_EQ(Activity::gitRoot(web, home), web);
    std::string other = dir.mkdirs("other/app");
    dir.symlink(dir / "nowhere", "other/app/.git");
    EXPECT_EQ(Activity::gitRoot(other, home), std::nullopt);
}

TEST(ActivityTest, GitRootSearchStopsAtHome) {
    TempDir dir;
    std::string home = dir.mkdirs("users/me");
    std::string project = dir.mkdirs("users/me/code/app");
    dir.mkdirs("users/.git");
    EXPECT_EQ(Activity::gitRoot(project, home), std::nullopt);

    dir.mkdirs("users/me/.git");
    EXPECT_EQ(Activity::gitRoot(project, home), home); // home itself is tested
}

TEST(ActivityTest, GitRootSearchTestsTwelveFolders) {
    // The root's .git 11 folders above the start is the 12th folder tested; 12 above is not.
    for (int above : {11, 12}) {
        TempDir dir;
        std::string relative = "repo";
        for (int i = 0; i < above; ++i)
            relative += "/d" + std::to_string(i);
        std::string start = dir.mkdirs(relative);
        dir.mkdirs("repo/.git");
        auto expected = above == 11 ? std::optional<std::string>(dir / "repo") : std::nullopt;
        EXPECT_EQ(Activity::gitRoot(start, dir.path()), expected) << above;
    }
}

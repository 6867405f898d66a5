#include "core/Cleaner.h"

#include "support/Fixture.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <thread>

using namespace tidbin;
using test::exists;
using test::Mount;
using test::TempDir;
using Kind = Cleaner::Outcome::Kind;
using Outcome = Cleaner::Outcome;

#if defined(__SANITIZE_THREAD__)
// GLib is not built for ThreadSanitizer and its locks are bare futexes, which the sanitizer
// cannot see; its own hand-offs (GSlice's magazines, for one) would read as races.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libglib-2.0.so\nrace:libgobject-2.0.so\nrace:libgio-2.0.so\n";
}
#endif

namespace {

const Outcome removed{};
const Outcome refused{Kind::Failed, std::string(Cleaner::notNodeModulesMessage)};
const Outcome alreadyGone{Kind::AlreadyGone, {}};

// GLib reads the home and data folders once, on first use, so the Trash's home is set for
// the whole process before any test runs.
class TrashHome : public ::testing::Environment {
public:
    void SetUp() override {
        dir = std::make_unique<TempDir>("tidbin-home");
        ::setenv("HOME", dir->path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (*dir / ".local/share").c_str(), 1);
    }
    void TearDown() override { dir.reset(); }

    std::unique_ptr<TempDir> dir;
};

TrashHome* const trashHome =
    static_cast<TrashHome*>(::testing::AddGlobalTestEnvironment(new TrashHome));

std::string trashFolder() {
    return *trashHome->dir / ".local/share/Trash";
}

constexpr Cleaner::Method methods[] = {Cleaner::Method::Delete, Cleaner::Method::Trash};

// Every item under `root` with its type (and a link's target), links never followed.
std::set<std::string> snapshot(const std::string& root) {
    std::set<std::string> items;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string item = entry.path().string();
        if (entry.is_symlink())
            item += " -> " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            item += "/";
        items.insert(item);
    }
    return items;
}

// The freedesktop.org Trash's encoding of a path: every byte but the unreserved ones and /.
std::string percentEncoded(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("-._~/", c))
            out += char(c);
        else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(CleanerTest, MethodsFromExactRawValues) {
    for (auto method : methods)
        EXPECT_EQ(Cleaner::methodFromRawValue(Cleaner::rawValue(method)), method);
    EXPECT_EQ(Cleaner::rawValue(Cleaner::Method::Delete), "delete");
    EXPECT_EQ(Cleaner::rawValue(Cleaner::Method::Trash), "trash");
    for (const char* raw : {"Trash", "DELETE", "", "trash ", "remove"})
        EXPECT_EQ(Cleaner::methodFromRawValue(raw), std::nullopt) << raw;
}

TEST(CleanerTest, RefusesAnythingButAFolderNamedNodeModulesAndTouchesNothing) {
    TempDir dir;
    dir.file("app/src/index.js", 10);
    dir.file("app/node_modules/pkg/index.js", 10);
    dir.file("file/node_modules", 10);
    dir.file("target/keep.js", 10);
    dir.symlink(dir / "target", "app/linked");
    dir.mkdirs("link");
    dir.symlink(dir / "target", "link/node_modules");
    dir.mkdirs("case/Node_Modules");

    const std::vector<std::pair<std::string, Outcome>> cases{
        {dir / "app/src", refused},
        {dir / "app", refused},
        {dir / "case/Node_Modules", refused},
        {dir / "app/node_modules/..", refused},
        // The path is used as listed: "." and ".." are never read one way or the other.
        {dir / "app/./node_modules", refused},
        {dir / "app/node_modules/pkg/../../node_modules", refused},
        {dir / "app/../app/node_modules", refused},
        {"~/node_modules", refused},
        {dir / "app/node_modules/pkg", refused},
        {dir / "missing/src", refused}, // the name is tested before existence
        {"/node_modules", refused},
        {"//node_modules/", refused},
        {"/tmp/../node_modules", refused},
        {"app/node_modules", refused}, // relative
        {"", refused},
        {dir / "missing/node_modules", alreadyGone},
        {dir / "app/src/node_modules", alreadyGone},
        {dir / "file/node_modules", refused},
        {dir / "link/node_modules", refused},
        {dir / "app/linked/node_modules", alreadyGone},
    };

    // Relative paths would otherwise resolve against this working directory.
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);

    const std::set<std::string> before = snapshot(dir.path());
    for (auto method : methods) {
        for (const auto& [path, outcome] : cases)
            EXPECT_EQ(Cleaner::remove(path, method), outcome) << path;
    }
    EXPECT_EQ(snapshot(dir.path()), before);
    ASSERT_EQ(::chdir(previous), 0);
}

TEST(CleanerTest, RemovesTheFolderWithOrWithoutExtraSlashes) {
    const std::vector<std::string> forms{"app/node_modules", "app/node_modules/",
                                         "app//node_modules"};
    for (auto method : methods) {
        for (const auto& form : forms) {
            TempDir dir;
            std::string modules = dir.mkdirs("app/node_modules");
            dir.file("app/node_modules/sub/x.js", 100);
            dir.file("app/package.json");

            EXPECT_EQ(Cleaner::remove(dir / form, method), removed) << form;
            EXPECT_FALSE(exists(modules)) << form;
            EXPECT_TRUE(exists(dir / "app/package.json")) << form;
        }
    }
}

TEST(CleanerTest, DeleteNeverFollowsSymbolicLinks) {
    TempDir dir;
    std::string outsideFolder = dir.mkdirs("outside/lib");
    dir.file("outside/lib/keep.js", 10);
    dir.file("outside/shared", 10);
    dir.file("outside/.hidden", 10);
    std::string modules = dir.mkdirs("app/node_modules");
    dir.file("app/node_modules/.package-lock.json", 10);
    dir.file("app/node_modules/a/b/c/d/deep.js", 5000);
    dir.file("app/node_modules/a/.bin/tool", 5);
    dir.symlink(outsideFolder, "app/node_modules/a/lib-link");
    dir.symlink(dir / "outside", "app/node_modules/.bin-link");
    dir.symlink(dir / "nowhere", "app/node_modules/dangling");
    dir.hardlink("outside/shared", "app/node_modules/a/shared");
    std::string unreadable = dir.file("app/node_modules/a/secret", 3);
    ::chmod(unreadable.c_str(), 0);
    ASSERT_EQ(::mkfifo((dir / "app/node_modules/a/fifo").c_str(), 0644), 0);
    const std::set<std::string> outsideBefore = snapshot(dir / "outside");

    EXPECT_EQ(Cleaner::remove(modules, Cleaner::Method::Delete), removed);
    EXPECT_FALSE(exists(modules));
    EXPECT_TRUE(exists(dir / "app"));
    EXPECT_EQ(snapshot(dir / "outside"), outsideBefore);
    EXPECT_TRUE(exists(dir / "outside/lib/keep.js"));
}

TEST(CleanerTest, UnprivilegedFolderTheUserMayNotRemoveFailsWithTheSystemsMessage) {
    SKIP_UNLESS_UNPRIVILEGED();
    TempDir dir;
    std::string modules = dir.mkdirs("app/node_modules");
    dir.file("app/node_modules/pkg/index.js", 10);
    dir.file("app/node_modules/other/index.js", 10);
    ::chmod((dir / "app/node_modules/pkg").c_str(), 0555);

    EXPECT_EQ(Cleaner::remove(modules, Cleaner::Method::Delete),
              (Outcome{Kind::Failed, std::strerror(EACCES)}));
    EXPECT_TRUE(exists(dir / "app/node_modules/pkg/index.js"));
    // The rest is removed all the same.
    EXPECT_FALSE(exists(dir / "app/node_modules/other"));
}

// Only "no such file" means the folder is not there: a folder that cannot be reached is a
// failure with the system's reason, and not proof that it is gone.
TEST(CleanerTest, UnprivilegedUnreachableFolderIsAFailureNotNotFound) {
    SKIP_UNLESS_UNPRIVILEGED();
    TempDir dir;
    std::string modules = dir.mkdirs("app/node_modules");
    ::chmod((dir / "app").c_str(), 0);
    for (auto method : methods)
        EXPECT_EQ(Cleaner::remove(modules, method), (Outcome{Kind::Failed, std::strerror(EACCES)}));
    EXPECT_FALSE(Cleaner::isGone(modules));
    ::chmod((dir / "app").c_str(), 0755);
    EXPECT_TRUE(exists(modules));
}

TEST(CleanerTest, NameTooLongIsAFailureNotNotFound) {
    TempDir dir;
    const std::string modules = dir / (std::string(300, 'x') + "/node_modules");
    for (auto method : methods)
        EXPECT_EQ(Cleaner::remove(modules, method),
                  (Outcome{Kind::Failed, std::strerror(ENAMETOOLONG)}));
    EXPECT_FALSE(Cleaner::isGone(modules));
    EXPECT_TRUE(Cleaner::isGone(dir / "app/node_modules"));
}

TEST(CleanerTest, ReadOnlyMountFailsWithTheSystemsMessage) {
    TempDir dir;
    dir.mkdirs("mnt");
    Mount mount(dir / "mnt");
    if (!mount.mounted()) GTEST_SKIP() << "needs root and a tmpfs of its own";
    std::string modules = dir.mkdirs("mnt/app/node_modules");
    dir.file("mnt/app/node_modules/pkg/index.js", 10);
    ASSERT_TRUE(mount.makeReadOnly());

    EXPECT_EQ(Cleaner::remove(modules, Cleaner::Method::Delete),
              (Outcome{Kind::Failed, std::strerror(EROFS)}));

    // GIO refuses a Trash on a tmpfs and on a read-only mount, and says so.
    const Outcome trashed = Cleaner::remove(modules, Cleaner::Method::Trash);
    EXPECT_EQ(trashed.kind, Kind::Failed);
    EXPECT_FALSE(trashed.message.empty());
    EXPECT_TRUE(exists(dir / "mnt/app/node_modules/pkg/index.js"));
}

TEST(CleanerTest, TrashOnTheHomeMountIsRestorable) {
    const std::string files = trashFolder() + "/files";
    const std::string info = trashFolder() + "/info";
    for (const std::string project : {"plain", "my app", "bytes \xff\xfe"}) {
        std::string modules = trashHome->dir->mkdirs("trash/" + project + "/node_modules");
        trashHome->dir->file("trash/" + project + "/node_modules/pkg/index.js", 10);
        size_t trashedBefore = exists(files) ? snapshot(files).size() : 0;

        ASSERT_EQ(Cleaner::remove(modules, Cleaner::Method::Trash), removed) << project;
        EXPECT_FALSE(exists(modules));
        EXPECT_TRUE(exists(*trashHome->dir / ("trash/" + project)));

        // Each trashing gets its own name in the Trash (node_modules, node_modules.2, ...)
        // with a .trashinfo that records the percent-encoded original path.
        std::string trashedName;
        for (const auto& entry : std::filesystem::directory_iterator(info)) {
            std::string text = readFile(entry.path());
            if (text.find("\nPath=" + percentEncoded(modules) + "\n") != std::string::npos)
                trashedName = entry.path().stem().string();
        }
        ASSERT_FALSE(trashedName.empty()) << project;
        EXPECT_TRUE(exists(files + "/" + trashedName + "/pkg/index.js")) << project;
        EXPECT_EQ(snapshot(files).size(), trashedBefore + 3) << project;
    }
}

TEST(CleanerTest, SeveralFoldersAtOnce) {
    // The delete workflow runs a few removals at a time; every Trash entry is named
    // node_modules, so concurrent trashings must still each get a name of their own.
    TempDir dir;
    const std::string info = trashFolder() + "/info";
    size_t infoBefore = exists(info) ? snapshot(info).size() : 0;
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) {
        paths.push_back(dir.mkdirs("p" + std::to_string(i) + "/node_modules"));
        dir.file("p" + std::to_string(i) + "/node_modules/pkg/index.js", 10);
    }

    std::vector<Outcome> results(paths.size(), Outcome{Kind::Failed, "not run"});
    std::vector<std::thread> threads;
    for (size_t i = 0; i < paths.size(); ++i)
        threads.emplace_back([&, i] { results[i] = Cleaner::remove(paths[i], methods[i % 2]); });
    for (auto& thread : threads)
        thread.join();

    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(results[i], removed) << paths[i];
        EXPECT_FALSE(exists(paths[i]));
    }
    EXPECT_EQ(snapshot(info).size(), infoBefore + paths.size() / 2);
}

// A folder on another file system inside node_modules (a tmpfs, a bind mount of a folder on
// the same disk) is never entered: its data stays whole, it is the reported failure, and
// everything else goes.
TEST(CleanerTest, MountPointsInsideAreLeftWholeAndReported) {
    TempDir dir;
    dir.file("outside/keep.js", 10);
    std::string modules = dir.mkdirs("app/node_modules");
    dir.file("app/node_modules/a/index.js", 10);
    dir.mkdirs("app/node_modules/a/tmp");
    dir.mkdirs("app/node_modules/b/bound");
    dir.file("app/node_modules/c.js", 10);
    Mount tmpfs(dir / "app/node_modules/a/tmp");
    Mount bound(dir / "app/node_modules/b/bound", dir / "outside");
    if (!tmpfs.mounted() || !bound.mounted()) GTEST_SKIP() << "needs root to mount";
    dir.file("app/node_modules/a/tmp/data/on-tmpfs.js", 10);

    const Outcome failure = Cleaner::remove(modules, Cleaner::Method::Delete);
    EXPECT_EQ(failure.kind, Kind::Failed);
    EXPECT_TRUE(failure.message == dir / "app/node_modules/a/tmp is a mount point" ||
                failure.message == dir / "app/node_modules/b/bound is a mount point")
        << failure.message;
    EXPECT_TRUE(exists(dir / "app/node_modules/a/tmp/data/on-tmpfs.js"));
    EXPECT_TRUE(exists(dir / "app/node_modules/b/bound/keep.js"));
    EXPECT_TRUE(exists(dir / "outside/keep.js"));
    EXPECT_FALSE(exists(dir / "app/node_modules/a/index.js"));
    EXPECT_FALSE(exists(dir / "app/node_modules/c.js"));
}

TEST(CleanerTest, NodeModulesThatIsAMountPointIsRefused) {
    TempDir dir;
    std::string modules = dir.mkdirs("app/node_modules");
    Mount mount(modules);
    if (!mount.mounted()) GTEST_SKIP() << "needs root to mount";
    dir.file("app/node_modules/pkg/index.js", 10);
    for (auto method : methods)
        EXPECT_EQ(Cleaner::remove(modules, method),
                  (Outcome{Kind::Failed, modules + " is a mount point"}));
    EXPECT_TRUE(exists(dir / "app/node_modules/pkg/index.js"));
}

// The folder listed is the folder removed: when the path has come to reach another folder,
// nothing is touched.
TEST(CleanerTest, PathThatNowReachesAnotherFolderIsRefused) {
    for (auto method : methods) {
        TempDir dir;
        std::string modules = dir.mkdirs("app/node_modules");
        dir.file("app/node_modules/pkg/index.js", 10);
        const auto listed = FolderIdentity::of(modules);
        ASSERT_TRUE(listed);

        // The parent swapped for a symbolic link to a project holding a node_modules.
        dir.file("other/node_modules/keep.js", 10);
        ASSERT_EQ(::rename((dir / "app").c_str(), (dir / "app-moved").c_str()), 0);
        dir.symlink(dir / "other", "app");
        const Outcome changed{Kind::Failed, "The folder changed since it was listed."};
        EXPECT_EQ(Cleaner::remove(modules, method, listed), changed);
        EXPECT_TRUE(exists(dir / "other/node_modules/keep.js"));
        EXPECT_TRUE(exists(dir / "app-moved/node_modules/pkg/index.js"));

        // The folder itself replaced by another one.
        ASSERT_EQ(::unlink((dir / "app").c_str()), 0);
        ASSERT_EQ(::rename((dir / "app-moved/node_modules").c_str(), (dir / "old").c_str()), 0);
        ASSERT_EQ(::rename((dir / "app-moved").c_str(), (dir / "app").c_str()), 0);
        dir.file("app/node_modules/new.js", 10);
        EXPECT_EQ(Cleaner::remove(modules, method, listed), changed);
        EXPECT_TRUE(exists(dir / "app/node_modules/new.js"));

        // The same folder reached through a parent that moved is still the one listed.
        ASSERT_EQ(::rename((dir / "app/node_modules").c_str(), (dir / "new").c_str()), 0);
        ASSERT_EQ(::rename((dir / "old").c_str(), modules.c_str()), 0);
        EXPECT_EQ(Cleaner::remove(modules, method, listed), removed);
        EXPECT_FALSE(exists(modules));
    }
}

// A root written with "link/..": the kernel reads it through the link, a lexical reading
// would not. The path is refused rather than read either way.
TEST(CleanerTest, LinkDotDotPathIsNeverRewritten) {
    TempDir dir;
    dir.mkdirs("a/b");
    dir.symlink(dir / "a/b", "link");
    dir.file("a/x/p/node_modules/listed.js", 10);
    dir.file("x/p/node_modules/lexical.js", 10);
    const std::string path = dir / "link/../x/p/node_modules";
    for (auto method : methods)
        EXPECT_EQ(Cleaner::remove(path, method), refused);
    EXPECT_TRUE(exists(dir / "a/x/p/node_modules/listed.js"));
    EXPECT_TRUE(exists(dir / "x/p/node_modules/lexical.js"));
}

// Any depth, with the default stack and a low open-file limit: the removal holds a bounded
// number of descriptors and does not recurse per level.
TEST(CleanerTest, VeryDeepTreeIsRemoved) {
    TempDir dir;
    // On a tmpfs when it can be had: a disk's journal makes 100,000 folders slow to remove.
    dir.mkdirs("fast");
    Mount fast(dir / "fast");
    std::string modules = dir.mkdirs("fast/app/node_modules");
    test::makeChain(modules, "d", 100000);
    dir.file("fast/app/node_modules/after.js", 10);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 64);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const Outcome outcome = Cleaner::remove(modules, Cleaner::Method::Delete);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    EXPECT_EQ(outcome, removed) << outcome.message;
    EXPECT_FALSE(exists(modules));
    // What is left would be too deep for the fixture's own clean-up.
    if (exists(modules)) std::system(("rm -rf '" + modules + "'").c_str());
}

// Two removals of one folder at once (two runs of the app and the command line): what one
// of them took first is no error for the other: one removed it, the other found it gone.
TEST(CleanerTest, TwoRemovalsOfOneFolderAtOnce) {
    for (int round = 0; round < 5; ++round) {
        TempDir dir;
        std::string modules = dir.mkdirs("app/node_modules");
        for (int i = 0; i < 40; ++i)
            for (int j = 0; j < 25; ++j)
                dir.file("app/node_modules/p" + std::to_string(i) + "/lib/f" + std::to_string(j));

        Outcome results[2];
        std::thread other([&] { results[1] = Cleaner::remove(modules, Cleaner::Method::Delete); });
        results[0] = Cleaner::remove(modules, Cleaner::Method::Delete);
        other.join();

        EXPECT_FALSE(exists(modules));
        EXPECT_TRUE((results[0] == removed && results[1] == alreadyGone) ||
                    (results[0] == alreadyGone && results[1] == removed))
            << int(results[0].kind) << " " << results[0].message << " / " << int(results[1].kind)
            << " " << results[1].message;
    }
}

#include "core/Cleaner.h"

#include "support/Fixture.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <thread>

using namespace tidbin;
using test::exists;
using test::TempDir;
using Kind = Cleaner::Failure::Kind;

#if defined(__SANITIZE_THREAD__)
// GLib is not built for ThreadSanitizer and its locks are bare futexes, which the sanitizer
// cannot see; its own hand-offs (GSlice's magazines, for one) would read as races.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libglib-2.0.so\nrace:libgobject-2.0.so\nrace:libgio-2.0.so\n";
}
#endif

namespace {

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

// A tmpfs mounted for the life of the object; only root can have one.
class Tmpfs {
public:
    explicit Tmpfs(const std::string& at)
        : at_(at) {
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=8m") == 0;
    }
    ~Tmpfs() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    bool makeReadOnly() const {
        return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=8m") == 0;
    }

private:
    std::string at_;
    bool mounted_ = false;
};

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

    const std::vector<std::pair<std::string, Kind>> cases{
        {dir / "app/src", Kind::NotNodeModules},
        {dir / "app", Kind::NotNodeModules},
        {dir / "case/Node_Modules", Kind::NotNodeModules},
        {dir / "app/node_modules/..", Kind::NotNodeModules},
        {dir / "app/node_modules/pkg", Kind::NotNodeModules},
        {dir / "missing/src", Kind::NotNodeModules}, // the name is tested before existence
        {"/node_modules", Kind::NotNodeModules},
        {"//node_modules/", Kind::NotNodeModules},
        {"/tmp/../node_modules", Kind::NotNodeModules},
        {"app/node_modules", Kind::NotNodeModules}, // relative
        {"", Kind::NotNodeModules},
        {dir / "missing/node_modules", Kind::NotFound},
        {dir / "app/src/node_modules", Kind::NotFound},
        {dir / "file/node_modules", Kind::NotNodeModules},
        {dir / "link/node_modules", Kind::NotNodeModules},
        {dir / "app/linked/node_modules", Kind::NotFound},
    };

    // Relative paths would otherwise resolve against this working directory.
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);

    const std::set<std::string> before = snapshot(dir.path());
    for (auto method : methods) {
        for (const auto& [path, kind] : cases) {
            auto failure = Cleaner::remove(path, method);
            ASSERT_TRUE(failure) << path;
            EXPECT_EQ(*failure, (Cleaner::Failure{kind, {}})) << path;
        }
    }
    EXPECT_EQ(snapshot(dir.path()), before);
    ASSERT_EQ(::chdir(previous), 0);
}

TEST(CleanerTest, RemovesEveryWrittenFormOfTheFolder) {
    const std::vector<std::string> forms{
        "app/node_modules",   "app/node_modules/",       "app//node_modules",
        "app/./node_modules", "app/node_modules/sub/..", "app/../app/node_modules",
    };
    for (auto method : methods) {
        for (const auto& form : forms) {
            TempDir dir;
            std::string modules = dir.mkdirs("app/node_modules");
            dir.file("app/node_modules/sub/x.js", 100);
            dir.file("app/package.json");

            EXPECT_EQ(Cleaner::remove(dir / form, method), std::nullopt) << form;
            EXPECT_FALSE(exists(modules)) << form;
            EXPECT_TRUE(exists(dir / "app/package.json")) << form;
        }
    }
}

TEST(CleanerTest, ExpandsTheHomeTilde) {
    std::string modules = trashHome->dir->mkdirs("code/app/node_modules");
    EXPECT_EQ(Cleaner::remove("~/code/app/node_modules", Cleaner::Method::Delete), std::nullopt);
    EXPECT_FALSE(exists(modules));
    EXPECT_TRUE(exists(*trashHome->dir / "code/app"));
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

    EXPECT_EQ(Cleaner::remove(modules, Cleaner::Method::Delete), std::nullopt);
    EXPECT_FALSE(exists(modules));
    EXPECT_TRUE(exists(dir / "app"));
    EXPECT_EQ(snapshot(dir / "outside"), outsideBefore);
    EXPECT_TRUE(exists(dir / "outside/lib/keep.js"));
}

TEST(CleanerTest, FolderTheUserMayNotRemoveFailsWithTheSystemsMessage) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may remove anything";
    TempDir dir;
    std::string modules = dir.mkdirs("app/node_modules");
    dir.file("app/node_modules/pkg/index.js", 10);
    ::chmod((dir / "app/node_modules/pkg").c_str(), 0555);

    auto failure = Cleaner::remove(modules, Cleaner::Method::Delete);
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, (Cleaner::Failure{Kind::Failed, std::strerror(EACCES)}));
    EXPECT_TRUE(exists(dir / "app/node_modules/pkg/index.js"));
}

TEST(CleanerTest, ReadOnlyMountFailsWithTheSystemsMessage) {
    TempDir dir;
    dir.mkdirs("mnt");
    Tmpfs mount(dir / "mnt");
    if (!mount.mounted()) GTEST_SKIP() << "needs root and a tmpfs of its own";
    std::string modules = dir.mkdirs("mnt/app/node_modules");
    dir.file("mnt/app/node_modules/pkg/index.js", 10);
    ASSERT_TRUE(mount.makeReadOnly());

    auto failure = Cleaner::remove(modules, Cleaner::Method::Delete);
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, (Cleaner::Failure{Kind::Failed, std::strerror(EROFS)}));

    // GIO refuses a Trash on a tmpfs and on a read-only mount, and says so.
    failure = Cleaner::remove(modules, Cleaner::Method::Trash);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, Kind::Failed);
    EXPECT_FALSE(failure->message.empty());
    EXPECT_TRUE(exists(dir / "mnt/app/node_modules/pkg/index.js"));
}

TEST(CleanerTest, TrashOnTheHomeMountIsRestorable) {
    const std::string files = trashFolder() + "/files";
    const std::string info = trashFolder() + "/info";
    for (const std::string project : {"plain", "my app", "bytes \xff\xfe"}) {
        std::string modules = trashHome->dir->mkdirs("trash/" + project + "/node_modules");
        trashHome->dir->file("trash/" + project + "/node_modules/pkg/index.js", 10);
        size_t trashedBefore = exists(files) ? snapshot(files).size() : 0;

        ASSERT_EQ(Cleaner::remove(modules, Cleaner::Method::Trash), std::nullopt) << project;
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

    std::vector<std::optional<Cleaner::Failure>> results(paths.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < paths.size(); ++i)
        threads.emplace_back([&, i] { results[i] = Cleaner::remove(paths[i], methods[i % 2]); });
    for (auto& thread : threads)
        thread.join();

    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(results[i], std::nullopt) << paths[i];
        EXPECT_FALSE(exists(paths[i]));
    }
    EXPECT_EQ(snapshot(info).size(), infoBefore + paths.size() / 2);
}

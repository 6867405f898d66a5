// The rule table on real folders: discovery of every kind, its proof (names, files beside
// and inside, git), nesting, fingerprints and dates, and guarded removal.

#include "core/Kinds.h"

#include "core/Activity.h"
#include "core/Cleaner.h"
#include "core/ProjectFinder.h"
#include "core/SizeCache.h"
#include "core/Walk.h"
#include "support/Fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace tidbin {
namespace {

using ProjectFinder::Found;
using test::TempDir;

const IsCancelled never = [] { return false; };

std::vector<Found> discover(const std::vector<std::string>& roots, const std::string& home,
                            const Kinds::Set& kinds = Kinds::Set::everything(),
                            ProjectFinder::Stats* stats = nullptr) {
    return ProjectFinder::folders(roots, home, kinds, never, stats);
}

std::vector<Found> discover(const TempDir& t, const Kinds::Set& kinds = Kinds::Set::everything()) {
    return discover({t / "code"}, t.path(), kinds);
}

std::vector<Found> sorted(std::vector<Found> found) {
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.path < b.path; });
    return found;
}

void write(const std::string& path, const std::string& text) {
    test::writeText(path, text);
}

std::string read(const std::string& path) {
    return test::readText(path);
}

const std::string cacheTag = std::string(Kinds::cacheTagSignature) + "\n# made by a tool\n";

// Runs a command quietly; true when it exits 0.
bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool git(const std::string& repository, const std::string& arguments) {
    return run("git -C '" + repository + "' -c user.name=t -c user.email=t@t " + arguments);
}

void makeRepository(const std::string& folder, const std::string& ignore) {
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(git(folder, "init -q"));
    write(folder + "/.gitignore", ignore);
}

// Every file and folder under `root` with its bytes, for "nothing else changed".
std::map<std::string, std::string> contents(const std::string& root) {
    std::map<std::string, std::string> items;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string path = entry.path().string();
        items[path] = entry.is_symlink()     ? "-> " + std::filesystem::read_symlink(path).string()
                      : entry.is_directory() ? "/"
                                             : read(path);
    }
    return items;
}

// A file name for `pattern`: "*.csproj" -> "app.csproj", "requirements*.txt" ->
// "requirements-dev.txt".
std::string instance(std::string_view pattern) {
    std::string name(pattern);
    if (size_t star = name.find('*'); star != std::string::npos)
        name.replace(star, 1, star == 0 ? "app" : "-dev");
    return name;
}

// Makes, under `project`, a folder that `match` recognises, and returns its path.
std::string makeFolder(const std::string& project, const KindMatch& match) {
    for (std::string_view file : match.besideAll) {
        if (file == "Assets" || file == "obj")
            std::filesystem::create_directories(project + "/" + std::string(file));
        else
            write(project + "/" + std::string(file), "x");
    }
    if (!match.besideAny.empty()) write(project + "/" + instance(match.besideAny.front()), "x");
    // A build tree's cache names its source folder.
    if (match.cmakeCache) write(project + "/CMakeLists.txt", "project(app)\n");
    const std::string folder =
        project + "/" + (match.names.empty() ? "out-debug" : std::string(match.names.front()));
    std::filesystem::create_directories(folder + "/payload/deep");
    write(folder + "/payload/deep/blob.bin", std::string(5000, 'b'));
    if (!match.insideAny.empty())
        write(folder + "/" + std::string(match.insideAny.front()),
              match.taggedCache  ? cacheTag
              : match.cmakeCache ? "CMAKE_HOME_DIRECTORY:INTERNAL=" + project + "\n"
                                 : "x");
    return folder;
}

TEST(Kinds, TableIsWellFormed) {
    std::set<std::string_view> ids;
    for (const FolderKind& kind : Kinds::all()) {
        EXPECT_TRUE(ids.insert(kind.id).second) << kind.id;
        EXPECT_FALSE(kind.name.empty()) << kind.id;
        ASSERT_FALSE(kind.matches.empty()) << kind.id;
        for (const KindMatch& match : kind.matches) {
            EXPECT_FALSE(match.command.empty()) << kind.id;
            // A folder of any name must be told by what it holds.
            EXPECT_FALSE(match.names.empty() && match.insideAny.empty()) << kind.id;
        }
        EXPECT_FALSE(Kinds::folderNames(kind).empty()) << kind.id;
    }
    EXPECT_EQ(Kinds::all().front().id, "node");
    EXPECT_FALSE(Kinds::all().front().provenByGit);
    EXPECT_EQ(Kinds::folderNames(*Kinds::find("rust")), "target");
    EXPECT_EQ(Kinds::folderNames(*Kinds::find("cmake")), "any folder holding CMakeCache.txt");
    EXPECT_EQ(Kinds::command("java", "target"), "mvn package");
    EXPECT_EQ(Kinds::command("java", ".gradle"), "gradle build");
    EXPECT_EQ(Kinds::command("nope", "target"), "");
}

TEST(Kinds, PatternsAndSets) {
    for (auto [pattern, name, fits] : std::vector<std::tuple<const char*, const char*, bool>>{
             {"*.csproj", "App.csproj", true},
             {"*.csproj", ".csproj", true},
             {"*.csproj", "App.csproj.user", false},
             {"requirements*.txt", "requirements.txt", true},
             {"requirements*.txt", "requirements-dev.txt", true},
             {"requirements*.txt", "requirements.in", false},
             {"Cargo.toml", "cargo.toml", false},
             {"*", "", true},
         })
        EXPECT_EQ(Kinds::matches(pattern, name), fits) << pattern << " " << name;

    const Kinds::Set set = Kinds::Set::of({"rust", "node", "bogus"});
    EXPECT_EQ(set.ids(), (std::vector<std::string>{"node", "rust"}));
    EXPECT_TRUE(set.beyondNode());
    EXPECT_FALSE(Kinds::Set::onlyNode().beyondNode());
    EXPECT_TRUE(Kinds::Set::of({}).empty());
    EXPECT_EQ(Kinds::Set::everything().ids().size(), Kinds::all().size());
}

// Each way of each kind: found under that kind alone and with every kind on (the table's
// order makes it the most specific), its fingerprint follows its stamps, and the remover
// takes exactly it and leaves every other file of the project as it was.
TEST(Kinds, EveryEntryIsFoundDatedAndRemoved) {
    for (const FolderKind& kind : Kinds::all()) {
        for (const KindMatch& match : kind.matches) {
            SCOPED_TRACE(std::string(kind.id) + " " +
                         std::string(match.names.empty() ? "(any)" : match.names.front()));
            TempDir t;
            const std::string project = t / "code/app";
            write(project + "/src/main.txt", "source");
            const std::string folder = makeFolder(project, match);
            const Found expected{folder, std::string(kind.id)};

            // .NET's bin needs an obj beside it, which is listed too.
            const auto at = [&](const std::vector<Found>& found) {
                std::optional<std::string> kindThere;
                for (const Found& item : found) {
                    if (item.path == folder)
                        kindThere = item.kind;
                    else
                        EXPECT_EQ(item.path, project + "/obj");
                }
                return kindThere;
            };
            EXPECT_EQ(at(discover(t, Kinds::Set::of({std::string(kind.id)}))), expected.kind);
            EXPECT_EQ(at(discover(t)), expected.kind);
            // Off, no other kind takes it.
            std::vector<std::string> others;
            for (const std::string& id : Kinds::Set::everything().ids())
                if (id != kind.id) others.push_back(id);
            EXPECT_EQ(at(discover(t, Kinds::Set::of(others))), std::nullopt);

            // The fingerprint: the folder's own time, then each stamp.
            const auto age = [&] {
                for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
                    TempDir::setModified(entry.path().string(), 1000);
                TempDir::setModified(folder, 1000);
            };
            age();
            const double before = Activity::fingerprint(folder, kind.id);
            EXPECT_GE(before, 1000);
            for (std::string_view stamp : match.stamps) {
                if (kind.id == "node") break; // node's markers: ActivityTest
                std::string made = folder + "/" + instance(stamp);
                if (stamp.find("python*") != std::string_view::npos)
                    made = folder + "/lib/python3.11/site-packages";
                std::filesystem::create_directories(std::filesystem::path(made).parent_path());
                if (!test::exists(made)) write(made, "x");
                age();
                TempDir::setModified(made, 5000);
                EXPECT_EQ(Activity::fingerprint(folder, kind.id), 5000) << stamp;
                age();
            }
            // A file deep inside that no stamp names changes nothing.
            TempDir::setModified(folder + "/payload/deep/blob.bin", 9000);
            EXPECT_LT(Activity::fingerprint(folder, kind.id), 9000);

            const auto before_ = contents(project);
            const std::optional<FolderIdentity> identity = FolderIdentity::of(folder);
            EXPECT_EQ(Cleaner::remove(folder, Cleaner::Method::Delete, identity, kind.id),
                      Cleaner::Outcome{});
            EXPECT_FALSE(test::exists(folder));
            auto expectedAfter = before_;
            std::erase_if(expectedAfter, [&](const auto& item) {
                return item.first == folder || item.first.starts_with(folder + "/");
            });
            EXPECT_EQ(contents(project), expectedAfter);
        }
    }
}

TEST(Kinds, NamesAreLookedUpBeforeHiddenFoldersAreCut) {
    TempDir t;
    write(t / "code/api/requirements.txt", "x");
    write(t / "code/api/.venv/pyvenv.cfg", "home = /usr/bin");
    write(t / "code/site/package.json", "{}");
    t.mkdirs("code/site/.next/cache");
    // A hidden folder that is no kind's is still cut: nothing below it is found.
    write(t / "code/.hidden/lib/Cargo.toml", "x");
    write(t / "code/.hidden/lib/target/CACHEDIR.TAG", cacheTag);
    // Level 16 is still tested by name; level 17 is never seen.
    std::string deep = "code";
    for (int level = 1; level < 16; ++level)
        deep += "/d";
    write(t / (deep + "/Cargo.toml"), "x");
    write(t / (deep + "/target/.rustc_info.json"), "{}");
    write(t / (deep + "/d/Cargo.toml"), "x");
    write(t / (deep + "/d/target/.rustc_info.json"), "{}");

    EXPECT_EQ(sorted(discover(t)), sorted({{t / "code/api/.venv", "python"},
                                           {t / "code/site/.next", "web"},
                                           {t / (deep + "/target"), "rust"}}));
}

TEST(Kinds, DeclaredCachesAnywhereButTheRootAndOnlyWithTheSignature) {
    TempDir t;
    write(t / "code/CACHEDIR.TAG", cacheTag); // the root itself
    write(t / "code/tool/.pytest_cache/CACHEDIR.TAG", cacheTag);
    write(t / "code/tool/downloads/CACHEDIR.TAG", cacheTag);
    write(t / "code/tool/downloads/inner/CACHEDIR.TAG", cacheTag); // inside a listed one
    write(t / "code/bad/lower/CACHEDIR.TAG", "signature: 8a477f597d28d172789f06886806bc55\n");
    write(t / "code/bad/short/CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc5");
    write(t / "code/bad/late/CACHEDIR.TAG", "\n" + cacheTag);
    t.mkdirs("code/bad/folder/CACHEDIR.TAG");
    t.mkdirs("elsewhere");
    write(t / "elsewhere/CACHEDIR.TAG", cacheTag);
    t.mkdirs("code/bad/link");
    t.symlink(t / "elsewhere/CACHEDIR.TAG", "code/bad/link/CACHEDIR.TAG");
    EXPECT_EQ(sorted(discover(t)), sorted({{t / "code/tool/.pytest_cache", "cache"},
                                           {t / "code/tool/downloads", "cache"}}));
}

// Each case is a folder that a kind's name or marker would take, but one of its guards
// turns away. Every kind is on; nothing at all may be listed.
TEST(Kinds, SafetyNothingListedWithoutProof) {
    TempDir t;
    // A target beside none of Cargo.toml and pom.xml (an sbt project, or nothing).
    write(t / "code/scala/build.sbt", "x");
    write(t / "code/scala/target/.rustc_info.json", "{}");
    write(t / "code/plain/target/streams/x", "x");
    // A Cargo.toml beside it, but nothing of cargo's inside.
    write(t / "code/crate/Cargo.toml", "x");
    write(t / "code/crate/target/notes.txt", "x");
    // build beside nothing.
    write(t / "code/docs/build/index.html", "x");
    // bin without obj.
    write(t / "code/tool/tool.csproj", "x");
    write(t / "code/tool/bin/Debug/tool.dll", "x");
    // vendor without composer.lock.
    write(t / "code/php/composer.json", "{}");
    write(t / "code/php/vendor/autoload.php", "x");
    // .venv and env without pyvenv.cfg.
    write(t / "code/py/requirements.txt", "x");
    write(t / "code/py/.venv/bin/python", "x");
    write(t / "code/py/env/settings.txt", "x");
    // deps without mix.lock.
    write(t / "code/ex/mix.exs", "x");
    write(t / "code/ex/deps/dep/mix.exs", "x");
    // Unity's Library without ProjectSettings/ProjectVersion.txt.
    t.mkdirs("code/game/Assets");
    t.mkdirs("code/game/Library/cache");
    // An in-source CMake build: the folder holds its own CMakeLists.txt.
    write(t / "code/lib/CMakeLists.txt", "x");
    write(t / "code/lib/sub/CMakeLists.txt", "x");
    write(t / "code/lib/sub/CMakeCache.txt", "x");
    // A target that is a repository of its own.
    write(t / "code/rs/Cargo.toml", "x");
    write(t / "code/rs/target/.rustc_info.json", "{}");
    t.mkdirs("code/rs/target/.git");
    // A name in another case.
    write(t / "code/rs2/Cargo.toml", "x");
    write(t / "code/rs2/Target/.rustc_info.json", "{}");
    // Files beside it that are folders or links count as there (lstat), but a link to the
    // folder itself is never followed.
    write(t / "code/ln/Cargo.toml", "x");
    write(t / "code/real-target/.rustc_info.json", "{}");
    t.symlink(t / "code/real-target", "code/ln/target");

    EXPECT_EQ(discover(t), std::vector<Found>{});
}

TEST(Kinds, SafetyGitDecidesInsideAWorkTree) {
    TempDir t;
    const std::string repo = t / "code/repo";
    makeRepository(repo, "/target/\nbuild/\n/app/.venv/\n");
    write(repo + "/Cargo.toml", "x");
    write(repo + "/target/CACHEDIR.TAG", cacheTag);
    write(repo + "/app/requirements.txt", "x");
    write(repo + "/app/.venv/pyvenv.cfg", "x");
    ASSERT_TRUE(git(repo, "add -A"));
    ASSERT_TRUE(git(repo, "commit -qm one"));
    // Not ignored: untracked is not enough.
    write(repo + "/other/Cargo.toml", "x");
    write(repo + "/other/target/.rustc_info.json", "{}");

    EXPECT_EQ(sorted(discover(t)),
              sorted({{repo + "/target", "rust"}, {repo + "/app/.venv", "python"}}));

    // One tracked file inside an ignored folder (added by force) keeps it.
    write(repo + "/target/keep.txt", "x");
    ASSERT_TRUE(git(repo, "add -f target/keep.txt"));
    EXPECT_EQ(discover(t), (std::vector<Found>{{repo + "/app/.venv", "python"}}));
    // node_modules keeps its rules: no git condition.
    t.mkdirs("code/repo/web/node_modules");
    EXPECT_EQ(sorted(discover(t)),
              sorted({{repo + "/app/.venv", "python"}, {repo + "/web/node_modules", "node"}}));

    // An index that cannot be read refuses everything in the repository.
    write(repo + "/.git/index", "not an index");
    EXPECT_EQ(discover(t), (std::vector<Found>{{repo + "/web/node_modules", "node"}}));
}

// Git answers beside the walk, which goes on meanwhile: a folder git refuses is walked
// afterwards as if no kind had matched it (a hidden one not at all), and everything is
// listed in the order the walk met it.
TEST(Kinds, AFolderGitRefusesIsWalkedAsAnyOther) {
    TempDir t;
    const std::string repo = t / "code/repo";
    makeRepository(repo, "target/\n.venv/\n");
    write(repo + "/a/Cargo.toml", "x");
    write(repo + "/a/target/CACHEDIR.TAG", cacheTag);
    // Not ignored, so refused: inside it, a node_modules and an ignored target of its own.
    write(repo + "/b/build.gradle", "x");
    write(repo + "/b/build/sub/package.json", "{}");
    t.mkdirs("code/repo/b/build/sub/node_modules/x");
    write(repo + "/b/build/tool/Cargo.toml", "x");
    write(repo + "/b/build/tool/target/CACHEDIR.TAG", cacheTag);
    write(repo + "/c/requirements.txt", "x");
    write(repo + "/c/.venv/pyvenv.cfg", "x");
    // Hidden and refused: never entered.
    write(repo + "/d/tox.ini", "x");
    t.mkdirs("code/repo/d/.tox/node_modules/x");
    write(repo + "/d/.cache/CACHEDIR.TAG", cacheTag);
    t.mkdirs("code/repo/d/.cache/node_modules/x");
    for (int i = 0; i < 8; ++i) {
        write(repo + "/e" + std::to_string(i) + "/Cargo.toml", "x");
        write(repo + "/e" + std::to_string(i) + "/target/CACHEDIR.TAG", cacheTag);
    }

    ProjectFinder::Stats stats;
    const std::vector<Found> found =
        discover({t / "code"}, t.path(), Kinds::Set::everything(), &stats);
    std::vector<Found> expected = {{repo + "/a/target", "rust"},
                                   {repo + "/b/build/sub/node_modules", "node"},
                                   {repo + "/b/build/tool/target", "rust"},
                                   {repo + "/c/.venv", "python"}};
    for (int i = 0; i < 8; ++i)
        expected.push_back({repo + "/e" + std::to_string(i) + "/target", "rust"});
    EXPECT_EQ(sorted(found), sorted(expected));
    EXPECT_EQ(stats.repositoriesOpened, 1u);

    // The walk's own order: each folder's place among every folder, in pre-order.
    std::map<std::string, size_t> place;
    Walk walk(t / "code", Walk::Mode::Discover);
    while (const Walk::Entry* entry = walk.next())
        if (entry->kind == Walk::Kind::Folder) place.emplace(walk.path(), place.size());
    for (size_t i = 1; i < found.size(); ++i)
        EXPECT_LT(place.at(found[i - 1].path), place.at(found[i].path))
            << found[i - 1].path << " before " << found[i].path;
}

TEST(Kinds, SafetyTheRootsRepositoryCountsAndIsOpenedOnce) {
    TempDir t;
    const std::string repo = t / "code";
    makeRepository(repo, "/ignored/\n*.keep/\n");
    for (const char* name : {"a", "b", "c"}) {
        write(repo + "/ignored/" + name + "/Cargo.toml", "x");
        write(repo + "/ignored/" + name + "/target/.rustc_info.json", "{}");
        write(repo + "/shown/" + name + "/Cargo.toml", "x");
        write(repo + "/shown/" + name + "/target/.rustc_info.json", "{}");
    }
    // The root lies inside the repository: its rules still apply.
    ProjectFinder::Stats stats;
    EXPECT_EQ(sorted(discover({repo + "/ignored"}, t.path(), Kinds::Set::everything(), &stats)),
              sorted({{repo + "/ignored/a/target", "rust"},
                      {repo + "/ignored/b/target", "rust"},
                      {repo + "/ignored/c/target", "rust"}}));
    EXPECT_EQ(stats.repositoriesOpened, 1u);
    EXPECT_EQ(discover({repo + "/shown"}, t.path()), std::vector<Found>{});

    // A repository inside another one answers for its own folders.
    const std::string inner = repo + "/shown/c";
    makeRepository(inner, "target/\n");
    EXPECT_EQ(discover({repo + "/shown"}, t.path(), Kinds::Set::everything(), &stats),
              (std::vector<Found>{{inner + "/target", "rust"}}));
    EXPECT_EQ(stats.repositoriesOpened, 2u);
}

TEST(Kinds, SafetyAMountPointIsNeverListed) {
    TempDir t;
    write(t / "code/app/Cargo.toml", "x");
    const std::string target = t.mkdirs("code/app/target");
    test::Mount mount(target);
    if (!mount.mounted()) GTEST_SKIP() << "needs root to mount";
    write(target + "/.rustc_info.json", "{}");
    EXPECT_EQ(discover(t), std::vector<Found>{});
    EXPECT_EQ(Cleaner::remove(target, Cleaner::Method::Delete, std::nullopt, "rust").kind,
              Cleaner::Outcome::Kind::Failed);
    EXPECT_TRUE(test::exists(target + "/.rustc_info.json"));
}

TEST(Kinds, NestingListsOnlyTheOuterFolder) {
    TempDir t;
    write(t / "code/py/requirements.txt", "x");
    write(t / "code/py/.venv/pyvenv.cfg", "x");
    t.mkdirs("code/py/.venv/lib/tool/node_modules");
    write(t / "code/web/node_modules/pkg/Cargo.toml", "x");
    write(t / "code/web/node_modules/pkg/target/.rustc_info.json", "{}");
    const std::vector<Found> outer{{t / "code/py/.venv", "python"},
                                   {t / "code/web/node_modules", "node"}};
    EXPECT_EQ(sorted(discover(t)), sorted(outer));
    // Roots that reach inside a listed folder add nothing from there.
    EXPECT_EQ(
        sorted(discover({t / "code", t / "code/py/.venv/lib", t / "code/web/node_modules/pkg"},
                        t.path())),
        sorted(outer));
}

TEST(Kinds, OnlyNodeIsTodaysDiscovery) {
    TempDir t;
    t.mkdirs("code/a/node_modules/x/node_modules");
    write(t / "code/a/Cargo.toml", "x");
    t.mkdirs("code/a/target/inner/node_modules");
    write(t / "code/a/target/.rustc_info.json", "{}");
    t.mkdirs("code/a/.venv/node_modules");
    const std::vector<std::string> roots{t / "code", t / "code/a/node_modules/x"};
    std::vector<std::string> paths;
    for (const Found& found : discover(roots, t.path(), Kinds::Set::onlyNode()))
        paths.push_back(found.path);
    EXPECT_EQ(paths, ProjectFinder::modulesFolders(roots, t.path(), never));
    EXPECT_EQ(
        std::set<std::string>(paths.begin(), paths.end()),
        (std::set<std::string>{t / "code/a/node_modules", t / "code/a/target/inner/node_modules",
                               t / "code/a/node_modules/x/node_modules"}));
    // Without node, node_modules is still never entered, and never listed.
    EXPECT_EQ(discover(roots, t.path(), Kinds::Set::of({"rust"})),
              (std::vector<Found>{{t / "code/a/target", "rust"}}));
}

TEST(Kinds, ProjectsAreDatedWithAllTheirListedFolders) {
    TempDir t;
    const std::string project = t / "code/app";
    write(project + "/Cargo.toml", "x");
    write(project + "/package.json", "{}");
    write(project + "/target/.rustc_info.json", "{}");
    t.mkdirs("code/app/target/debug/deps");
    t.mkdirs("code/app/node_modules/pkg");
    t.mkdirs("code/app/.next");
    for (const char* path :
         {"", "/Cargo.toml", "/package.json", "/target/.rustc_info.json", "/target/debug",
          "/target/debug/deps", "/target", "/node_modules", "/node_modules/pkg", "/.next"})
        TempDir::setModified(project + path, 1000);
    // A rebuild rewrote a stamp of target: the project counts as used then.
    TempDir::setModified(project + "/target/debug", 4000);
    // Deep inside, nothing counts.
    TempDir::setModified(project + "/target/debug/deps", 8000);

    const std::vector<Found> found = discover(t);
    ASSERT_EQ(found.size(), 3u);
    const std::vector<Project> projects = ProjectFinder::projects(found, t.path());
    ASSERT_EQ(projects.size(), 3u);
    for (size_t i = 0; i < projects.size(); ++i) {
        EXPECT_EQ(projects[i].folderPath, found[i].path);
        EXPECT_EQ(projects[i].kind, found[i].kind);
        EXPECT_EQ(projects[i].name, "app");
        EXPECT_EQ(projects[i].lastUsed, Date::fromUnix(4000));
        EXPECT_EQ(projects[i].identity, FolderIdentity::of(found[i].path));
    }
}

TEST(Kinds, RemovalProvesTheKindAgainOnTheDisk) {
    TempDir t;
    const std::string project = t / "code/app";
    write(project + "/Cargo.toml", "x");
    write(project + "/target/.rustc_info.json", "{}");
    const std::string target = project + "/target";
    const auto refused = [](const char* kind) {
        return Cleaner::Outcome{Cleaner::Outcome::Kind::Failed,
                                "Not a folder of " + std::string(Kinds::find(kind)->name) + "."};
    };
    const auto remove = [&](const std::string& path, const char* kind) {
        return Cleaner::remove(path, Cleaner::Method::Delete, std::nullopt, kind);
    };
    // The name must be the kind's, the kind known.
    EXPECT_EQ(remove(target, "python"), refused("python"));
    EXPECT_EQ(remove(target, "bogus"),
              (Cleaner::Outcome{Cleaner::Outcome::Kind::Failed,
                                std::string(Cleaner::notNodeModulesMessage)}));
    EXPECT_EQ(remove(project, "cmake"), refused("cmake"));
    // Its Cargo.toml went since it was listed: it is no longer proven.
    std::filesystem::remove(project + "/Cargo.toml");
    EXPECT_EQ(remove(target, "rust"), refused("rust"));
    write(project + "/Cargo.toml", "x");
    // Git now tracks a file inside it.
    makeRepository(project, "target/\n");
    ASSERT_TRUE(git(project, "add -f target/.rustc_info.json"));
    EXPECT_EQ(remove(target, "rust"), refused("rust"));
    EXPECT_TRUE(test::exists(target + "/.rustc_info.json"));
    ASSERT_TRUE(git(project, "rm -q --cached target/.rustc_info.json"));
    EXPECT_EQ(remove(target, "rust"), Cleaner::Outcome{});
    EXPECT_FALSE(test::exists(target));
    EXPECT_TRUE(test::exists(project + "/Cargo.toml"));
}

TEST(Kinds, SizeCacheAndProjectCarryTheKind) {
    SizeCache cache;
    cache.store(5, "/p/target", 1.5, Date{10}, "rust");
    cache.store(7, "/p/node_modules", 1.5, Date{10});
    EXPECT_EQ(cache.size("/p/target", 1.5, Date{11}, "rust"), 5);
    EXPECT_EQ(cache.size("/p/target", 1.5, Date{11}, "java"), std::nullopt);
    EXPECT_EQ(cache.size("/p/target", 1.5, Date{11}), std::nullopt);
    EXPECT_EQ(cache.size("/p/node_modules", 1.5, Date{11}), 7);
    const Json json = cache.toJson();
    EXPECT_EQ(json["entries"]["/p/target"]["kind"], "rust");
    EXPECT_FALSE(json["entries"]["/p/node_modules"].contains("kind"));
    EXPECT_EQ(SizeCache::fromJson(Json::parse(json.dump())), cache);
    EXPECT_THROW(SizeCache::fromJson(Json::parse(
                     R"({"entries":{"/a":{"fingerprint":1,"size":2,"measured":3,"kind":4}}})")),
                 DecodeError);

    Project project{"/p/target", "p", Date{1}, 9};
    project.kind = "rust";
    EXPECT_EQ(project.toJson()["kind"], "rust");
    EXPECT_EQ(Project::fromJson(Json::parse(project.toJson().dump())), project);
    EXPECT_EQ(project.folderName(), "target");
    const Project modules = Project::fromJson(
        Json::parse(R"({"modulesPath":"/p/node_modules","name":"p","lastUsed":1})"));
    EXPECT_EQ(modules.kind, "node");
    EXPECT_FALSE(modules.toJson().contains("kind"));
}

// The real tools, where they are installed: what they make is found, and a rebuild changes
// the fingerprint.
TEST(Kinds, RealToolsPythonVenv) {
    if (!run("python3 -c 'import venv, ensurepip'")) GTEST_SKIP() << "python3 venv not installed";
    TempDir t;
    const std::string project = t / "code/api";
    write(project + "/pyproject.toml", "[project]\nname = 'api'\n");
    ASSERT_TRUE(run("python3 -m venv --without-pip '" + project + "/.venv'"));
    EXPECT_EQ(discover(t), (std::vector<Found>{{project + "/.venv", "python"}}));
    const double first = Activity::fingerprint(project + "/.venv", "python");
    ASSERT_TRUE(run("python3 -m venv --clear --without-pip '" + project + "/.venv'"));
    EXPECT_GT(Activity::fingerprint(project + "/.venv", "python"), first);
}

TEST(Kinds, RealToolsCMake) {
    if (!run("cmake --version")) GTEST_SKIP() << "cmake not installed";
    TempDir t;
    const std::string project = t / "code/lib";
    write(project + "/CMakeLists.txt", "cmake_minimum_required(VERSION 3.20)\nproject(lib NONE)\n");
    ASSERT_TRUE(run("cmake -S '" + project + "' -B '" + project + "/build-release'"));
    EXPECT_EQ(discover(t), (std::vector<Found>{{project + "/build-release", "cmake"}}));
    const double first = Activity::fingerprint(project + "/build-release", "cmake");
    ASSERT_TRUE(run("cmake -S '" + project + "' -B '" + project + "/build-release'"));
    EXPECT_GT(Activity::fingerprint(project + "/build-release", "cmake"), first);
}

// A build tree is proven by its cache, which names the source folder: a folder of sources
// where `cmake ..` was run by mistake is not one, wherever its CMakeLists.txt is.
TEST(Kinds, RealToolsCMakeBuildTreesAndSourceFolders) {
    if (!run("cmake --version")) GTEST_SKIP() << "cmake not installed";
    TempDir t;
    const std::string project = t / "code/engine";
    write(project + "/CMakeLists.txt",
          "cmake_minimum_required(VERSION 3.20)\nproject(engine NONE)\n"
          "configure_file(config.h.in config.h)\n");
    write(project + "/config.h.in", "#define ENGINE 1\n");
    write(project + "/src/main.c", "int main(void) { return 0; }\n");
    write(project + "/src/engine.c", "int engine;\n");
    write(project + "/include/engine.h", "int engine;\n");
    const auto configure = [&](const std::string& build) {
        return run("cmake -S '" + project + "' -B '" + build + "'");
    };
    // `cd src && cmake ..`, and the same in a folder of headers only.
    ASSERT_TRUE(configure(project + "/src"));
    ASSERT_TRUE(configure(project + "/include"));
    // A build folder nested where nothing stands beside it, with a configured header.
    ASSERT_TRUE(configure(project + "/out/debug"));
    // A cache that names the folder itself, a folder without CMakeLists.txt, or nothing.
    write(t / "code/self/CMakeCache.txt",
          "CMAKE_HOME_DIRECTORY:INTERNAL=" + (t / "code/self") + "\n");
    t.mkdirs("code/nolists/build");
    write(t / "code/nolists/build/CMakeCache.txt",
          "CMAKE_HOME_DIRECTORY:INTERNAL=" + (t / "code/nolists") + "\n");
    write(t / "code/relative/CMakeLists.txt", "x");
    write(t / "code/relative/build/CMakeCache.txt", "CMAKE_HOME_DIRECTORY:INTERNAL=..\n");
    // A source folder inside the build folder.
    write(t / "code/outer/build/CMakeCache.txt",
          "CMAKE_HOME_DIRECTORY:INTERNAL=" + (t / "code/outer/build/inner") + "\n");
    write(t / "code/outer/build/inner/CMakeLists.txt", "x");

    EXPECT_EQ(discover(t), (std::vector<Found>{{project + "/out/debug", "cmake"}}));
    for (const char* folder : {"src", "include"}) {
        const std::string path = project + "/" + folder;
        EXPECT_EQ(Cleaner::remove(path, Cleaner::Method::Delete, std::nullopt, "cmake").kind,
                  Cleaner::Outcome::Kind::Failed)
            << folder;
    }
    EXPECT_TRUE(test::exists(project + "/src/main.c"));
    EXPECT_TRUE(test::exists(project + "/src/engine.c"));
    EXPECT_TRUE(test::exists(project + "/include/engine.h"));
    EXPECT_EQ(
        Cleaner::remove(project + "/out/debug", Cleaner::Method::Delete, std::nullopt, "cmake")
            .kind,
        Cleaner::Outcome::Kind::Removed);
}

// A folder a kind's rule names but discovery does not list says which part of the proof
// failed; a folder no rule names says nothing.
TEST(Kinds, RefusedFoldersSayWhy) {
    TempDir t;
    write(t / "code/rs/target/.rustc_info.json", "{}");
    write(t / "code/php/composer.json", "{}");
    write(t / "code/php/vendor/autoload.php", "x");
    write(t / "code/crate/Cargo.toml", "x");
    write(t / "code/crate/target/Cargo.toml", "x");
    write(t / "code/crate/target/.rustc_info.json", "{}");
    write(t / "code/app/CMakeLists.txt", "x");
    write(t / "code/app/src/CMakeCache.txt",
          "CMAKE_HOME_DIRECTORY:INTERNAL=" + (t / "code/app") + "\n");
    write(t / "code/app/src/main.c", "int main;\n");
    write(t / "code/plain/notes/readme.txt", "x");
    ProjectFinder::Stats stats;
    EXPECT_EQ(discover({t / "code"}, t.path(), Kinds::Set::everything(), &stats),
              std::vector<Found>{});
    std::map<std::string, std::string> why;
    for (const ProjectFinder::Refused& refused : stats.refused)
        why[refused.path.substr((t / "code/").size()) + " " + refused.kind] = refused.reason;
    EXPECT_EQ(why, (std::map<std::string, std::string>{
                       {"rs/target rust", "no Cargo.toml beside it"},
                       {"php/vendor php", "no composer.lock beside it"},
                       {"crate/target rust", "it holds Cargo.toml itself: a project, not its output"},
                       {"app/src cmake", "its CMakeCache.txt names no source folder elsewhere "
                                         "holding CMakeLists.txt, or it holds files a build does "
                                         "not make"},
                   }));
}

TEST(Kinds, RealToolsCargo) {
    if (!run("cargo --version")) GTEST_SKIP() << "cargo not installed";
    TempDir t;
    const std::string project = t / "code/crate";
    write(project + "/Cargo.toml",
          "[package]\nname = \"crate\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
    write(project + "/src/main.rs", "fn main() {}\n");
    const std::string build =
        "cargo build --offline --quiet --manifest-path '" + project + "/Cargo.toml'";
    if (!run(build)) GTEST_SKIP() << "cargo cannot build offline here";
    EXPECT_EQ(discover(t), (std::vector<Found>{{project + "/target", "rust"}}));
    const double first = Activity::fingerprint(project + "/target", "rust");
    write(project + "/src/main.rs", "fn main() { println!(\"changed\"); }\n");
    ASSERT_TRUE(run(build));
    EXPECT_GT(Activity::fingerprint(project + "/target", "rust"), first);
}

} // namespace
} // namespace tidbin

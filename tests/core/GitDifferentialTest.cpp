// Git itself as the oracle of the git proof. Repositories are generated at random (ignore rules
// with negations, "**", classes, trailing spaces and escapes; nested .gitignore files,
// info/exclude, core.excludesFile; files tracked under ignored folders; nested repositories,
// submodules live and deinitialised, work trees; index versions 2 to 4, split and sparse
// indexes), discovery runs over all of them at once, and every folder it lists is put to git:
// `git check-ignore` must call it ignored, `git ls-files` must show nothing under it, and no
// repository may lie inside it. A disagreement that way is a fault. The folders refused that
// git would have allowed are only missed folders: counted and printed.
//
// TIDBIN_GIT_DIFFERENTIAL_REPOS sets how many repositories (200 by default; the long job runs
// thousands), TIDBIN_GIT_DIFFERENTIAL_SEED the first seed (each repository has its own, so a
// fault names the one to make again), TIDBIN_GIT_DIFFERENTIAL_MISSED=1 asks git about the
// refused folders too, and TIDBIN_GIT_DIFFERENTIAL_KEEP=DIR keeps the repositories there.

#include "core/Paths.h"
#include "core/ProjectFinder.h"
#include "support/Fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace tidbin {
namespace {

using test::runQuietly;
using test::shellQuoted;
using test::TempDir;

bool git(const std::string& folder, const std::string& arguments) {
    return runQuietly("git -C " + shellQuoted(folder) +
                      " -c user.name=t -c user.email=t@t -c protocol.file.allow=always " +
                      arguments);
}

// Whether the command printed anything (its standard output).
bool prints(const std::string& command) {
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return true;
    char c;
    const bool any = std::fread(&c, 1, 1, pipe) == 1;
    ::pclose(pipe);
    return any;
}

size_t fromEnvironment(const char* name, size_t fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

// One repository's random making.
class Maker {
public:
    Maker(uint64_t seed, const std::string& upstream)
        : random_(seed)
        , upstream_(upstream) {}

    void make(const std::string& repo) {
        std::filesystem::create_directories(repo);
        git(repo, "init -q -b main");
        std::vector<std::string> projects;
        const size_t count = 2 + below(4);
        for (size_t i = 0; i < count; ++i) {
            const std::string project = pick(kParents);
            projects.push_back(project);
            makeProject(repo, project);
        }
        write(repo + "/.gitignore", rules(2 + below(6)));
        if (chance(40)) write(repo + "/" + pick(projects) + "/.gitignore", rules(1 + below(3)));
        if (chance(30)) write(repo + "/.git/info/exclude", rules(1 + below(3)));
        if (chance(20)) {
            const std::string excludes = repo + ".excludes";
            write(excludes, rules(1 + below(3)));
            git(repo, "config core.excludesFile " + shellQuoted(excludes));
        }
        // A repository of its own inside (added by the outer one as a gitlink, or not).
        if (chance(20)) {
            const std::string inner = repo + "/inner";
            std::filesystem::create_directories(inner);
            git(inner, "init -q");
            makeProject(inner, "");
            write(inner + "/.gitignore", rules(1 + below(3)));
            git(inner, "add -A");
            git(inner, "commit -qm inner");
        }
        git(repo, "add -A");
        // Files tracked under folders that are (or may be) ignored.
        if (chance(35)) {
            const std::string keep = pick(projects) + "/" + pick(kCandidates) + "/keep.txt";
            write(repo + "/" + keep, "tracked");
            git(repo, "add -f " + shellQuoted(keep));
        }
        git(repo, "commit -q --allow-empty -m one");
        if (chance(15)) {
            git(repo, "submodule add -q " + shellQuoted(upstream_) + " sm");
            git(repo, "commit -qm sm");
            if (chance(50)) git(repo, "submodule deinit -q -f sm");
            makeProject(repo, "sm/app");
        }
        if (chance(10)) {
            const std::string worktree = repo + "-wt";
            git(repo, "worktree add -q " + shellQuoted(worktree));
            makeProject(worktree, pick(projects));
        }
        switch (below(10)) {
        case 0:
            git(repo, "update-index --index-version 3");
            break;
        case 1:
        case 2:
            git(repo, "update-index --index-version 4");
            break;
        case 3:
            git(repo, "update-index --split-index");
            break;
        case 4: {
            git(repo, "sparse-checkout init --cone --sparse-index");
            git(repo, "sparse-checkout set " + shellQuoted(pick(kParents)));
            // Folders outside the cone, made again by hand.
            makeProject(repo, pick(projects));
            break;
        }
        default:
            break;
        }
    }

private:
    static constexpr const char* kParents[] = {"a",   "b",     "a/b",           "c/d/e",
                                               "a b", "x/sub", "deep/er/still", "t"};
    static constexpr const char* kCandidates[] = {"target", "build", "vendor", ".venv"};

    size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
    bool chance(int percent) { return below(100) < size_t(percent); }
    template <size_t N> std::string pick(const char* const (&items)[N]) { return items[below(N)]; }
    std::string pick(const std::vector<std::string>& items) { return items[below(items.size())]; }

    static void write(const std::string& path, const std::string& text) {
        test::writeText(path, text);
    }

    // A project of every kind the proof covers, in `folder` below `root`: each build folder
    // with what makes it one.
    void makeProject(const std::string& root, const std::string& folder) {
        const std::string at = folder.empty() ? root : root + "/" + folder;
        write(at + "/Cargo.toml", "x");
        write(at + "/target/CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n");
        if (chance(50)) write(at + "/target/debug/out", "x");
        if (chance(40)) {
            write(at + "/pubspec.yaml", "x");
            write(at + "/build/out.txt", "x");
        }
        if (chance(30)) {
            write(at + "/composer.json", "{}");
            write(at + "/composer.lock", "{}");
            write(at + "/vendor/autoload.php", "x");
        }
        if (chance(30)) {
            write(at + "/requirements.txt", "x");
            write(at + "/.venv/pyvenv.cfg", "x");
        }
    }

    // `count` lines of ignore rules.
    std::string rules(size_t count) {
        static constexpr const char* shapes[] = {
            "NAME",      "NAME/",  "/NAME/",  "**/NAME",   "**/NAME/", "P/NAME",        "P/**/NAME",
            "*/NAME/",   "!NAME/", "!P/NAME", "!/P/NAME/", "NAME  ",   "NAME\\ ",       "N*ME/",
            "[tbv]*/",   "N?ME",   "P/",      "!P/",       "\\!NAME",  "#NAME",         "P/**",
            "!**/NAME/", "*",      "!*/",     "NAME/**",   "NAME/*",   "!NAME/keep.txt"};
        std::string text;
        for (size_t i = 0; i < count; ++i) {
            std::string line = pick(shapes);
            const std::string name = pick(kCandidates);
            for (size_t at; (at = line.find("NAME")) != std::string::npos;)
                line.replace(at, 4, name);
            for (size_t at; (at = line.find("N*ME")) != std::string::npos;)
                line.replace(at, 4, name.substr(0, 1) + "*" + name.substr(name.size() - 1));
            for (size_t at; (at = line.find("N?ME")) != std::string::npos;)
                line.replace(at, 4, "?" + name.substr(1));
            for (size_t at; (at = line.find('P')) != std::string::npos;)
                line.replace(at, 1, pick(kParents));
            text += line + "\n";
        }
        return text;
    }

    std::mt19937_64 random_;
    const std::string& upstream_;
};

// Whether git would let the folder go: ignored, nothing under it tracked, no repository inside.
// Asked from the folder's parent, so git finds the repository (nested, submodule, work tree)
// as it would for the user.
bool gitAllows(const std::string& folder) {
    const std::string parent = Paths::deletingLastComponent(folder);
    const std::string name = Paths::lastComponent(folder);
    // Outside every work tree git has no say (but a repository inside still counts).
    if (runQuietly("git -C " + shellQuoted(parent) + " rev-parse --is-inside-work-tree")) {
        // Without a trailing "/": git looks at the disk to know a folder (with one,
        // "target/*" would match "target/" itself).
        if (!runQuietly("git -C " + shellQuoted(parent) + " check-ignore -q -- " +
                        shellQuoted(name)))
            return false;
        if (prints("git -C " + shellQuoted(parent) + " ls-files -- " + shellQuoted(name)))
            return false;
    }
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error) return false;
        if (it->path().filename() == ".git") return false;
    }
    return !error;
}

TEST(GitDifferential, EveryListedFolderIsOneGitWouldLetGo) {
    const size_t repositories = fromEnvironment("TIDBIN_GIT_DIFFERENTIAL_REPOS", 200);
    const uint64_t firstSeed = fromEnvironment("TIDBIN_GIT_DIFFERENTIAL_SEED", 1);
    TempDir t("tidbin-git-differential");
    // TIDBIN_GIT_DIFFERENTIAL_KEEP copies the repositories there, to look at a fault.
    const char* keep = std::getenv("TIDBIN_GIT_DIFFERENTIAL_KEEP");
    const std::string upstream = t / "upstream";
    std::filesystem::create_directories(upstream);
    ASSERT_TRUE(git(upstream, "init -q -b main"));
    test::writeText(upstream + "/.gitignore", "target/\n");
    test::writeText(upstream + "/app/Cargo.toml", "x");
    test::writeText(upstream + "/app/src/main.rs", "x");
    ASSERT_TRUE(git(upstream, "add -A"));
    ASSERT_TRUE(git(upstream, "commit -qm upstream"));

    // Each repository has a folder of its own below the scan's root, named after its seed.
    const std::string root = t / "scan";
    for (size_t i = 0; i < repositories; ++i) {
        Maker(firstSeed + i, upstream).make(root + "/r" + std::to_string(firstSeed + i));
    }

    ProjectFinder::Stats stats;
    const std::vector<ProjectFinder::Found> found = ProjectFinder::folders(
        {root}, t.path(), Kinds::Set::everything(), [] { return false; }, &stats);
    size_t listed = 0, faults = 0, missed = 0;
    for (const ProjectFinder::Found& each : found) {
        if (each.kind == Kinds::node) continue;
        ++listed;
        if (gitAllows(each.path)) continue;
        ++faults;
        ADD_FAILURE() << "listed, but git would not let it go: " << each.path;
    }
    // Asking git about every refused folder too takes long: the long job does.
    const bool countMissed = fromEnvironment("TIDBIN_GIT_DIFFERENTIAL_MISSED", 0) != 0;
    for (const ProjectFinder::Refused& each : stats.refused)
        if (countMissed && gitAllows(each.path)) {
            ++missed;
            std::printf("missed: %s (%s)\n", each.path.c_str(), each.reason.c_str());
        }
    std::printf("%zu repositories (seeds %llu to %llu): %zu folders listed, %zu refused; %zu "
                "listed that git would keep, %zu refused that git would let go%s\n",
                repositories, static_cast<unsigned long long>(firstSeed),
                static_cast<unsigned long long>(firstSeed + repositories - 1), listed,
                stats.refused.size(), faults, missed, countMissed ? "" : " (not asked)");
    if (keep && *keep) runQuietly("cp -a " + shellQuoted(t.path()) + " " + shellQuoted(keep));
    if (repositories >= 20) {
        EXPECT_GT(listed, repositories / 4) << "the generator hardly makes folders git ignores";
    }
}

} // namespace
} // namespace tidbin

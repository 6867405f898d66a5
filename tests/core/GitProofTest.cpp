// Git's word on a folder, against real repositories and git itself: files git would block on
// or refuses to read, repositories inside a folder, sparse indexes, submodules and a missing
// index. Each case lists a folder only where git agrees nothing of the user's is inside.

#include "core/GitProof.h"

#include "core/Cleaner.h"
#include "core/Paths.h"
#include "core/ProjectFinder.h"
#include "support/Fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tidbin {
namespace {

using ProjectFinder::Found;
using test::TempDir;

const IsCancelled never = [] { return false; };

void write(const std::string& path, const std::string& text) {
    test::writeText(path, text);
}

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool git(const std::string& repository, const std::string& arguments) {
    return run("git -C '" + repository + "' -c user.name=t -c user.email=t@t " + arguments);
}

// An empty repository at `repo` (branch main), with `ignore` as its .gitignore when given.
void initRepository(const std::string& repo, const std::string& ignore) {
    std::filesystem::create_directories(repo);
    EXPECT_TRUE(git(repo, "init -q -b main"));
    if (!ignore.empty()) write(repo + "/.gitignore", ignore);
}

// A repository at `repo` (branch main) holding a Rust project app/, committed with `ignore`
// as its .gitignore when given, and the project's build folder app/target, whose path it
// returns.
std::string makeRepository(const std::string& repo, const std::string& ignore) {
    initRepository(repo, ignore);
    write(repo + "/app/Cargo.toml", "x");
    EXPECT_TRUE(git(repo, "add -A"));
    EXPECT_TRUE(git(repo, "commit -qm one"));
    write(repo + "/app/target/CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n");
    return repo + "/app/target";
}

struct Discovered {
    std::vector<Found> found;
    std::vector<ProjectFinder::Refused> refused;
};

Discovered discover(const std::string& root, const std::string& home) {
    ProjectFinder::Stats stats;
    Discovered result;
    result.found = ProjectFinder::folders({root}, home, Kinds::Set::everything(), never, &stats);
    result.refused = std::move(stats.refused);
    return result;
}

std::string reasonFor(const Discovered& discovered, const std::string& path) {
    for (const ProjectFinder::Refused& each : discovered.refused)
        if (each.path == path) return each.reason;
    return "(not refused)";
}

// Runs `work` on a thread of its own and waits up to a minute for it. Should it hang (a FIFO
// opened blocking), each FIFO in `fifos` is opened for writing and closed, which lets a
// reader blocked on it go on, and the test fails.
template <typename Result>
Result watched(std::function<Result()> work, const std::vector<std::string>& fifos) {
    auto future = std::async(std::launch::async, std::move(work));
    if (future.wait_for(std::chrono::minutes(1)) == std::future_status::timeout) {
        ADD_FAILURE() << "blocked on a FIFO";
        while (future.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout)
            for (const std::string& fifo : fifos)
                if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
                    ::close(fd);
    }
    return future.get();
}

// That discovery refused `folder` with a reason that says `word`, and that the remover
// refuses it as a folder of `kind` too.
void expectRefused(const Discovered& discovered, const std::string& folder, const char* kind,
                   std::string_view word) {
    const std::string reason = reasonFor(discovered, folder);
    EXPECT_NE(reason.find(word), std::string::npos) << folder << ": " << reason;
    EXPECT_EQ(Cleaner::remove(folder, Cleaner::Method::Delete, std::nullopt, kind).kind,
              Cleaner::Outcome::Kind::Failed)
        << folder;
}

bool gitIgnores(const std::string& repo, const std::string& relative) {
    return git(repo, "check-ignore -q '" + relative + "'");
}

} // namespace

// A FIFO (or a folder) where git keeps a file it reads: nothing libgit2 would open blocking
// is handed to it. The repository is refused with the reason, the scan ends, and the
// remover refuses the folder too.
TEST(GitProof, SafetyAFifoAmongGitsFilesRefusesTheRepository) {
    struct Case {
        const char* file;             // relative to the repository
        const char* config = nullptr; // a line added to .git/config's [core] or a section
    };
    for (const Case& c :
         {Case{".gitignore"}, Case{"app/.gitignore"}, Case{".git/index"}, Case{".git/config"},
          Case{".git/info/exclude"}, Case{".git/HEAD"}, Case{".git/packed-refs"},
          Case{".git/refs/heads/main"}, Case{"excludes", "[core]\n\texcludesFile = EXCLUDES\n"},
          Case{"included", "[include]\n\tpath = ../included\n"}}) {
        SCOPED_TRACE(c.file);
        TempDir t;
        const std::string repo = t / "code/repo";
        makeRepository(repo, "target/\n");
        t.mkdirs("code/repo/web/node_modules/x");
        const std::string fifo = repo + "/" + c.file;
        if (c.config) {
            std::string line = c.config;
            if (const size_t at = line.find("EXCLUDES"); at != std::string::npos)
                line.replace(at, 8, fifo);
            write(repo + "/.git/config", test::readText(repo + "/.git/config") + line);
        }
        std::filesystem::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

        const Discovered discovered =
            watched<Discovered>([&] { return discover(t / "code", t.path()); }, {fifo});
        // The scan finished: node_modules needs no proof and is there.
        EXPECT_EQ(discovered.found, (std::vector<Found>{{repo + "/web/node_modules", "node"}}));
        watched<bool>(
            [&] {
                expectRefused(discovered, repo + "/app/target", "rust", "FIFO");
                return true;
            },
            {fifo});
        EXPECT_TRUE(test::exists(repo + "/app/target/CACHEDIR.TAG"));
    }
}

// Git reads no .gitignore that is a symbolic link ("Too many levels of symbolic links") and
// takes the folder as not ignored; info/exclude and core.excludesFile it reads through links.
// The proof reads exactly what git reads: git check-ignore agrees with every answer.
TEST(GitProof, SafetyIgnoreFilesAreReadAsGitReadsThem) {
    struct Case {
        const char* name;
        const char* link; // the link, relative to the repository
        const char* config = nullptr;
        bool ignored;
    };
    for (const Case& c :
         {Case{"root .gitignore", ".gitignore", nullptr, false},
          Case{"nested .gitignore", "app/.gitignore", nullptr, false},
          Case{"info/exclude", ".git/info/exclude", nullptr, true},
          Case{"core.excludesFile", "excludes", "[core]\n\texcludesFile = EXCLUDES\n", true}}) {
        SCOPED_TRACE(c.name);
        TempDir t;
        const std::string repo = t / "code/repo";
        makeRepository(repo, "");
        write(repo + "/app/target/untracked.txt", "mine");
        write(t / "rules", "target/\n");
        const std::string link = repo + "/" + c.link;
        std::filesystem::remove(link);
        t.symlink(t / "rules", std::string("code/repo/") + c.link);
        if (c.config) {
            std::string line = c.config;
            line.replace(line.find("EXCLUDES"), 8, link);
            write(repo + "/.git/config", test::readText(repo + "/.git/config") + line);
        }

        ASSERT_EQ(gitIgnores(repo, "app/target/"), c.ignored);
        const Discovered discovered = discover(t / "code", t.path());
        EXPECT_EQ(discovered.found.size(), c.ignored ? 1u : 0u);
        if (!c.ignored) {
            expectRefused(discovered, repo + "/app/target", "rust", "symbolic link");
            EXPECT_TRUE(test::exists(repo + "/app/target/untracked.txt"));
        }
    }
}

// A negated rule that may take the folder back: libgit2 kept "c/vendor" ignored after "c/**"
// against a later "!vendor/", where git takes it back. Such a rule refuses the folder; one
// that names nothing on the folder's way leaves it alone.
TEST(GitProof, SafetyANegatedRuleThatMayTakeTheFolderBack) {
    struct Case {
        const char* rules;
        bool listed;
        const char* reason = ""; // a word of the refusal's reason
    };
    for (const Case& c : {Case{"c/**\n!vendor/\n", false, "take it back"},
                          Case{"c/**\n!v*/\n", false}, Case{"c/**\n!*.keep\n", true}}) {
        SCOPED_TRACE(c.rules);
        TempDir t;
        const std::string repo = t / "code/repo";
        initRepository(repo, c.rules);
        write(repo + "/c/composer.json", "{}");
        write(repo + "/c/composer.lock", "{}");
        write(repo + "/c/vendor/autoload.php", "<?php");
        ASSERT_EQ(gitIgnores(repo, "c/vendor"), c.listed);
        const Discovered discovered = discover(t / "code", t.path());
        EXPECT_EQ(discovered.found.size(), c.listed ? 1u : 0u);
        if (!c.listed) expectRefused(discovered, repo + "/c/vendor", "php", c.reason);
    }
}

// A clone that composer (--prefer-source) or mix put inside vendor/ or deps/, with a commit
// not pushed anywhere: the folder holding it is refused, in a repository or not, and the
// remover refuses it too; a .git file (a work tree of another repository) counts the same.
// The same folders with no repository inside are listed.
TEST(GitProof, SafetyAFolderHoldingARepositoryAnywhereIsRefused) {
    struct Case {
        const char* name;
        const char* kind;
        std::vector<const char*> beside;
        const char* folder;
        const char* nested;    // where the clone goes, below the folder
        bool worktree = false; // a work tree of the upstream instead of a clone
        bool inRepository = false;
    };
    for (const Case& c :
         {Case{"php", "php", {"composer.json", "composer.lock"}, "vendor", "acme/lib"},
          Case{"php in a repository",
               "php",
               {"composer.json", "composer.lock"},
               "vendor",
               "acme/lib",
               false,
               true},
          Case{"elixir", "elixir", {"mix.exs", "mix.lock"}, "deps", "plug"},
          Case{"elixir work tree", "elixir", {"mix.exs", "mix.lock"}, "deps", "plug", true},
          Case{"rust, deep",
               "rust",
               {"Cargo.toml"},
               "target",
               "debug/build/x/out/src",
               false,
               true}}) {
        SCOPED_TRACE(c.name);
        TempDir t;
        const std::string upstream = t / "upstream";
        std::filesystem::create_directories(upstream);
        ASSERT_TRUE(git(upstream, "init -q -b main"));
        write(upstream + "/lib.php", "<?php");
        ASSERT_TRUE(git(upstream, "add -A"));
        ASSERT_TRUE(git(upstream, "commit -qm upstream"));

        const std::string project = t / "code/app";
        std::filesystem::create_directories(project);
        if (c.inRepository) {
            ASSERT_TRUE(git(project, "init -q"));
            write(project + "/.gitignore", std::string("/") + c.folder + "/\n");
        }
        for (const char* file : c.beside)
            write(project + "/" + file, "{}");
        const std::string folder = project + "/" + c.folder;
        write(folder + "/autoload.php", "<?php");
        write(folder + "/CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n");
        write(folder + "/.rustc_info.json", "{}");
        EXPECT_EQ(discover(t / "code", t.path()).found, (std::vector<Found>{{folder, c.kind}}));

        const std::string nested = folder + "/" + c.nested;
        std::filesystem::create_directories(Paths::deletingLastComponent(nested));
        if (c.worktree)
            ASSERT_TRUE(git(upstream, "worktree add -q -b local '" + nested + "'"));
        else
            ASSERT_TRUE(run("git clone -q '" + upstream + "' '" + nested + "'"));
        write(nested + "/local.php", "<?php // mine");
        ASSERT_TRUE(git(nested, "add -A"));
        ASSERT_TRUE(git(nested, "commit -qm unpushed"));

        const Discovered discovered = discover(t / "code", t.path());
        EXPECT_EQ(discovered.found, std::vector<Found>{});
        expectRefused(discovered, folder, c.kind, "repository");
        EXPECT_TRUE(git(nested, "log -1 --format=%s | grep -q unpushed"));
    }
}

// A sparse index in cone mode (as Scalar sets one up) keeps "sub/" for everything under sub/
// outside the cone: a folder it covers, or one that holds it, is tracked content as far as
// the proof goes. git ls-files (which expands the index) shows the tracked file inside.
TEST(GitProof, SafetyASparseIndexFolderEntryCountsAsTracked) {
    TempDir t;
    const std::string repo = t / "code/repo";
    initRepository(repo, "target/\n/vendor/\n");
    write(repo + "/composer.json", "{}");
    write(repo + "/composer.lock", "{}");
    write(repo + "/cone/readme.txt", "x");
    write(repo + "/sub/Cargo.toml", "x");
    write(repo + "/sub/target/keep.txt", "tracked");
    write(repo + "/vendor/patched.php", "tracked");
    ASSERT_TRUE(git(repo, "add -A"));
    ASSERT_TRUE(git(repo, "add -f sub/target/keep.txt vendor/patched.php"));
    ASSERT_TRUE(git(repo, "commit -qm one"));
    ASSERT_TRUE(git(repo, "sparse-checkout init --cone --sparse-index"));
    ASSERT_TRUE(git(repo, "sparse-checkout set cone"));
    ASSERT_TRUE(git(repo, "config index.sparse true"));
    // The folders outside the cone, made again by hand (a build, an edit).
    write(repo + "/sub/Cargo.toml", "x");
    write(repo + "/sub/target/CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n");
    write(repo + "/sub/target/keep.txt", "edited");
    write(repo + "/vendor/autoload.php", "<?php");
    write(repo + "/vendor/patched.php", "edited");
    ASSERT_TRUE(run("grep -q sdir '" + repo + "/.git/index'")) << "not a sparse index";
    ASSERT_TRUE(run("git -C '" + repo + "' ls-files sub/target | grep -q keep.txt"));

    const Discovered discovered = discover(t / "code", t.path());
    EXPECT_EQ(discovered.found, std::vector<Found>{});
    expectRefused(discovered, repo + "/sub/target", "rust", "sparse");
    expectRefused(discovered, repo + "/vendor", "php", "git tracks");
    EXPECT_EQ(test::readText(repo + "/sub/target/keep.txt"), "edited");
}

// Two more corners of git's view. A repository without its index while HEAD names a commit
// (git shows HEAD's files as staged deletions) is refused; one with nothing committed yet
// has nothing tracked. A folder inside a deinitialised submodule's folder lies in the
// submodule as git sees it ("is in submodule"): refused.
TEST(GitProof, SafetyAMissingIndexAndADeinitialisedSubmodule) {
    {
        TempDir t;
        const std::string repo = t / "code/repo";
        const std::string target = makeRepository(repo, "target/\n");
        EXPECT_EQ(discover(t / "code", t.path()).found, (std::vector<Found>{{target, "rust"}}));
        std::filesystem::remove(repo + "/.git/index");
        ASSERT_TRUE(run("git -C '" + repo + "' status --porcelain | grep -q '^D  app/Cargo.toml'"));
        const Discovered discovered = discover(t / "code", t.path());
        EXPECT_EQ(discovered.found, std::vector<Found>{});
        expectRefused(discovered, target, "rust", "index is missing");
    }
    {
        TempDir t;
        const std::string repo = t / "code/repo";
        initRepository(repo, "target/\n");
        write(repo + "/Cargo.toml", "x");
        write(repo + "/target/CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n");
        EXPECT_EQ(discover(t / "code", t.path()).found,
                  (std::vector<Found>{{repo + "/target", "rust"}}));
    }
    {
        TempDir t;
        const std::string upstream = t / "upstream";
        makeRepository(upstream, "");
        const std::string repo = t / "code/repo";
        initRepository(repo, "target/\n");
        ASSERT_TRUE(
            git(repo, "-c protocol.file.allow=always submodule add -q '" + upstream + "' lib"));
        ASSERT_TRUE(git(repo, "commit -qm one"));
        ASSERT_TRUE(git(repo, "submodule deinit -q -f lib"));
        write(repo + "/lib/app/Cargo.toml", "x");
        write(repo + "/lib/app/target/CACHEDIR.TAG",
              "Signature: 8a477f597d28d172789f06886806bc55\n");
        write(repo + "/lib/app/target/mine.txt", "x");
        ASSERT_FALSE(gitIgnores(repo, "lib/app/target/"));
        const Discovered discovered = discover(t / "code", t.path());
        EXPECT_EQ(discovered.found, std::vector<Found>{});
        expectRefused(discovered, repo + "/lib/app/target", "rust", "submodule");
    }
}

} // namespace tidbin

// tidbin-cli as a user runs it: the real binary, real folders, its own HOME and XDG
// folders, standard input that is not a terminal.

#include "core/DiskUsage.h"
#include "core/Json.h"
#include "support/Fixture.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>

extern char** environ;

using namespace tidbin;
using tidbin::test::TempDir;

namespace {

struct Outcome {
    int status = -1;       // the exit status, or 128 + the signal that ended the process
    bool signaled = false; // ended by a signal rather than by exiting
    std::string out, err;
    Json json() const { return Json::parse(out); }
};

// A tidbin-cli started and not yet waited for.
struct Running {
    pid_t pid = -1;
    int out = -1, err = -1;
};

// A pseudo-terminal `columns` wide that neither echoes input nor changes output: the test
// keeps `master`, tidbin-cli gets `slave`.
struct Terminal {
    int master = -1, slave = -1;

    explicit Terminal(int columns) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        test::check(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0, "pty");
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        test::check(slave >= 0, "pty slave");
        termios modes{};
        test::check(::tcgetattr(slave, &modes) == 0, "tcgetattr");
        modes.c_lflag &= ~tcflag_t(ECHO);
        modes.c_oflag &= ~tcflag_t(OPOST);
        test::check(::tcsetattr(slave, TCSANOW, &modes) == 0, "tcsetattr");
        winsize size{};
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(columns);
        test::check(::ioctl(slave, TIOCSWINSZ, &size) == 0, "TIOCSWINSZ");
    }
};

class CliTest : public ::testing::Test {
protected:
    TempDir tmp;
    std::string home = tmp.mkdirs("home");
    std::string root = tmp.mkdirs("home/code");

    // Runs tidbin-cli with the fixture's HOME and XDG folders and /dev/null as input.
    Outcome cli(std::vector<std::string> args) const { return spawn(std::move(args), {}); }

    // Runs tidbin-cli with a terminal `columns` wide as its input and output, `input` typed
    // on it; standard error stays a pipe. `out` is what the terminal showed.
    Outcome onTerminal(std::vector<std::string> args, const std::string& input,
                       int columns = 80) const {
        Terminal terminal(columns);
        test::check(::write(terminal.master, input.data(), input.size()) == ssize_t(input.size()),
                    "type");
        Running running = start(std::move(args), {}, terminal.slave);
        ::close(terminal.slave);
        running.out = terminal.master;
        return finish(running);
    }

    // The same as a user whom file permissions bind: when the test runs as root (as CI
    // does), tidbin-cli runs as nobody through setpriv, on a fixture handed over to nobody.
    Outcome cliUnprivileged(std::vector<std::string> args) const {
        if (::geteuid() != 0) return cli(std::move(args));
        handToNobody();
        return spawn(std::move(args),
                     {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    }

    // Gives the whole fixture to nobody, keeping every mode.
    void handToNobody() const {
        const uid_t nobody = 65534;
        test::check(::lchown(tmp.path().c_str(), nobody, nobody) == 0, "lchown");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp.path()))
            test::check(::lchown(entry.path().c_str(), nobody, nobody) == 0, "lchown");
    }

    Outcome spawn(std::vector<std::string> args, std::vector<std::string> prefix) const {
        return finish(start(std::move(args), std::move(prefix)));
    }

    // With a `terminal`, that is the standard input and output instead of /dev/null and a
    // pipe, and the caller reads the output from the terminal's other side.
    Running start(std::vector<std::string> args, std::vector<std::string> prefix = {},
                  int terminal = -1) const {
        std::vector<std::string> env{"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                                     "XDG_DATA_HOME=" + home + "/.local/share", "LANG=C.UTF-8",
                                     "TMPDIR=" + tmp.path()};
        // The sanitizers' settings (the presets' suppressions) reach the child too.
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
        args.insert(args.begin(), TIDBIN_CLI);
        args.insert(args.begin(), prefix.begin(), prefix.end());
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        int out[2], err[2];
        test::check(pipe(out) == 0 && pipe(err) == 0, "pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (terminal >= 0) {
            posix_spawn_file_actions_adddup2(&actions, terminal, 0);
            posix_spawn_file_actions_adddup2(&actions, terminal, 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        }
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        pid_t pid;
        test::check(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0,
                    "spawn");
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        if (terminal >= 0) close(out[0]);
        return {pid, terminal >= 0 ? -1 : out[0], err[0]};
    }

    // Reads what the process writes until it ends, and waits for it.
    static Outcome finish(Running running) {
        Outcome run;
        pollfd fds[2] = {{running.out, POLLIN, 0}, {running.err, POLLIN, 0}};
        std::string* sinks[2] = {&run.out, &run.err};
        for (int open = 2; open > 0;) {
            poll(fds, 2, -1);
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
                char buffer[4096];
                ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0)
                    sinks[i]->append(buffer, size_t(n));
                else {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        int status;
        waitpid(running.pid, &status, 0);
        run.signaled = WIFSIGNALED(status);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return run;
    }

    // A project folder with an installed node_modules holding `bytes` of data; its
    // top-level entries dated `daysAgo` days back.
    std::string project(const std::string& name, size_t bytes, double daysAgo = 0) const {
        const std::string rel = "home/code/" + name;
        tmp.file(rel + "/package.json", 10);
        tmp.file(rel + "/node_modules/pkg/index.js", bytes);
        tmp.file(rel + "/node_modules/.package-lock.json", 10);
        const double when = double(time(nullptr)) - daysAgo * 86400;
        for (const char* item : {"/node_modules/pkg", "/node_modules/.package-lock.json",
                                 "/node_modules", "/package.json", ""})
            TempDir::setModified(tmp / (rel + item), when);
        return tmp / (rel + "/node_modules");
    }

    static Json byPath(const Json& list, const std::string& folderPath) {
        for (const Json& p : list["projects"])
            if (p["modulesPath"] == folderPath) return p;
        return Json();
    }
};

TEST_F(CliTest, ListsEveryProjectMeasuredAsTextAndJson) {
    const std::string big = project("big", 300000, 400);
    const std::string small = project("small", 1000, 2);

    Outcome json = cli({"list", root, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const Json out = json.json();
    ASSERT_EQ(out["projects"].size(), 2u);
    // Least recently used first by default.
    EXPECT_EQ(out["projects"][0]["modulesPath"], big);
    EXPECT_EQ(out["projects"][0]["projectPath"], tmp / "home/code/big");
    EXPECT_EQ(out["projects"][0]["name"], "big");
    EXPECT_TRUE(std::regex_match(out["projects"][0]["lastUsed"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
    const auto bigSize = DiskUsage::reclaimable(big, [] { return false; });
    const auto smallSize = DiskUsage::reclaimable(small, [] { return false; });
    EXPECT_EQ(out["projects"][0]["size"], *bigSize);
    EXPECT_EQ(out["projects"][0]["shared"], 0); // nothing shares data on this file system
    EXPECT_EQ(out["totalSize"], *bigSize + *smallSize);
    EXPECT_EQ(out["totalShared"], 0);
    // The file system holding the folder, with its room.
    const std::vector<DiskUsage::Disk> disks = DiskUsage::disks({root});
    ASSERT_EQ(disks.size(), 1u);
    ASSERT_EQ(out["disks"].size(), 1u);
    EXPECT_EQ(out["disks"][0]["mountPoint"], disks[0].mountPoint);
    EXPECT_EQ(out["disks"][0]["totalBytes"], disks[0].totalBytes);
    EXPECT_GT(out["disks"][0]["freeBytes"].get<int64_t>(), 0);

    Outcome byName = cli({"list", root, "--json", "--sort", "largest"});
    EXPECT_EQ(byName.json()["projects"][0]["modulesPath"], big);

    Outcome text = cli({"list", root, "--sort", "name"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(std::regex_search(text.out, std::regex(R"(KB  1 year ago +big +~/code/big\n)")))
        << text.out;
    EXPECT_TRUE(std::regex_search(text.out, std::regex(R"(KB  2 days ago +small +~/code/small\n)")))
        << text.out;
    EXPECT_TRUE(std::regex_search(
        text.out,
        std::regex(" in 2 node_modules\n[0-9.]+ [KMGT]?B free on " + disks[0].mountPoint + "\n$")))
        << text.out;
    EXPECT_LT(text.out.find("big"), text.out.find("small"));
    EXPECT_EQ(text.err, ""); // no progress line when standard error is not a terminal
}

TEST_F(CliTest, SharesTheAppsSavedStateOnlyWithoutRoots) {
    const std::string modules = project("app", 50000);
    const std::string saved = home + "/.local/share/dev.tidbin.Tidbin/projects.json";

    // Given roots: cached sizes may be read, the app's file is never written.
    ASSERT_EQ(cli({"list", root}).status, 0);
    EXPECT_FALSE(test::exists(saved));

    ASSERT_EQ(cli({"folders", "add", root}).status, 0);
    Outcome first = cli({"list", "--json"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(test::exists(saved));
    const int64_t size = first.json()["projects"][0]["size"];

    // Growing a file deep inside changes no install marker: the second run takes the size
    // from the cache instead of measuring again.
    tmp.file("home/code/app/node_modules/pkg/index.js", 200000);
    TempDir::setModified(tmp / "home/code/app/node_modules/pkg", double(time(nullptr)) - 10);
    Outcome second = cli({"list", "--json"});
    EXPECT_EQ(second.json()["projects"][0]["size"], size);
    // With the root given explicitly, the app's cache is read too.
    EXPECT_EQ(cli({"list", root, "--json"}).json()["projects"][0]["size"], size);
}

TEST_F(CliTest, CleanChoosesBySelectionMode) {
    const std::string old1 = project("old1", 5000, 200);
    const std::string old2 = project("old2", 5000, 100);
    const std::string fresh = project("fresh", 5000, 1);

    // Not used in 6 months: only old1.
    Outcome unused = cli({"clean", root, "--unused-for", "6m", "--delete", "--yes", "--json"});
    ASSERT_EQ(unused.status, 0) << unused.err;
    EXPECT_EQ(unused.json()["count"], 1);
    EXPECT_EQ(unused.json()["method"], "delete");
    EXPECT_FALSE(test::exists(old1));
    EXPECT_TRUE(test::exists(old2));

    Outcome byPath = cli({"clean", root, "--path", fresh, "--yes", "--delete"});
    ASSERT_EQ(byPath.status, 0) << byPath.err;
    EXPECT_NE(byPath.out.find("Deleted 1 node_modules."), std::string::npos) << byPath.out;
    EXPECT_FALSE(test::exists(fresh));
    EXPECT_TRUE(test::exists(old2));

    Outcome all = cli({"clean", root, "--all", "--yes", "--delete"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_FALSE(test::exists(old2));
    EXPECT_TRUE(test::exists(tmp / "home/code/old2/package.json"));

    Outcome none = cli({"clean", root, "--all", "--yes"});
    EXPECT_EQ(none.status, 0);
    EXPECT_NE(none.out.find("Nothing to remove."), std::string::npos);
}

TEST_F(CliTest, DryRunAndRefusalRemoveNothing) {
    const std::string modules = project("app", 5000, 30);

    Outcome dry = cli({"clean", root, "--all", "--dry-run", "--delete"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("Would delete 1 node_modules ("), std::string::npos) << dry.out;
    Outcome dryJson = cli({"clean", root, "--unused-for", "1m", "--dry-run", "--json"});
    EXPECT_EQ(dryJson.json()["projects"][0]["modulesPath"], modules);

    // Without --yes and with no terminal to ask on, nothing is removed.
    Outcome refused = cli({"clean", root, "--all"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--yes"), std::string::npos) << refused.err;
    EXPECT_TRUE(test::exists(modules));
}

TEST_F(CliTest, TrashesToTheUsersTrash) {
    const std::string modules = project("app", 5000);
    Outcome run = cli({"clean", root, "--all", "--trash", "--yes"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Moved 1 node_modules to the Trash"), std::string::npos) << run.out;
    EXPECT_FALSE(test::exists(modules));
    EXPECT_TRUE(test::exists(home + "/.local/share/Trash/files/node_modules"));
}

TEST_F(CliTest, FoldersAddAndRemoveLikeSettings) {
    tmp.mkdirs("home/work");
    ASSERT_EQ(cli({"folders"}).out, "");
    // Relative, trailing slash, dot components: stored absolute and standard.
    Outcome add = cli({"folders", "add", root + "/", home + "/./work/../work"});
    ASSERT_EQ(add.status, 0) << add.err;
    EXPECT_EQ(cli({"folders"}).out, root + "\n" + home + "/work\n");
    EXPECT_EQ(cli({"folders", "add", root}).status, 0); // already there: no duplicate
    EXPECT_EQ(cli({"folders"}).out, root + "\n" + home + "/work\n");

    Outcome missing = cli({"folders", "add", home + "/nope", home + "/work"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("not a folder"), std::string::npos);

    ASSERT_EQ(cli({"folders", "remove", root}).status, 0);
    EXPECT_EQ(cli({"folders"}).out, home + "/work\n");
    EXPECT_EQ(cli({"folders", "remove", root}).status, 2);
}

TEST_F(CliTest, UsageErrorsExitTwoWithOneLine) {
    const std::string modules = project("app", 5000);
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"list"}, // no root, no saved folder
        {"list", root, "--all"},
        {"list", root, "--sort", "size"},
        {"list", home + "/missing"},
        {"list", tmp.symlink(root, "home/link")}, // walks never follow links: say so
        {"folders", "add", tmp / "home/link"},
        {"clean", root},
        {"clean", root, "--all", "--path", modules, "--yes"},
        {"clean", root, "--unused-for", "3w", "--yes"},
        {"clean", root, "--unused-for", "0m", "--yes"},
        {"clean", root, "--all", "--trash", "--delete", "--yes"},
        {"clean", root, "--path", home, "--yes"}, // not a listed project or folder
        {"folders", "rename", root},
        {"--bogus"},
    };
    for (const auto& args : cases) {
        Outcome run = cli(args);
        std::string shown;
        for (const auto& a : args)
            shown += a + " ";
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << shown << run.err;
        EXPECT_EQ(run.out, "") << shown;
    }
    EXPECT_TRUE(test::exists(modules));
    EXPECT_EQ(cli({"--help"}).status, 0);
    EXPECT_EQ(cli({"--version"}).out.rfind("tidbin-cli ", 0), 0u);
}

TEST_F(CliTest, PathsThatAreNotUtf8) {
    const std::string odd = tmp.mkdirs("home/code/caf\xe9/node_modules/pkg");
    tmp.file("home/code/caf\xe9/node_modules/pkg/a.js", 100);
    const std::string modules = tmp / "home/code/caf\xe9/node_modules";

    Outcome list = cli({"list", root, "--json"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.json()["projects"][0]["name"], "caf\xef\xbf\xbd");
    Outcome text = cli({"list", tmp / "home/code/caf\xe9"});
    EXPECT_NE(text.out.find("caf\xef\xbf\xbd"), std::string::npos);

    Outcome clean = cli({"clean", root, "--path", modules, "--yes", "--delete"});
    ASSERT_EQ(clean.status, 0) << clean.err;
    EXPECT_FALSE(test::exists(modules));
}

// A removal the system refuses names the project, the folder and the system's reason,
// keeps the folder, and exits 1; JSON carries the same under "errors".
TEST_F(CliTest, AFailedRemovalIsNamedAndExitsOne) {
    const std::string modules = project("stuck", 5000);
    const std::string removable = project("free", 5000);
    // A folder inside that its user cannot change: its entries cannot be unlinked.
    ASSERT_EQ(::chmod((modules + "/pkg").c_str(), 0555), 0);

    Outcome run = cliUnprivileged({"clean", root, "--all", "--delete", "--yes"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(
        run.out.find("Couldn't delete stuck: Permission denied (~/code/stuck/node_modules)\n"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Deleted 1 node_modules."), std::string::npos) << run.out;
    EXPECT_TRUE(test::exists(modules + "/pkg/index.js"));
    EXPECT_FALSE(test::exists(removable));

    Outcome json = cliUnprivileged({"clean", root, "--all", "--delete", "--yes", "--json"});
    EXPECT_EQ(json.status, 1) << json.err;
    const Json out = json.json();
    EXPECT_EQ(out["failed"], Json::array({"stuck"}));
    ASSERT_EQ(out["errors"].size(), 1u) << json.out;
    EXPECT_EQ(out["errors"][0]["name"], "stuck");
    EXPECT_EQ(out["errors"][0]["path"], modules);
    EXPECT_EQ(out["errors"][0]["message"], "Permission denied");
}

// Settings that cannot be written (a read-only settings folder) are reported, exit 1,
// and change nothing on disk.
TEST_F(CliTest, FoldersAddReportsSettingsItCannotWrite) {
    ASSERT_EQ(cli({"folders", "add", root}).status, 0);
    const std::string settings = home + "/.config/dev.tidbin.Tidbin";
    ASSERT_EQ(::chmod(settings.c_str(), 0555), 0);
    tmp.mkdirs("home/other");

    for (const char* action : {"add", "remove"}) {
        Outcome run = cliUnprivileged(
            {"folders", action, std::string(action) == "add" ? home + "/other" : root});
        EXPECT_EQ(run.status, 1) << action << ": " << run.err;
        EXPECT_NE(run.err.find("the folder list could not be saved"), std::string::npos) << run.err;
        EXPECT_EQ(cliUnprivileged({"folders"}).out, root + "\n");
    }
}

// Something at the settings path that is not a settings file (a FIFO would hold a reader
// forever): every command says what is wrong, exits 1, and leaves it alone.
TEST_F(CliTest, SettingsThatAreNotAFileAreReported) {
    const std::string settings = tmp.mkdirs("home/.config/dev.tidbin.Tidbin") + "/Tidbin.conf";
    for (const char* kind : {"fifo", "folder"}) {
        std::filesystem::remove_all(settings);
        if (std::string(kind) == "fifo")
            ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
        else
            tmp.mkdirs("home/.config/dev.tidbin.Tidbin/Tidbin.conf");
        for (const std::vector<std::string>& args : {std::vector<std::string>{"folders"},
                                                     {"folders", "add", root},
                                                     {"list"},
                                                     {"list", root}}) {
            Outcome run = cli(args);
            EXPECT_EQ(run.status, 1) << kind << " " << args.back() << ": " << run.err;
            EXPECT_NE(run.err.find("tidbin-cli: the settings cannot be read: " + settings +
                                   " is not a regular file"),
                      std::string::npos)
                << run.err;
        }
        struct stat st {};
        ASSERT_EQ(::lstat(settings.c_str(), &st), 0);
        EXPECT_EQ(std::string(kind) == "fifo", S_ISFIFO(st.st_mode));
    }
}

// Twenty processes add a folder each at the same moment, round after round from no settings
// file: every folder is kept. (A process that trusted its own earlier reading of the file
// lost another's folder now and then, more often under load.)
TEST_F(CliTest, ConcurrentFolderAddsLoseNothing) {
    constexpr int count = 20;
    constexpr int rounds = 8;
    std::vector<std::string> folders;
    for (int i = 0; i < count; ++i)
        folders.push_back(tmp.mkdirs("home/f" + std::to_string(i)));
    for (int round = 0; round < rounds; ++round) {
        std::filesystem::remove_all(home + "/.config");
        std::vector<std::future<Outcome>> runs;
        for (const std::string& folder : folders)
            runs.push_back(std::async(std::launch::async, [&, folder] {
                return cli({"folders", "add", folder});
            }));
        for (auto& run : runs) {
            Outcome outcome = run.get();
            EXPECT_EQ(outcome.status, 0) << outcome.err;
        }
        std::string listed = cli({"folders"}).out;
        for (const std::string& folder : folders)
            ASSERT_NE(listed.find(folder + "\n"), std::string::npos)
                << "round " << round << ": " << folder << " lost:\n"
                << listed;
    }
}

// Names with control characters keep to their row and cannot act on the terminal; JSON
// keeps them, escaped.
TEST_F(CliTest, ControlCharactersInNamesPrintEscaped) {
    const std::string odd = project("two\nlines\x1b[31m", 1000);
    project("plain", 1000);
    Outcome text = cli({"list", root, "--sort", "name"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("two\\nlines\\x1b[31m  ~/code/two\\nlines\\x1b[31m\n"),
              std::string::npos)
        << text.out;
    // Two rows, the total and the free space.
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 4) << text.out;

    Outcome json = cli({"list", root, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(byPath(json.json(), odd)["name"], "two\nlines\x1b[31m");
}

} // namespace

// A node_modules of `folders` folders of `files` small files each, all inside one package
// folder: its removal takes a while, and until its very end the folder's own entries (and so
// its fingerprint) stay as they are. Returns the package folder.
std::string bigPackage(const TempDir& tmp, const std::string& project, int folders, int files) {
    const std::string package = tmp.mkdirs("home/code/" + project + "/node_modules/pkg");
    tmp.file("home/code/" + project + "/package.json", 10);
    for (int f = 0; f < folders; ++f)
        for (int i = 0; i < files; ++i)
            tmp.file("home/code/" + project + "/node_modules/pkg/d" + std::to_string(f) + "/f" +
                         std::to_string(i),
                     100);
    return package;
}

// The number of folders in `folder` (its link count less two), -1 once it is gone.
int subfolders(const std::string& folder) {
    struct stat st;
    return ::lstat(folder.c_str(), &st) == 0 ? int(st.st_nlink) - 2 : -1;
}

// Waits until `started` holds (polled every millisecond), for at most a minute.
template <typename Started> bool waitUntil(Started started) {
    for (int i = 0; i < 60000; ++i) {
        if (started()) return true;
        ::usleep(1000);
    }
    return false;
}

// A removal cut short by SIGKILL (a crash, a logout that runs out of patience) leaves a
// folder with the fingerprint it had: the next run measures what is left of it, because
// the size was dropped from the saved cache before the removal began.
TEST_F(CliTest, AKilledRemovalLeavesNoStaleSize) {
    const std::string package = bigPackage(tmp, "big", 100, 100);
    const std::string modules = tmp / "home/code/big/node_modules";
    ASSERT_EQ(cli({"folders", "add", root}).status, 0);
    Outcome first = cli({"list", "--json"});
    ASSERT_EQ(first.status, 0) << first.err;
    const int64_t whole = first.json()["projects"][0]["size"];

    Running clean = start({"clean", "--all", "--delete", "--yes"});
    // One of the hundred folders gone: the removal is under way, far from done.
    ASSERT_TRUE(waitUntil([&] { return subfolders(package) < 100; }));
    ASSERT_EQ(::kill(clean.pid, SIGKILL), 0);
    EXPECT_TRUE(finish(clean).signaled);
    ASSERT_GT(subfolders(package), 0) << "the removal ended before the test could cut it short";

    Outcome after = cli({"list", "--json"});
    ASSERT_EQ(after.status, 0) << after.err;
    const int64_t left = after.json()["projects"][0]["size"];
    EXPECT_EQ(left, *DiskUsage::reclaimable(modules, [] { return false; }));
    EXPECT_LT(left, whole);
}

// SIGTERM or Ctrl-C while removing: the removals under way finish, no other starts, the
// result is shown and the state saved, and the exit status says which signal it was. No
// folder is left half removed.
TEST_F(CliTest, ATermSignalStopsTheRemovalsCleanly) {
    std::vector<std::string> packages;
    for (int p = 0; p < 6; ++p)
        packages.push_back(bigPackage(tmp, "p" + std::to_string(p), 20, 100));
    ASSERT_EQ(cli({"folders", "add", root}).status, 0);

    Running clean = start({"clean", "--all", "--delete", "--yes", "--json"});
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(packages.begin(), packages.end(),
                           [](const std::string& package) { return subfolders(package) < 20; });
    }));
    ASSERT_EQ(::kill(clean.pid, SIGTERM), 0);
    Outcome run = finish(clean);
    EXPECT_FALSE(run.signaled);
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
    EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;

    // Each folder is gone or whole, and the result counts the gone ones.
    int gone = 0;
    for (const std::string& package : packages) {
        const int left = subfolders(package);
        EXPECT_TRUE(left == -1 || left == 20) << package << ": " << left;
        gone += left == -1;
    }
    EXPECT_GE(gone, 1);
    EXPECT_LT(gone, int(packages.size()));
    EXPECT_EQ(run.json()["count"], gone) << run.out;

    // The saved state lists what is left, none of it as being removed.
    const std::string saved = home + "/.local/share/dev.tidbin.Tidbin/projects.json";
    const Json state = Json::parse(std::ifstream(saved));
    EXPECT_EQ(state["projects"].size(), packages.size() - size_t(gone));
    EXPECT_FALSE(state.contains("removing")) << state.dump();
}

namespace {

// A Rust crate with a built target holding `bytes` of data; returns the target.
std::string crate(const TempDir& tmp, const std::string& name, size_t bytes) {
    const std::string rel = "home/code/" + name;
    tmp.file(rel + "/Cargo.toml", 10);
    tmp.file(rel + "/target/.rustc_info.json", 10);
    tmp.file(rel + "/target/debug/" + name, bytes);
    return tmp / (rel + "/target");
}

} // namespace

// Kinds beyond node_modules: --kind, the stored kinds, the text and JSON forms.
TEST_F(CliTest, KindsAreChosenOnTheCommandLineOrInTheSettings) {
    const std::string modules = project("web", 5000);
    const std::string target = crate(tmp, "engine", 20000);

    // By default only node_modules, in the texts of old.
    Outcome plain = cli({"list", root});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.find("engine"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("in 1 node_modules"), std::string::npos) << plain.out;

    Outcome both = cli({"list", root, "--kind", "node,rust", "--sort", "name"});
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_NE(both.out.find("engine (target)"), std::string::npos) << both.out;
    EXPECT_EQ(both.out.find("web (node_modules)"), std::string::npos) << both.out;
    EXPECT_NE(both.out.find(" in 2 folders\n"), std::string::npos) << both.out;

    Outcome json = cli({"list", root, "--kind", "all", "--json", "--sort", "name"});
    ASSERT_EQ(json.status, 0) << json.err;
    const Json projects = json.json()["projects"];
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_EQ(projects[0]["modulesPath"], target);
    EXPECT_EQ(projects[0]["kind"], "rust");
    EXPECT_EQ(projects[1]["kind"], "node");

    // Nothing of the kind: said in the words of folders.
    Outcome none = cli({"list", root, "--kind", "python"});
    EXPECT_EQ(none.out, "No rebuildable folders in ~/code.\n");

    // The stored kinds: listed, turned on, turned off; the last one stays.
    Outcome listed = cli({"kinds"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find("on   node"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("off  rust"), std::string::npos) << listed.out;
    EXPECT_EQ(cli({"kinds", "enable", "rust"}).status, 0);
    EXPECT_NE(cli({"kinds"}).out.find("on   rust"), std::string::npos);
    EXPECT_EQ(cli({"list", root, "--json"}).json()["projects"].size(), 2u);
    EXPECT_EQ(cli({"kinds", "disable", "node"}).status, 0);
    EXPECT_EQ(cli({"kinds", "disable", "rust"}).status, 2);
    EXPECT_EQ(cli({"kinds", "enable", "bogus"}).status, 2);
    EXPECT_EQ(cli({"list", root, "--kind", "rust,bogus"}).status, 2);

    // --path takes any listed folder; the rest of the project stays.
    Outcome cleaned = cli({"clean", root, "--path", target, "--yes", "--json"});
    EXPECT_EQ(cleaned.status, 0) << cleaned.err;
    EXPECT_EQ(cleaned.json()["count"], 1);
    EXPECT_FALSE(test::exists(target));
    EXPECT_TRUE(test::exists(tmp / "home/code/engine/Cargo.toml"));
    EXPECT_TRUE(test::exists(modules));
    // node_modules is off now: its path is not a listed folder.
    EXPECT_EQ(cli({"clean", root, "--path", modules, "--yes"}).status, 2);
    EXPECT_TRUE(test::exists(modules));
}

// --path takes a project's path as `list` shows it, as well as the folder's own; a project
// with several listed folders is not guessed at.
TEST_F(CliTest, CleanPathTakesTheProjectAsListed) {
    const std::string app = project("app", 5000);
    const std::string other = project("other", 5000);
    const std::string both = project("both", 5000);
    const std::string target = crate(tmp, "both", 5000);

    Outcome byProject = cli({"clean", root, "--path", tmp / "home/code/app", "--yes", "--delete"});
    ASSERT_EQ(byProject.status, 0) << byProject.err;
    EXPECT_FALSE(test::exists(app));
    EXPECT_TRUE(test::exists(tmp / "home/code/app/package.json"));
    EXPECT_TRUE(test::exists(other));
    // As `list` prints it, from the home folder.
    Outcome abbreviated = cli({"clean", root, "--path", "~/code/other", "--yes", "--delete"});
    ASSERT_EQ(abbreviated.status, 0) << abbreviated.err;
    EXPECT_FALSE(test::exists(other));

    Outcome ambiguous =
        cli({"clean", root, "--kind", "node,rust", "--path", "~/code/both", "--yes", "--delete"});
    EXPECT_EQ(ambiguous.status, 2);
    EXPECT_NE(ambiguous.err.find("2 listed folders (node_modules, target)"), std::string::npos)
        << ambiguous.err;
    EXPECT_TRUE(test::exists(both));
    EXPECT_TRUE(test::exists(target));
}

// On a terminal, clean shows what will go (name, kind, size, age), in the order `list`
// uses or --sort gives, before it asks; the dry run lists in the same order.
TEST_F(CliTest, CleanShowsWhatGoesInOrderBeforeAsking) {
    const std::string old = project("old", 3000, 400);
    const std::string big = project("big", 300000, 10);
    const std::string target = crate(tmp, "engine", 20000);
    const auto order = [](const std::string& text, std::vector<std::string> names) {
        std::vector<size_t> at;
        for (const std::string& name : names)
            at.push_back(text.find(name));
        return std::find(at.begin(), at.end(), std::string::npos) == at.end() &&
               std::is_sorted(at.begin(), at.end());
    };
    const std::vector<std::string> all{"clean", root, "--kind", "node,rust", "--all", "--delete"};
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = all;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };

    Outcome oldest = onTerminal(all, "n\n");
    EXPECT_EQ(oldest.status, 0) << oldest.err;
    EXPECT_TRUE(order(oldest.err, {"1 year ago  old ", "big ", "engine (target) "})) << oldest.err;
    EXPECT_NE(oldest.err.find("\nDelete 3 folders ("), std::string::npos) << oldest.err;
    EXPECT_NE(oldest.err.find(")? [y/N] "), std::string::npos) << oldest.err;
    EXPECT_EQ(oldest.out, "Nothing removed.\n");

    Outcome largest = onTerminal(with({"--sort", "largest"}), "n\n");
    EXPECT_EQ(largest.status, 0) << largest.err;
    EXPECT_TRUE(order(largest.err, {"big ", "engine (target) ", "old "})) << largest.err;
    EXPECT_TRUE(test::exists(old) && test::exists(big) && test::exists(target));

    Outcome dry = cli(with({"--dry-run", "--sort", "name"}));
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_TRUE(order(dry.out, {"big ", "engine (target) ", "old ", "Would delete 3 folders ("}))
        << dry.out;
    Outcome dryJson = cli(with({"--dry-run", "--sort", "largest", "--json"}));
    ASSERT_EQ(dryJson.status, 0) << dryJson.err;
    EXPECT_EQ(dryJson.json()["projects"][0]["modulesPath"], big);
    EXPECT_EQ(dryJson.json()["projects"][2]["modulesPath"], old);

    Outcome yes = onTerminal(all, "y\n");
    EXPECT_EQ(yes.status, 0) << yes.err;
    EXPECT_NE(yes.out.find("Deleted 3 folders."), std::string::npos) << yes.out;
    EXPECT_FALSE(test::exists(old) || test::exists(big) || test::exists(target));
}

// A configured folder that is gone, or is a symbolic link, is named on standard error with
// what is wrong, and the run exits 1; the others are still listed.
TEST_F(CliTest, ConfiguredFoldersThatCannotBeScannedAreNamed) {
    project("app", 5000);
    const std::string empty = tmp.mkdirs("home/empty");
    const std::string linked = tmp.mkdirs("home/linked");
    ASSERT_EQ(cli({"folders", "add", root, empty, linked}).status, 0);
    std::filesystem::remove(empty);
    std::filesystem::remove(linked);
    tmp.symlink(root, "home/linked");

    Outcome run = cli({"list"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("tidbin-cli: ~/empty no longer exists\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("tidbin-cli: ~/linked is a symbolic link, which Tidbin does not "
                           "follow (its folder: ~/code)\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("  app  ~/code/app\n"), std::string::npos) << run.out;

    ASSERT_EQ(cli({"folders", "remove", root}).status, 0);
    Outcome none = cli({"list"});
    EXPECT_EQ(none.status, 1) << none.err;
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(std::count(none.err.begin(), none.err.end(), '\n'), 2) << none.err;
    Outcome clean = cli({"clean", "--all", "--yes"});
    EXPECT_EQ(clean.status, 1) << clean.err;
    EXPECT_NE(clean.err.find("~/empty no longer exists"), std::string::npos) << clean.err;
}

namespace {

// The columns `text` (UTF-8) takes on a terminal, for the scripts the fixtures use: CJK
// ideographs take two.
int terminalColumns(const std::string& text) {
    int columns = 0;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        columns += c >= 0x4E00 && c <= 0x9FFF ? 2 : 1;
        i += length;
    }
    return columns;
}

} // namespace

// On a terminal, every row of `list` fits its width, a long name cut in the middle, and the
// columns stay aligned with wide (CJK) names.
TEST_F(CliTest, ListFitsTheTerminal) {
    const std::string longName =
        "a-project-with-a-name-much-longer-than-any-terminal-row-can-show-whole-at-the-end";
    project(longName, 5000);
    project("数据处理工具", 5000);
    project("web", 5000);

    Outcome run = onTerminal({"list", root, "--sort", "name"}, "", 80);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> rows;
    for (size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos;
         start = end + 1)
        rows.push_back(run.out.substr(start, end - start));
    ASSERT_EQ(rows.size(), 5u) << run.out; // three rows, the total and the free space
    std::set<int> folderColumns;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_LE(terminalColumns(rows[i]), 80) << rows[i];
        const size_t folder = rows[i].find("~/code/");
        ASSERT_NE(folder, std::string::npos) << rows[i];
        folderColumns.insert(terminalColumns(rows[i].substr(0, folder)));
    }
    EXPECT_EQ(folderColumns.size(), 1u) << run.out;
    EXPECT_NE(rows[0].find("a-project-with"), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find("…"), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find("at-the-end"), std::string::npos) << rows[0];

    // Not on a terminal: whole names, for scripts.
    EXPECT_NE(cli({"list", root}).out.find(longName + "  ~/code/" + longName), std::string::npos);
}

// The manual page and --help agree: every command, option and exit status that one names,
// the other names too.
TEST_F(CliTest, ManualMatchesTheHelp) {
    Outcome help = cli({"--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    std::ifstream file(TIDBIN_CLI_MANUAL);
    ASSERT_TRUE(file) << TIDBIN_CLI_MANUAL;
    std::string manual((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    manual = std::regex_replace(manual, std::regex(R"(\\-)"), "-");

    const auto matches = [](const std::string& text, const std::string& pattern) {
        std::set<std::string> found;
        const std::regex form(pattern);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), form);
             it != std::sregex_iterator(); ++it)
            found.insert((*it)[1]);
        return found;
    };
    // Options anywhere; commands as the help's "Commands:" rows and the manual's COMMANDS
    // items; exit statuses as the help's last paragraph and the manual's EXIT STATUS items.
    const auto section = [](const std::string& text, const std::string& from,
                            const std::string& to) {
        const size_t start = text.find(from);
        return start == std::string::npos ? std::string()
                                          : text.substr(start, text.find(to, start) - start);
    };
    EXPECT_EQ(matches(help.out, R"((--[a-z-]+))"), matches(manual, R"((--[a-z-]+))"));
    const std::set<std::string> commands{"clean", "folders", "kinds", "list"};
    EXPECT_EQ(matches(section(help.out, "Commands:", "Options:"), R"(\n  ([a-z]+) )"), commands);
    EXPECT_EQ(matches(section(manual, ".SH COMMANDS", ".SH OPTIONS"), R"(\.TP\n\.B ([a-z]+)\n)"),
              commands);
    const std::set<std::string> statuses{"0", "1", "2", "128"};
    EXPECT_EQ(matches(section(help.out, "Exit status:", "\n\n"), R"((?:status:|;)\s+(\d+))"),
              statuses);
    EXPECT_EQ(
        matches(section(manual, ".SH EXIT STATUS", ".SH ENVIRONMENT"), R"(\.TP\n\.BI? (\d+))"),
        statuses);
}

/*
 * Finds the first reason why a file that git would read should be refused, passing it back as
 * text, where an empty string means no objection. Two primitives carry the work: one looks at a
 * path's type and the other reads a small regular file without blocking. The repository check
 * follows what it reads from file to file: .git leads to the git folder, that to the common
 * folder, and these to configuration files, walked recursively through their includes. The
 * ignore-file functions step down a relative path instead, one folder at a time. Nothing is kept
 * between calls.
 */
#include "core/GitFiles.h"

#include "core/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fnmatch.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tidbin::GitFiles {

namespace {

// Configuration files include others up to this depth (git stops at 10).
constexpr int kDeepestInclude = 10;
// Git's own small files (.git, commondir, HEAD) and configuration files are read whole up to
// this size; a larger one is not one git wrote.
constexpr size_t kLargestRead = 1 << 20;

std::string describe(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a folder";
    // Reached only with a mode from lstat, since stat reports what the link leads to.
    if (S_ISLNK(mode)) return "a symbolic link, which git does not read";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

// Takes the error number as an argument because errno may change with any later call. The text
// comes through std::error_code, as strerror need not be thread-safe.
std::string systemMessage(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Why the file at `path` may not be read: not a regular file (through links when `follow`),
// or it cannot be looked at. Absent (or under a file) is fine.
std::string check(const std::string& path, bool follow) {
    struct stat st;
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        return errno == ENOENT || errno == ENOTDIR ? std::string()
                                                   : path + ": " + systemMessage(errno);
    if (S_ISREG(st.st_mode)) return {};
    return path + " is " + describe(st.st_mode);
}

// The bytes of a regular file, read without ever blocking (a FIFO swapped in meanwhile is
// refused, not waited on). Absent when there is no file; `reason` says why it cannot be read.
std::optional<std::string> readSmall(const std::string& path, std::string& reason) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // An absent file leaves `reason` empty, so callers tell "no file" from "cannot be read" by
        // looking at `reason` after an absent result.
        if (errno != ENOENT && errno != ENOTDIR) reason = path + ": " + systemMessage(errno);
        return std::nullopt;
    }
    std::string bytes;
    struct stat st;
    // Asks the open descriptor, not the path: the type and size then belong to the very file read
    // below, even if the path was replaced after an earlier check.
    if (::fstat(fd, &st) != 0) {
        reason = path + ": " + systemMessage(errno);
    } else if (!S_ISREG(st.st_mode)) {
        reason = path + " is " + describe(st.st_mode);
    } else if (size_t(st.st_size) > kLargestRead) {
        reason = path + " is too large";
    } else {
        bytes.resize(size_t(st.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        // Cuts off the zero bytes left by the first resize when the file turned out shorter than
        // fstat said.
        bytes.resize(done);
    }
    ::close(fd);
    // `reason` must be empty on entry: text left from an earlier call would make a good read count
    // as failed.
    if (!reason.empty()) return std::nullopt;
    return bytes;
}

// The result is a view into `text`, so it is valid only as long as the caller's bytes are.
std::string_view trimmed(std::string_view text) {
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// `path` as given in a file of `folder`: absolute, from the home folder ("~/"), or relative
// to that folder.
std::string resolved(std::string_view path, const std::string& folder) {
    if (path.starts_with('/')) return std::string(path);
    if (path.starts_with("~/")) return Paths::join(Paths::home(), path.substr(2));
    return Paths::join(folder, path);
}

// The text after "KEY:" in one of git's small files ("gitdir: ../x", "ref: refs/heads/x").
std::optional<std::string> field(const std::string& path, std::string_view key,
                                 std::string& reason) {
    const std::optional<std::string> bytes = readSmall(path, reason);
    // Absent with an empty `reason` covers both a missing file and one that does not start with
    // `key`. An empty key matches any file and yields its whole trimmed content, which is how
    // commondir is read.
    if (!bytes || !bytes->starts_with(key)) return std::nullopt;
    return std::string(trimmed(std::string_view(*bytes).substr(key.size())));
}

// Checks a configuration file and, in turn, every file it includes ([include] and
// [includeIf] paths, whatever their condition).
std::string checkConfig(const std::string& file, int depth = 0) {
    std::string reason = check(file, true);
    if (!reason.empty()) return reason;
    const std::optional<std::string> bytes = readSmall(file, reason);
    // A missing file, included or not, ends here with an empty reason and is accepted; a file over
    // the size limit or unreadable returns its reason.
    if (!bytes) return reason;
    bool including = false;
    std::string_view text = *bytes;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.starts_with('[')) {
            // The name ends at the first blank, quote or bracket: [includeIf "gitdir:~/x"] gives
            // "includeIf", then "includeif" once lowered, so the condition is never evaluated.
            // Section and key names are lowered because git ignores their case.
            std::string section(line.substr(1, line.find_first_of(" \t\"]") - 1));
            for (char& c : section)
                c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            including = section == "include" || section == "includeif";
            continue;
        }
        const size_t equals = line.find('=');
        if (!including || equals == std::string_view::npos) continue;
        std::string key(trimmed(line.substr(0, equals)));
        for (char& c : key)
            c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (key != "path") continue;
        std::string_view value = trimmed(line.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // The top file has depth 0, so files at depths 0 to 9 may include others and one at depth
        // 10 may not. This also ends cycles: a file that includes itself is refused at depth 10
        // instead of recursing forever.
        if (depth >= kDeepestInclude) return file + " includes too deeply";
        // A relative path counts from the folder of the file that includes it, not from the top
        // file's.
        reason = checkConfig(resolved(value, Paths::deletingLastComponent(file)), depth + 1);
        if (!reason.empty()) return reason;
    }
    return {};
}

// The list is built before the call, so every check in it runs even when the first one fails; the
// order only decides which reason is reported.
std::string firstReason(std::initializer_list<std::string> reasons) {
    for (const std::string& reason : reasons)
        if (!reason.empty()) return reason;
    return {};
}

// The user's and the system's configuration files, as libgit2 finds them.
std::string checkGlobalConfig() {
    const std::string home = Paths::home();
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // An XDG_CONFIG_HOME that is set but empty counts as unset.
    const std::string config = xdg && *xdg ? std::string(xdg) : Paths::join(home, ".config");
    return firstReason({checkConfig(Paths::join(home, ".gitconfig")),
                        checkConfig(Paths::join(config, "git/config")),
                        checkConfig("/etc/gitconfig")});
}

} // namespace

std::string unsafeFile(const std::string& path) {
    return check(path, true);
}

std::string unsafeRepository(const std::string& workTree) {
    const std::string dotGit = Paths::join(workTree, ".git");
    std::string gitDir = dotGit;
    struct stat st;
    // Without a .git there is no repository to open, so the answer is empty and the global
    // configuration is not looked at.
    if (::stat(dotGit.c_str(), &st) != 0)
        return errno == ENOENT ? std::string() : dotGit + ": " + systemMessage(errno);
    std::string reason;
    if (S_ISREG(st.st_mode)) {
        // A work tree of another repository, or a submodule: the file names its git folder.
        const std::optional<std::string> named = field(dotGit, "gitdir:", reason);
        if (!named) return reason.empty() ? dotGit + " names no git folder" : reason;
        gitDir = resolved(*named, workTree);
    } else if (!S_ISDIR(st.st_mode)) {
        return dotGit + " is " + describe(st.st_mode);
    }
    // The two folders differ only when commondir exists. With a git folder /r/.git/worktrees/x and
    // a commondir of "../..", HEAD and index are checked in the former, config and packed-refs in
    // /r/.git.
    std::string commonDir = gitDir;
    const std::string commonFile = Paths::join(gitDir, "commondir");
    if (const std::optional<std::string> common = field(commonFile, "", reason))
        commonDir = resolved(*common, gitDir);
    if (!reason.empty()) return reason;
    const std::string head = Paths::join(gitDir, "HEAD");
    reason = firstReason({check(head, true), check(Paths::join(gitDir, "index"), true),
                          check(Paths::join(gitDir, "gitdir"), true),
                          checkConfig(Paths::join(gitDir, "config.worktree")),
                          checkConfig(Paths::join(commonDir, "config")),
                          check(Paths::join(commonDir, "packed-refs"), true),
                          check(Paths::join(commonDir, "info/exclude"), true)});
    if (!reason.empty()) return reason;
    // The branch HEAD names, read when HEAD is looked up.
    if (const std::optional<std::string> ref = field(head, "ref:", reason);
        ref && ref->starts_with("refs/"))
        reason = check(Paths::join(commonDir, *ref), true);
    if (!reason.empty()) return reason;
    return checkGlobalConfig();
}

std::string reincludingRule(const std::string& workdir, std::string_view relative,
                            const std::vector<std::string>& outerFiles) {
    std::vector<std::string> files = outerFiles;
    std::string folder = workdir;
    // For "a/b/c" this adds the .gitignore of the work tree, of a/ and of a/b/, but not the one
    // inside c. `folder` keeps its trailing slash because each piece is appended with its own.
    for (size_t at = 0;;) {
        files.push_back(folder + ".gitignore");
        const size_t slash = relative.find('/', at);
        if (slash == std::string_view::npos) break;
        folder.append(relative.substr(at, slash + 1 - at));
        at = slash + 1;
    }
    std::vector<std::string> components;
    // The same path splits into "a", "b" and "c". At the last one `slash` is the path's size, so
    // `at` passes the end and the loop stops.
    for (size_t at = 0; at <= relative.size();) {
        const size_t slash = std::min(relative.find('/', at), relative.size());
        components.emplace_back(relative.substr(at, slash - at));
        at = slash + 1;
    }
    for (const std::string& file : files) {
        std::string reason;
        const std::optional<std::string> bytes = readSmall(file, reason);
        if (!reason.empty()) return reason;
        if (!bytes) continue;
        std::string_view text = *bytes;
        while (!text.empty()) {
            const size_t end = text.find('\n');
            const std::string_view line = trimmed(text.substr(0, end));
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            if (!line.starts_with('!')) continue;
            std::string pattern(line.substr(1));
            // Trailing slashes must go first, or the last component of "!vendor/" would be empty
            // and match everything.
            while (!pattern.empty() && (pattern.back() == '/' || pattern.back() == '\\'))
                pattern.pop_back();
            const size_t slash = pattern.rfind('/');
            const std::string last =
                slash == std::string::npos ? pattern : pattern.substr(slash + 1);
            for (const std::string& component : components)
                if (last.empty() || last == "**" ||
                    ::fnmatch(last.c_str(), component.c_str(), 0) == 0)
                    return "the rule \"" + std::string(line) + "\" in " + file +
                           " may take it back, which git and libgit2 read differently";
        }
    }
    return {};
}

std::string unsafeIgnoreFiles(const std::string& workdir, std::string_view relative) {
    std::string folder = workdir;
    for (size_t at = 0;;) {
        // Uses lstat, so a link is refused even when it leads to a regular file. The check comes
        // before the search for a slash, so the work tree's own .gitignore is covered even for a
        // folder directly below it.
        if (std::string reason = check(folder + ".gitignore", false); !reason.empty())
            return reason;
        const size_t slash = relative.find('/', at);
        if (slash == std::string_view::npos) return {};
        folder.append(relative.substr(at, slash + 1 - at));
        at = slash + 1;
    }
}

} // namespace tidbin::GitFiles

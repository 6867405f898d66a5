#pragma once

// Real folders for tests: a temporary tree that is removed when the fixture goes, with
// helpers for the shapes tests need (files of a given size, hard links, symbolic links,
// exact modification times). Paths are byte strings, like everywhere in Tidbin.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tidbin::test {

inline void check(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

class TempDir {
public:
    explicit TempDir(const char* prefix = "tidbin-test") {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
        check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
        root_ = pattern;
    }
    ~TempDir() {
        // Make every folder writable and listable again, so a test that took permissions
        // away still cleans up.
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 root_, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
        }
        ::chmod(root_.c_str(), 0755);
        std::filesystem::remove_all(root_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return root_; }
    // The absolute path of `relative` inside the fixture ("" is the root itself).
    std::string operator/(const std::string& relative) const {
        return relative.empty() ? root_ : root_ + "/" + relative;
    }

    // Creates the folder and its parents; returns its absolute path.
    std::string mkdirs(const std::string& relative) const {
        std::string full = *this / relative;
        std::error_code ec;
        std::filesystem::create_directories(full, ec);
        if (ec) throw std::runtime_error("mkdirs " + full + ": " + ec.message());
        return full;
    }
    // Writes `bytes` bytes of data (parents created); returns the absolute path.
    std::string file(const std::string& relative, size_t bytes = 0) const {
        std::string full = *this / relative;
        mkdirs(relative.find('/') == std::string::npos ? ""
                                                       : relative.substr(0, relative.rfind('/')));
        int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        check(fd >= 0, "open " + full);
        std::string chunk(4096, 'x');
        for (size_t left = bytes; left > 0;) {
            size_t n = left < chunk.size() ? left : chunk.size();
            check(::write(fd, chunk.data(), n) == ssize_t(n), "write " + full);
            left -= n;
        }
        ::close(fd);
        return full;
    }
    // A file of `length` bytes with no blocks allocated.
    std::string sparse(const std::string& relative, off_t length) const {
        std::string full = file(relative);
        check(::truncate(full.c_str(), length) == 0, "truncate " + full);
        return full;
    }
    std::string symlink(const std::string& target, const std::string& relative) const {
        std::string full = *this / relative;
        check(::symlink(target.c_str(), full.c_str()) == 0, "symlink " + full);
        return full;
    }
    std::string hardlink(const std::string& existing, const std::string& relative) const {
        std::string full = *this / relative;
        check(::link((*this / existing).c_str(), full.c_str()) == 0, "link " + full);
        return full;
    }

    // Sets the item's own modification time (a link's own time for a symbolic link).
    static void setModified(const std::string& absolute, double secondsSince1970) {
        timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        auto whole = static_cast<time_t>(secondsSince1970);
        times[1].tv_sec = whole;
        times[1].tv_nsec = static_cast<long>((secondsSince1970 - double(whole)) * 1e9);
        check(::utimensat(AT_FDCWD, absolute.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0,
              "utimensat " + absolute);
    }

private:
    std::string root_;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value)
        : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// A mount for the life of the object: a small tmpfs, or a bind mount of the folder `from`.
// Only root may mount; tests skip when mounted() is false. Declare it after the TempDir
// that holds it, so it is gone before the folder is cleaned up.
class Mount {
public:
    explicit Mount(const std::string& at, const std::string& from = {})
        : at_(at) {
        mounted_ =
            ::geteuid() == 0 &&
            (from.empty() ? ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=8m")
                          : ::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr)) == 0;
    }
    ~Mount() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    bool mounted() const { return mounted_; }
    // For a tmpfs.
    bool makeReadOnly() const {
        return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=8m") == 0;
    }

private:
    std::string at_;
    bool mounted_ = false;
};

// A chain of `depth` folders, each named `name`, below `base`; made with openat so that
// paths longer than PATH_MAX work. One file, "bottom", at the end. Returns how long the
// deepest folder's path is.
inline size_t makeChain(const std::string& base, const std::string& name, int depth) {
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
    check(fd >= 0, "open " + base);
    for (int i = 0; i < depth; ++i) {
        check(::mkdirat(fd, name.c_str(), 0755) == 0, "mkdirat");
        int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        check(child >= 0, "openat");
        ::close(fd);
        fd = child;
    }
    int file = ::openat(fd, "bottom", O_WRONLY | O_CREAT, 0644);
    check(file >= 0, "create bottom");
    ::close(file);
    ::close(fd);
    return base.size() + depth * (name.size() + 1);
}

// Tests that need a user whom permissions bind have "Unprivileged" in their name. Run as
// root they skip; the build runs them once more as nobody (see tidbin_add_unprivileged_test).
#define SKIP_UNLESS_UNPRIVILEGED()                                                                 \
    do {                                                                                           \
        if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root; run as nobody";       \
    } while (0)

inline bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Writes `text` to the file at `path`, its folders made first.
inline void writeText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// `text` as one word of a shell command.
inline std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell command, its output discarded; true when it exits 0.
inline bool runQuietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The bytes of the file at `path` ("" when it cannot be read).
inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace tidbin::test

// tidbin-install-update: the privileged step of an update of the Debian package, run as root
// through pkexec (the polkit action dev.tidbin.Tidbin.install-update).
//
//   tidbin-install-update SHA256 PACKAGE
//
// PACKAGE is the download the app verified (size, SHA-256, signed feed), in a folder the
// user's processes can write: it may have been replaced since, while the password was asked
// for. So the helper copies it into a new folder that only root can write, checks the copy's
// SHA-256 against SHA256 (the digest the app verified), and only then gives the copy to
// apt-get, which refuses anything that would remove a package. The copy goes afterwards.
//
// Exit status: apt-get's own, or
//   64  wrong arguments
//   65  the copy does not have the digest: the package changed after it was checked
//   66  the package cannot be read or copied
//
// No Qt, no shell, nothing from the environment chooses what runs: the programs and folders
// are fixed when it is built.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef TIDBIN_APT_GET
#define TIDBIN_APT_GET "/usr/bin/apt-get"
#endif
// Where the private folder for the copy is made.
#ifndef TIDBIN_UPDATE_WORK_BASE
#define TIDBIN_UPDATE_WORK_BASE "/var/tmp"
#endif

namespace {

constexpr int exitUsage = 64;
constexpr int exitChanged = 65;
constexpr int exitUnreadable = 66;
// The largest package taken (the app's own download limit).
constexpr off_t maxPackageBytes = off_t(1) << 30;

int fail(int status, const char* what, const std::string& path = {}) {
    std::fprintf(stderr, "tidbin-install-update: %s%s%s\n", what, path.empty() ? "" : ": ",
                 path.c_str());
    return status;
}

bool isDigest(const char* text) {
    if (std::strlen(text) != 64) return false;
    for (const char* c = text; *c; ++c)
        if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'))) return false;
    return true;
}

bool writeAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

// Copies the regular file open at `from` to `to` (made new), and gives the SHA-256 of the
// bytes written as lowercase hex. Returns false when reading or writing fails.
bool copyAndHash(int from, const std::string& to, std::string& digest) {
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) return false;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    unsigned char buffer[65536];
    off_t total = 0;
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 || (total += got) > maxPackageBytes) ok = false;
        if (got <= 0 || !ok) break;
        crypto_hash_sha256_update(&state, buffer, size_t(got));
        if (!writeAll(out, buffer, size_t(got))) {
            ok = false;
            break;
        }
    }
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, hash);
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    digest = hex;
    return ok;
}

// Runs apt-get on `package` and gives its exit status.
int aptGetInstall(const std::string& package) {
    const pid_t pid = ::fork();
    if (pid < 0) return fail(1, "cannot start apt-get");
    if (pid == 0) {
        const char* argv[] = {TIDBIN_APT_GET, "install",       "--yes",
                              "--no-remove",  package.c_str(), nullptr};
        ::execv(argv[0], const_cast<char* const*>(argv));
        std::fprintf(stderr, "tidbin-install-update: cannot run %s: %s\n", argv[0],
                     std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || !isDigest(argv[1]) || argv[2][0] != '/')
        return fail(exitUsage, "usage: tidbin-install-update SHA256 /path/to/package.deb");
    if (sodium_init() < 0) return fail(1, "cannot start libsodium");
    ::umask(022);
    const std::string source = argv[2];

    // Not through a link at its end, never a FIFO or a device, and of bounded size.
    const int from =
        ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    if (from < 0 || ::fstat(from, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxPackageBytes)
        return fail(exitUnreadable, "not a readable package file", source);

    // A new folder of root's (mkdtemp makes it 0700 and fails rather than take an existing
    // one), opened to everyone for reading so that apt-get's unprivileged download step can
    // read the package too. Nobody but root can change what is in it.
    std::string folder = TIDBIN_UPDATE_WORK_BASE "/tidbin-update-XXXXXX";
    if (!::mkdtemp(folder.data()) || ::chmod(folder.c_str(), 0755) != 0) {
        ::close(from);
        return fail(exitUnreadable, "cannot make a private folder in " TIDBIN_UPDATE_WORK_BASE);
    }
    const std::string copy = folder + "/tidbin.deb";
    std::string digest;
    const bool copied = copyAndHash(from, copy, digest);
    ::close(from);

    int status;
    if (!copied)
        status = fail(exitUnreadable, "cannot copy the package", source);
    else if (digest != argv[1])
        status =
            fail(exitChanged, "the package changed after it was checked; not installed", source);
    else
        status = aptGetInstall(copy);
    ::unlink(copy.c_str());
    ::rmdir(folder.c_str());
    return status;
}

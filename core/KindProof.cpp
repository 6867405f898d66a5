/*
 * Tests a folder against a KindMatch by its name, by what lies beside it and by what lies inside
 * it, and tells whether a folder is a mount point. A Place stands for one folder, as an open
 * descriptor plus an optional path below it, and answers plain names from its listing when it was
 * given one, otherwise from the file system. recognises() puts its questions to two of them, the
 * surroundings and the folder itself, and stops at the first condition that fails.
 */
#include "core/KindProof.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tidbin::KindProof {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

} // namespace

Place::Place(int fd, std::string sub, std::optional<Walk::Listing> listing)
    : fd_(fd)
    , sub_(std::move(sub))
    , listing_(listing) {}

// Returns 0 or the errno, so that callers can tell "not there" from "could not look". With sub_
// "a" and relative "b/c" it looks at "a/b/c"; a link in last position counts as itself, even when
// its target is gone.
int Place::look(std::string_view relative) const {
    if (fd_ < 0) return EBADF;
    std::string path;
    if (!sub_.empty()) path.append(sub_).append(1, '/');
    path.append(relative);
    struct stat st;
    return ::fstatat(fd_, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

bool Place::has(std::string_view relative) const {
    // Only a bare name can be answered from the listing; a path with a "/" goes to the file
    // system.
    if (listing_ && relative.find('/') == std::string_view::npos)
        return listing_->contains(relative);
    return look(relative) == 0;
}

// Differs from has() when the lookup fails: on EACCES has() says no and this says yes, since only
// ENOENT proves absence.
bool Place::mayHave(std::string_view relative) const {
    if (listing_ && relative.find('/') == std::string_view::npos)
        return listing_->contains(relative);
    return look(relative) != ENOENT;
}

const std::vector<std::string>& Place::names() const {
    if (names_) return *names_;
    // Set before anything can fail, so a folder that cannot be read stays an empty list and is not
    // tried again.
    names_.emplace();
    if (fd_ < 0) return *names_;
    const int fd = ::openat(fd_, sub_.empty() ? "." : sub_.c_str(), kFolderFlags);
    if (fd < 0) return *names_;
    DIR* dir = ::fdopendir(fd);
    // fdopendir() owns the descriptor only once it succeeds; after that closedir() closes it.
    if (!dir) {
        ::close(fd);
        return *names_;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names_->emplace_back(name);
    }
    ::closedir(dir);
    return *names_;
}

bool Place::hasMatching(std::string_view pattern) const {
    const auto fits = [&](std::string_view name) { return Kinds::matches(pattern, name); };
    if (listing_) return listing_->any(fits);
    for (const std::string& name : names())
        if (fits(name)) return true;
    return false;
}

bool Place::hasEntry(std::string_view name) const {
    return name.find('*') == std::string_view::npos ? has(name) : hasMatching(name);
}

bool Place::hasCacheTag() const {
    constexpr std::string_view tag = "CACHEDIR.TAG";
    if (fd_ < 0 || (listing_ && !listing_->contains(tag))) return false;
    std::string path;
    if (!sub_.empty()) path.append(sub_).append(1, '/');
    path.append(tag);
    // Non-blocking and no controlling terminal: a FIFO or a device there cannot hang the scan.
    const int fd =
        ::openat(fd_, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    bool valid = false;
    struct stat st;
    // Checked on the open descriptor, so the file tested is the very one read below.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char head[Kinds::cacheTagSignature.size()];
        size_t got = 0;
        // A read may return fewer bytes than asked for; a file shorter than the signature ends the
        // loop early and fails the length test.
        while (got < sizeof head) {
            const ssize_t n = ::read(fd, head + got, sizeof head - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        valid = got == sizeof head && std::string_view(head, got) == Kinds::cacheTagSignature;
    }
    ::close(fd);
    return valid;
}

// An empty list in `match` sets no condition. `names`, `insideAny` and `besideAny` each need one
// hit, `besideAll` needs them all.
bool recognises(const KindMatch& match, std::string_view name, const Place& beside,
                const Place& inside) {
    if (!match.names.empty()) {
        bool named = false;
        for (std::string_view each : match.names)
            named = named || each == name;
        if (!named) return false;
    }
    // Cheapest first: the inside markers rule out most folders of any name.
    if (!match.insideAny.empty()) {
        bool found = false;
        for (std::string_view file : match.insideAny)
            found = found || (match.taggedCache && file == "CACHEDIR.TAG" ? inside.hasCacheTag()
                              : match.cmakeCache && file == "CMakeCache.txt"
                                  ? inside.isCMakeBuildTree()
                                  : inside.has(file));
        if (!found) return false;
    }
    for (std::string_view file : match.besideAll)
        if (!beside.hasEntry(file)) return false;
    if (!match.besideAny.empty()) {
        bool found = false;
        for (std::string_view file : match.besideAny)
            found = found || beside.hasEntry(file);
        if (!found) return false;
    }
    // A folder that holds what marks its project (a Cargo.toml in "target", a CMakeLists.txt
    // in an in-source build) is a project, not its output.
    for (const auto* files : {&match.besideAny, &match.besideAll})
        for (std::string_view file : *files) {
            const bool pattern = file.find('*') != std::string_view::npos;
            // mayHave() rather than has(): a marker that cannot be looked up counts as present,
            // and the folder is refused.
            if (pattern ? inside.hasMatching(file) : inside.mayHave(file)) return false;
        }
    return true;
}

// Any failure to find out answers true, so an unknown folder is treated as a mount point.
bool isMountPoint(int parent, std::string_view name) {
    const std::string entry(name);
    struct statx x;
    if (::statx(parent, entry.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS,
                &x) != 0)
        return true;
    // The mask tells whether this attribute is reported at all. It reveals a bind mount from the
    // same file system, whose device number equals the parent's and would pass the comparison
    // below.
    if ((x.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
        (x.stx_attributes & STATX_ATTR_MOUNT_ROOT))
        return true;
    struct stat parentStatus;
    if (::fstat(parent, &parentStatus) != 0) return true;
    return parentStatus.st_dev != makedev(x.stx_dev_major, x.stx_dev_minor);
}

} // namespace tidbin::KindProof

#include "core/Walk.h"

#include "core/Paths.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

// The walk reads each folder's whole listing with getdents64 when it enters the folder, keeps
// it in one arena shared by all open levels, and reads entries' status with fstatat relative
// to the folder's descriptor. So nothing is looked up by full path: paths may exceed
// PATH_MAX, and a folder costs one openat, its listing calls and one close. A whole listing
// is read before the first of its entries is returned, so removing entries while walking
// cannot make the listing skip others.

namespace tidbin {

namespace {

// Descriptors a walk keeps open at most (one more while a folder is being entered); deeper
// folders get their parent back through ".." when the walk climbs out. Several walks run at
// once, so this stays well under the usual limit of 1024.
constexpr size_t kMaxOpen = 32;
constexpr size_t kListingBuffer = 32 * 1024;
constexpr size_t kLevelsAhead = 32;
constexpr size_t kPathAhead = 4096;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Marks the root's own name, which is not in the arena.
constexpr size_t kRootName = size_t(-1);

// statx's answer in the form of lstat's.
void toStat(const struct statx& x, struct stat& st) {
    st = {};
    st.st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
    st.st_ino = x.stx_ino;
    st.st_mode = x.stx_mode;
    st.st_nlink = x.stx_nlink;
    st.st_uid = x.stx_uid;
    st.st_gid = x.stx_gid;
    st.st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
    st.st_size = off_t(x.stx_size);
    st.st_blksize = blksize_t(x.stx_blksize);
    st.st_blocks = blkcnt_t(x.stx_blocks);
    st.st_atim = {x.stx_atime.tv_sec, x.stx_atime.tv_nsec};
    st.st_mtim = {x.stx_mtime.tv_sec, x.stx_mtime.tv_nsec};
    st.st_ctim = {x.stx_ctime.tv_sec, x.stx_ctime.tv_nsec};
}

} // namespace

struct Walk::State {
    // A folder whose children are being walked.
    struct Level {
        int fd = -1; // -1 once closed to keep within kMaxOpen
        // Its listing in the arena: records of one type byte and a NUL-terminated name.
        size_t begin = 0;
        size_t end = 0;
        size_t next = 0;
        size_t pathLength = 0; // of the folder's own path in `path`
        // Where its own name is: in its parent's listing, or kRootName.
        size_t nameAt = kRootName;
        // Why it could not be listed in full, for its visit after children.
        int error = 0;
        // Identity, noted when the descriptor is closed, checked when it is reopened.
        dev_t device = 0;
        ino_t inode = 0;
    };

    Mode mode;
    Options options;
    std::string root;
    bool started = false;
    bool done = false;
    // The entry last returned is a folder to be entered on the next call.
    bool enter = false;
    // The entry last returned is a folder that enter() entered already.
    bool entered = false;
    int rootFd = -1;
    dev_t rootDevice = 0;

    std::vector<Level> levels;
    size_t firstOpen = 0; // levels below this index have their descriptor closed
    std::vector<char> arena;
    std::vector<char> buffer;
    // The path of the innermost folder in `levels`: the parent of the current entry.
    std::string path;

    Entry entry;
    struct stat status;

    const Entry* first();
    bool enterFolder(int& error);
    bool readListing(int fd, int& error);
    Level leaveFolder();
    void fill(Level& level, std::string_view name, unsigned char type);
    bool readStatus(int dirFd, const char* name, bool& mountRoot);
    const Entry* visitAfter(std::string_view name, int error);
};

Walk::Walk(std::string root, Mode mode)
    : Walk(-1, std::move(root), mode, Options{}) {}

Walk::Walk(std::string root, Mode mode, Options options)
    : Walk(-1, std::move(root), mode, options) {}

Walk::Walk(int rootDescriptor, std::string root, Mode mode, Options options)
    : state_(std::make_unique<State>()) {
    state_->mode = mode;
    state_->options = options;
    state_->root = std::move(root);
    state_->rootFd = rootDescriptor;
}

Walk::~Walk() {
    for (const State::Level& level : state_->levels) {
        if (level.fd >= 0) ::close(level.fd);
    }
    if (state_->rootFd >= 0) ::close(state_->rootFd);
}

// Reads the status of `name` in `dirFd` (the folder itself for an empty name) into `status`;
// with oneFileSystem also whether it is the root of a mount. False, with errno, on failure.
bool Walk::State::readStatus(int dirFd, const char* name, bool& mountRoot) {
    mountRoot = false;
    if (!options.oneFileSystem) {
        return ::fstatat(dirFd, name, &status, *name ? AT_SYMLINK_NOFOLLOW : AT_EMPTY_PATH) == 0;
    }
    // statx alone tells a bind mount of a folder on the same device; an automount point is
    // not triggered, so it reads as the mount point it is.
    struct statx x;
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
    if (::statx(dirFd, name, flags, STATX_BASIC_STATS, &x) != 0) return false;
    toStat(x, status);
    mountRoot = (x.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
                (x.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return true;
}

const Walk::Entry* Walk::State::first() {
    started = true;
    if (rootFd < 0) rootFd = ::open(root.c_str(), kFolderFlags);
    bool mountRoot;
    const bool needStatus = mode == Mode::Measure || options.oneFileSystem;
    if (rootFd < 0 || (needStatus && !readStatus(rootFd, "", mountRoot))) {
        done = true;
        return nullptr;
    }
    rootDevice = status.st_dev;
    // Room for the usual walk up front, in blocks too large for malloc's per-thread cache:
    // grown a step at a time, the listings, the levels and the path leave a freed block of
    // each size behind in the cache of every thread that walks, each holding on to its page.
    arena.reserve(kListingBuffer);
    levels.reserve(kLevelsAhead);
    path.reserve(kPathAhead);
    entry = {Kind::Folder, 0, root, mode == Mode::Measure ? &status : nullptr};
    enter = true;
    return &entry;
}

// Opens the folder last returned and lists it. False when there is nothing to walk in it:
// `error` then says why it could not be listed (0: it is empty).
bool Walk::State::enterFolder(int& error) {
    error = 0;
    int fd;
    if (levels.empty()) {
        fd = rootFd;
        rootFd = -1;
    } else {
        fd = ::openat(levels.back().fd, entry.name.data(), kFolderFlags);
        if (fd < 0) {
            error = errno;
            return false;
        }
    }
    // The name lives in the arena, which the listing may move: note it and extend the path
    // first.
    const size_t nameAt = levels.empty() ? kRootName : size_t(entry.name.data() - arena.data());
    const size_t parentLength = path.size();
    if (levels.empty()) {
        // A trailing "/" on the root is not doubled when a name is joined to it.
        path.assign(root, 0, root.size() - (!root.empty() && root.back() == '/'));
    } else {
        path += '/';
        path += entry.name;
    }
    const size_t begin = arena.size();
    int listingError = 0;
    if (!readListing(fd, listingError) || arena.size() == begin) {
        error = listingError;
        arena.resize(begin);
        path.resize(parentLength);
        ::close(fd);
        return false;
    }
    const size_t pathLength = path.size();
    levels.push_back({fd, begin, arena.size(), begin, pathLength, nameAt, listingError});

    if (levels.size() - firstOpen > kMaxOpen) {
        Level& oldest = levels[firstOpen++];
        struct stat st;
        if (::fstat(oldest.fd, &st) == 0) oldest.device = st.st_dev, oldest.inode = st.st_ino;
        ::close(oldest.fd);
        oldest.fd = -1;
    }
    return true;
}

// Appends the folder's listing to the arena. False when nothing could be read; `error` is
// the errno of a listing call that failed, even after some entries were read.
bool Walk::State::readListing(int fd, int& error) {
    if (buffer.empty()) buffer.resize(kListingBuffer);
    bool any = false;
    for (;;) {
        long n = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
        if (n < 0) error = errno;
        if (n <= 0) return any || n == 0;
        any = true;
        for (long at = 0; at < n;) {
            // glibc's dirent64 has the kernel's layout for getdents64 records.
            auto* d = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
            at += d->d_reclen;
            const size_t length = std::strlen(d->d_name);
            if (Paths::isDotOrDotDot({d->d_name, length})) continue;
            arena.push_back(char(d->d_type));
            arena.insert(arena.end(), d->d_name, d->d_name + length + 1);
        }
    }
}

// Leaves the innermost folder, getting its parent's descriptor back if it was closed, and
// returns the folder's level. When the parent cannot be reached again (it was moved or
// removed meanwhile), the rest of its listing is dropped.
Walk::State::Level Walk::State::leaveFolder() {
    Level done = levels.back();
    levels.pop_back();
    arena.resize(done.begin);
    if (!levels.empty()) {
        Level& parent = levels.back();
        path.resize(parent.pathLength);
        if (parent.fd < 0) {
            int fd = done.fd >= 0 ? ::openat(done.fd, "..", kFolderFlags) : -1;
            struct stat st;
            if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == parent.device &&
                st.st_ino == parent.inode) {
                parent.fd = fd;
            } else {
                if (fd >= 0) ::close(fd);
                parent.next = parent.end;
                parent.error = ESTALE;
            }
            firstOpen = levels.size() - 1;
        }
    }
    if (done.fd >= 0) ::close(done.fd);
    done.fd = -1;
    if (firstOpen > levels.size()) firstOpen = levels.size();
    return done;
}

void Walk::State::fill(Level& level, std::string_view name, unsigned char type) {
    entry.level = int(levels.size());
    entry.name = name;
    entry.status = nullptr;
    entry.afterChildren = false;
    entry.error = 0;
    const bool needStatus =
        mode == Mode::Measure || type == DT_UNKNOWN || (options.oneFileSystem && type == DT_DIR);
    if (!needStatus) {
        entry.kind = type == DT_DIR ? Kind::Folder : Kind::Other;
        return;
    }
    bool mountRoot;
    if (!readStatus(level.fd, name.data(), mountRoot)) {
        entry.kind = Kind::Unknown;
        entry.error = errno;
        return;
    }
    entry.kind = S_ISDIR(status.st_mode) ? Kind::Folder : Kind::Other;
    if (options.oneFileSystem && (mountRoot || status.st_dev != rootDevice))
        entry.kind = Kind::MountPoint;
    if (mode == Mode::Measure) entry.status = &status;
}

const Walk::Entry* Walk::State::visitAfter(std::string_view name, int error) {
    entry.kind = Kind::Folder;
    entry.level = int(levels.size());
    entry.name = name;
    entry.status = nullptr;
    entry.afterChildren = true;
    entry.error = error;
    return &entry;
}

const Walk::Entry* Walk::next() {
    State& s = *state_;
    if (s.done) return nullptr;
    if (!s.started) return s.first();
    s.entered = false;
    if (s.enter) {
        s.enter = false;
        int error;
        // A folder with nothing to walk has its visit after children at once; its name is
        // still in place.
        if (!s.enterFolder(error) && s.options.postOrder) {
            s.entry.level = int(s.levels.size());
            return s.visitAfter(s.entry.name, error);
        }
    }
    while (!s.levels.empty()) {
        State::Level& level = s.levels.back();
        if (level.next == level.end) {
            const State::Level left = s.leaveFolder();
            if (!s.options.postOrder) continue;
            // The name is in the parent's listing, which leaving the folder kept.
            return s.visitAfter(left.nameAt == kRootName
                                    ? std::string_view(s.root)
                                    : std::string_view(s.arena.data() + left.nameAt),
                                left.error);
        }
        unsigned char type = static_cast<unsigned char>(s.arena[level.next]);
        std::string_view name = s.arena.data() + level.next + 1; // NUL-terminated
        level.next += 1 + name.size() + 1;
        s.fill(level, name, type);
        s.enter = s.entry.kind == Kind::Folder;
        return &s.entry;
    }
    s.done = true;
    return nullptr;
}

void Walk::skip() {
    State& s = *state_;
    s.enter = false;
    if (std::exchange(s.entered, false)) s.leaveFolder();
}

Walk::Listing Walk::enter() {
    State& s = *state_;
    if (!s.enter || s.options.postOrder) return {};
    s.enter = false;
    int error;
    if (!s.enterFolder(error)) return {};
    s.entered = true;
    const State::Level& level = s.levels.back();
    // Reading the listing may have moved the arena that holds the entry's name.
    if (level.nameAt != kRootName)
        s.entry.name = std::string_view(s.arena.data() + level.nameAt, s.entry.name.size());
    return Listing(s.arena.data() + level.begin, s.arena.data() + level.end);
}

Walk::Listing Walk::listing(int level) const {
    const State& s = *state_;
    const int open = int(s.levels.size());
    if (level < 0 || level >= open || (!s.entered && level >= s.entry.level)) return {};
    const State::Level& folder = s.levels[size_t(level)];
    return Listing(s.arena.data() + folder.begin, s.arena.data() + folder.end);
}

std::string_view Walk::folderPath(int level) const {
    const State& s = *state_;
    if (level < 0 || level >= int(s.levels.size())) return {};
    return std::string_view(s.path).substr(0, s.levels[size_t(level)].pathLength);
}

std::string Walk::path() const {
    const State& s = *state_;
    if (s.entered) return s.path;
    if (!s.started || (s.entry.level == 0 && s.levels.empty())) return s.root;
    std::string full;
    full.reserve(s.path.size() + 1 + s.entry.name.size());
    full.append(s.path).append(1, '/').append(s.entry.name);
    return full;
}

int Walk::parentDescriptor() const {
    const State& s = *state_;
    if (s.entry.level == 0 || s.levels.empty()) return -1;
    if (s.entered) return s.levels.size() >= 2 ? s.levels[s.levels.size() - 2].fd : -1;
    return s.levels.back().fd;
}

} // namespace tidbin

#include "core/Walk.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

// The walk reads each folder's whole listing with getdents64 when it enters the folder, keeps
// it in one arena shared by all open levels, and reads entries' status with fstatat relative
// to the folder's descriptor. So nothing is looked up by full path: paths may exceed
// PATH_MAX, and a folder costs one openat, its listing calls and one close.

namespace tidbin {

namespace {

// Descriptors a walk keeps open at most; deeper folders get their parent back through ".."
// when the walk climbs out. Several walks run at once, so this stays well under the usual
// limit of 1024.
constexpr size_t kMaxOpen = 32;
constexpr size_t kListingBuffer = 32 * 1024;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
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
        // Identity, noted when the descriptor is closed, checked when it is reopened.
        dev_t device = 0;
        ino_t inode = 0;
    };

    Mode mode;
    std::string root;
    bool started = false;
    bool done = false;
    // The entry last returned is a folder to be entered on the next call.
    bool enter = false;
    int rootFd = -1;

    std::vector<Level> levels;
    size_t firstOpen = 0; // levels below this index have their descriptor closed
    std::vector<char> arena;
    std::vector<char> buffer;
    // The path of the innermost folder in `levels`: the parent of the current entry.
    std::string path;

    Entry entry;
    struct stat status;

    const Entry* first();
    void enterFolder();
    bool readListing(int fd);
    void leaveFolder();
    void fill(Level& level, std::string_view name, unsigned char type);
};

Walk::Walk(std::string root, Mode mode)
    : state_(std::make_unique<State>()) {
    state_->mode = mode;
    state_->root = std::move(root);
}

Walk::~Walk() {
    for (const State::Level& level : state_->levels) {
        if (level.fd >= 0) ::close(level.fd);
    }
    if (state_->rootFd >= 0) ::close(state_->rootFd);
}

const Walk::Entry* Walk::State::first() {
    started = true;
    rootFd = ::open(root.c_str(), kFolderFlags);
    if (rootFd < 0 || (mode == Mode::Measure && ::fstat(rootFd, &status) != 0)) {
        done = true;
        return nullptr;
    }
    entry = {Kind::Folder, 0, root, mode == Mode::Measure ? &status : nullptr};
    enter = true;
    return &entry;
}

// Opens the folder last returned and lists it; a folder that cannot be opened, or holds
// nothing, is left at once.
void Walk::State::enterFolder() {
    int fd;
    if (levels.empty()) {
        fd = rootFd;
        rootFd = -1;
    } else {
        fd = ::openat(levels.back().fd, entry.name.data(), kFolderFlags);
        if (fd < 0) return;
    }
    // The name lives in the arena, which the listing may move: extend the path first.
    const size_t parentLength = path.size();
    if (levels.empty()) {
        // A trailing "/" on the root is not doubled when a name is joined to it.
        path.assign(root, 0, root.size() - (!root.empty() && root.back() == '/'));
    } else {
        path += '/';
        path += entry.name;
    }
    const size_t begin = arena.size();
    if (!readListing(fd) || arena.size() == begin) {
        arena.resize(begin);
        path.resize(parentLength);
        ::close(fd);
        return;
    }
    const size_t pathLength = path.size();
    levels.push_back({fd, begin, arena.size(), begin, pathLength});

    if (levels.size() - firstOpen > kMaxOpen) {
        Level& oldest = levels[firstOpen++];
        struct stat st;
        if (::fstat(oldest.fd, &st) == 0) oldest.device = st.st_dev, oldest.inode = st.st_ino;
        ::close(oldest.fd);
        oldest.fd = -1;
    }
}

// Appends the folder's listing to the arena. False when nothing could be read.
bool Walk::State::readListing(int fd) {
    if (buffer.empty()) buffer.resize(kListingBuffer);
    bool any = false;
    for (;;) {
        long n = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
        if (n <= 0) return any || n == 0;
        any = true;
        for (long at = 0; at < n;) {
            // glibc's dirent64 has the kernel's layout for getdents64 records.
            auto* d = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
            at += d->d_reclen;
            if (isDotOrDotDot(d->d_name)) continue;
            size_t length = std::strlen(d->d_name);
            arena.push_back(char(d->d_type));
            arena.insert(arena.end(), d->d_name, d->d_name + length + 1);
        }
    }
}

// Leaves the innermost folder, getting its parent's descriptor back if it was closed. When
// the parent cannot be reached again (it was moved or removed meanwhile), the rest of its
// listing is dropped.
void Walk::State::leaveFolder() {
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
            }
            firstOpen = levels.size() - 1;
        }
    }
    if (done.fd >= 0) ::close(done.fd);
    if (firstOpen > levels.size()) firstOpen = levels.size();
}

void Walk::State::fill(Level& level, std::string_view name, unsigned char type) {
    entry.level = int(levels.size());
    entry.name = name;
    entry.status = nullptr;
    if (mode == Mode::Discover && type != DT_UNKNOWN) {
        entry.kind = type == DT_DIR ? Kind::Folder : Kind::Other;
        return;
    }
    if (::fstatat(level.fd, name.data(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        entry.kind = Kind::Unknown;
        return;
    }
    entry.kind = S_ISDIR(status.st_mode) ? Kind::Folder : Kind::Other;
    if (mode == Mode::Measure) entry.status = &status;
}

const Walk::Entry* Walk::next() {
    State& s = *state_;
    if (s.done) return nullptr;
    if (!s.started) return s.first();
    if (s.enter) {
        s.enter = false;
        s.enterFolder();
    }
    while (!s.levels.empty()) {
        State::Level& level = s.levels.back();
        if (level.next == level.end) {
            s.leaveFolder();
            continue;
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
    state_->enter = false;
}

std::string Walk::path() const {
    const State& s = *state_;
    if (!s.started || (s.entry.level == 0 && s.levels.empty())) return s.root;
    std::string full;
    full.reserve(s.path.size() + 1 + s.entry.name.size());
    full.append(s.path).append(1, '/').append(s.entry.name);
    return full;
}

} // namespace tidbin

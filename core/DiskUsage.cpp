#include "core/DiskUsage.h"

#include "core/Walk.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <memory>
#include <mutex>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace tidbin::DiskUsage {

namespace {

constexpr int64_t kCancelPace = 2048;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Not in every kernel's headers yet.
constexpr long kBcachefsMagic = 0xca451a4e;
// Extents asked for per FS_IOC_FIEMAP call; most files have one or a few.
constexpr unsigned kExtentsPerCall = 32;

// A run of shared data on the device, by its physical place.
struct Extent {
    uint64_t physical = 0;
    uint64_t length = 0;
};

// What one file holds: its blocks, and the shared runs among them.
struct FileUsage {
    int64_t bytes = 0;
    std::vector<Extent> shared;
};

// A file with several hard links, as first met.
struct Linked {
    int64_t seen = 0;
    int64_t links = 0;
    FileUsage usage;
};

// A measurement's running sums.
struct Tally {
    int64_t freed = 0;
    std::vector<Extent> shared;
    // Keyed by the inode number alone: the walk never leaves the root's file system.
    std::unordered_map<ino_t, Linked> linked;

    void add(FileUsage&& file) {
        int64_t sharedBytes = 0;
        for (const Extent& extent : file.shared)
            sharedBytes += int64_t(extent.length);
        // Compressed or inline data can map more than the blocks it takes.
        freed += std::max<int64_t>(0, file.bytes - sharedBytes);
        shared.insert(shared.end(), file.shared.begin(), file.shared.end());
    }
};

bool canShareData(int folder) {
    struct statfs fs;
    if (::fstatfs(folder, &fs) != 0) return false;
    switch (long(fs.f_type)) {
    case long(BTRFS_SUPER_MAGIC):
    case long(XFS_SUPER_MAGIC):
    case kBcachefsMagic:
        return true;
    default:
        return false;
    }
}

// Appends the extents of the file `name` in `folder` that are marked shared. Nothing when the
// file cannot be opened or its map read: it then counts as unshared.
void readSharedExtents(int folder, const char* name, std::vector<Extent>& shared) {
    if (folder < 0) return;
    const int fd =
        ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    alignas(struct fiemap) char
        buffer[sizeof(struct fiemap) + kExtentsPerCall * sizeof(struct fiemap_extent)];
    auto* map = reinterpret_cast<struct fiemap*>(buffer);
    uint64_t start = 0;
    for (bool more = true; more;) {
        *map = {};
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_extent_count = kExtentsPerCall;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0) break;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const struct fiemap_extent& extent = map->fm_extents[i];
            if (extent.fe_flags & FIEMAP_EXTENT_SHARED)
                shared.push_back({extent.fe_physical, extent.fe_length});
            start = extent.fe_logical + extent.fe_length;
            if (extent.fe_flags & FIEMAP_EXTENT_LAST) more = false;
        }
        if (map->fm_mapped_extents < kExtentsPerCall) more = false;
    }
    ::close(fd);
}

// The bytes the runs cover, each byte once.
int64_t coveredBytes(std::vector<Extent>& extents) {
    std::sort(extents.begin(), extents.end(),
              [](const Extent& a, const Extent& b) { return a.physical < b.physical; });
    int64_t total = 0;
    uint64_t reached = 0;
    for (const Extent& extent : extents) {
        const uint64_t end = extent.physical + extent.length;
        if (end <= reached) continue;
        total += int64_t(end - std::max(reached, extent.physical));
        reached = end;
    }
    return total;
}

// A mount point as /proc/self/mountinfo writes it: space, tab, newline and backslash as
// three octal digits after a backslash.
std::string unescapedMountPoint(std::string_view field) {
    std::string path;
    path.reserve(field.size());
    for (size_t at = 0; at < field.size(); ++at) {
        const std::string_view digits = field.substr(at + 1, 3);
        if (field[at] == '\\' && digits.size() == 3 &&
            digits.find_first_not_of("01234567") == std::string_view::npos) {
            path += char((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
            at += 3;
        } else {
            path += field[at];
        }
    }
    return path;
}

// Every mount point of this process's view, in mount order.
std::vector<std::string> mountPoints() {
    std::vector<std::string> points;
    std::ifstream mountinfo("/proc/self/mountinfo");
    for (std::string line; std::getline(mountinfo, line);) {
        // "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw": the fifth
        // field is the mount point.
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (fields >> id >> parent >> device >> root >> point)
            points.push_back(unescapedMountPoint(point));
    }
    return points;
}

// Whether `path` is `folder` or lies inside it.
bool isWithin(std::string_view path, std::string_view folder) {
    if (folder == "/") return true;
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

} // namespace

namespace {

// One measurement, shared by the thread that asked for it and the helpers that join it. A
// walker that meets a folder while another walker is idle hands the folder over (an open
// descriptor in `queue`) instead of entering it; each walker sums into a tally of its own and
// adds it to `total` when it runs out of work.
struct Measurement {
    // A folder for a walker to take; its own blocks were counted by the walker that handed it
    // over, except for the root's.
    struct Folder {
        int fd = -1;
        bool countItself = false;
    };

    bool sharing = false;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Folder> queue;
    // Walkers busy with a folder; the work is over when none is and the queue is empty.
    int busy = 0;
    bool over = false;
    // Walkers waiting for a folder, read without the lock to decide on a hand-over.
    std::atomic<int> idle = 0;
    std::atomic<int> queued = 0;
    std::atomic<bool> stop = false;
    Tally total;
    bool rootIsFolder = false;

    ~Measurement() {
        for (const Folder& folder : queue)
            ::close(folder.fd);
    }

    // Walks folders until none is left (true) or the work is stopped (false). Only the
    // thread that asked for the measurement passes `isCancelled`; it also waits for the
    // helpers before it returns.
    bool work(const IsCancelled* isCancelled);
    void walk(Folder folder, Tally& tally, int64_t& entries, const IsCancelled* isCancelled);
    void merge(Tally& tally);
};

void Measurement::merge(Tally& tally) {
    total.freed += tally.freed;
    total.shared.insert(total.shared.end(), tally.shared.begin(), tally.shared.end());
    for (auto& [inode, file] : tally.linked) {
        auto [it, added] = total.linked.try_emplace(inode, std::move(file));
        if (!added) it->second.seen += file.seen;
    }
    tally = {};
}

bool Measurement::work(const IsCancelled* isCancelled) {
    Tally tally;
    int64_t entries = 0;
    std::unique_lock lock(mutex);
    for (;;) {
        if (stop || over) break;
        if (queue.empty()) {
            if (busy == 0) {
                over = true;
                changed.notify_all();
                break;
            }
            ++idle;
            // The asking thread keeps polling its predicate while it waits.
            if (isCancelled) {
                changed.wait_for(lock, std::chrono::milliseconds(20));
                if (!stop && (*isCancelled)()) stop = true;
            } else {
                changed.wait(lock);
            }
            --idle;
            continue;
        }
        Folder folder = queue.front();
        queue.pop_front();
        --queued;
        ++busy;
        lock.unlock();
        walk(folder, tally, entries, isCancelled);
        lock.lock();
        merge(tally);
        --busy;
        if (busy == 0 && queue.empty()) changed.notify_all();
    }
    if (stop) changed.notify_all();
    if (!isCancelled) return !stop;
    // The asking thread returns only once every helper is out of the walk.
    changed.wait(lock, [&] { return busy == 0; });
    return !stop;
}

void Measurement::walk(Folder folder, Tally& tally, int64_t& entries,
                       const IsCancelled* isCancelled) {
    Walk walk(folder.fd, {}, Walk::Mode::Measure, {.oneFileSystem = true});
    while (const Walk::Entry* entry = walk.next()) {
        if (++entries % kCancelPace == 0) {
            if (isCancelled && (*isCancelled)()) stop = true;
            if (stop) return;
        }
        const struct stat* st = entry->status;
        if (!st || entry->kind == Walk::Kind::MountPoint) continue;
        if (entry->level == 0) {
            if (!folder.countItself) continue;
            rootIsFolder = entry->kind == Walk::Kind::Folder;
        }
        if (entry->level > 0 && entry->kind == Walk::Kind::Folder &&
            idle.load(std::memory_order_relaxed) > queued.load(std::memory_order_relaxed)) {
            // Another walker is idle: it takes this folder.
            const int fd = ::openat(walk.parentDescriptor(), entry->name.data(), kFolderFlags);
            if (fd >= 0) {
                walk.skip();
                std::lock_guard lock(mutex);
                queue.push_back({fd, false});
                ++queued;
                changed.notify_one();
            }
        }
        FileUsage file{int64_t(st->st_blocks) * 512, {}};
        Linked* first = nullptr;
        if (!S_ISDIR(st->st_mode) && st->st_nlink >= 2) {
            // Hard-linked files count only once every link has been seen, judged by the link
            // count and size of the first sighting.
            auto [it, added] = tally.linked.try_emplace(st->st_ino);
            if (!added) {
                ++it->second.seen;
                continue;
            }
            first = &it->second;
        }
        if (sharing && S_ISREG(st->st_mode) && file.bytes > 0)
            readSharedExtents(walk.parentDescriptor(), entry->name.data(), file.shared);
        if (first)
            *first = {1, int64_t(st->st_nlink), std::move(file)};
        else
            tally.add(std::move(file));
    }
}

} // namespace

std::optional<Usage> measure(const std::string& path, const IsCancelled& isCancelled,
                             const Helpers& helpers) {
    const int root = ::open(path.c_str(), kFolderFlags);
    if (root < 0) return std::nullopt;
    auto measurement = std::make_shared<Measurement>();
    measurement->sharing = canShareData(root);
    measurement->queue.push_back({root, true});
    measurement->queued = 1;
    for (int i = 0; i < helpers.count && helpers.start; ++i)
        if (!helpers.start([measurement] { measurement->work(nullptr); })) break;
    if (!measurement->work(&isCancelled)) return std::nullopt;
    std::lock_guard lock(measurement->mutex);
    if (!measurement->rootIsFolder) return std::nullopt;
    Tally& tally = measurement->total;
    for (auto& [inode, file] : tally.linked) {
        if (file.seen >= file.links) tally.add(std::move(file.usage));
    }
    return Usage{tally.freed, coveredBytes(tally.shared)};
}

std::optional<int64_t> reclaimable(const std::string& path, const IsCancelled& isCancelled) {
    if (std::optional<Usage> usage = measure(path, isCancelled)) return usage->size;
    return std::nullopt;
}

std::vector<Disk> disks(const std::vector<std::string>& folders) {
    const std::vector<std::string> points = mountPoints();
    std::vector<Disk> found;
    for (const std::string& folder : folders) {
        char* resolved = ::realpath(folder.c_str(), nullptr);
        if (!resolved) continue;
        const std::string real = resolved;
        std::free(resolved);
        // The innermost mount wins, and of mounts stacked on one point the last one.
        const std::string* mount = nullptr;
        for (const std::string& point : points)
            if (isWithin(real, point) && (!mount || point.size() >= mount->size())) mount = &point;
        if (!mount) continue;
        if (std::any_of(found.begin(), found.end(),
                        [&](const Disk& disk) { return disk.mountPoint == *mount; }))
            continue;
        struct statvfs fs;
        if (::statvfs(real.c_str(), &fs) != 0) continue;
        found.push_back({*mount, int64_t(fs.f_bavail) * int64_t(fs.f_frsize),
                         int64_t(fs.f_blocks) * int64_t(fs.f_frsize)});
    }
    return found;
}

} // namespace tidbin::DiskUsage

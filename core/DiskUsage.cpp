#include "core/DiskUsage.h"

#include "core/Walk.h"

#include <sys/stat.h>
#include <unordered_map>

namespace tidbin::DiskUsage {

namespace {

// A file with several hard links, as first met.
struct Linked {
    int64_t seen = 0;
    int64_t links = 0;
    int64_t bytes = 0;
};

constexpr int64_t kCancelPace = 2048;

} // namespace

std::optional<int64_t> reclaimable(const std::string& path, const IsCancelled& isCancelled) {
    Walk walk(path, Walk::Mode::Measure, {.oneFileSystem = true});
    int64_t total = 0;
    int64_t entries = 0;
    bool rootIsFolder = false;
    // Keyed by the inode number alone: the walk never leaves the root's file system.
    std::unordered_map<ino_t, Linked> linked;

    while (const Walk::Entry* entry = walk.next()) {
        if (++entries % kCancelPace == 0 && isCancelled()) return std::nullopt;
        const struct stat* st = entry->status;
        if (!st || entry->kind == Walk::Kind::MountPoint) continue;
        if (entry->level == 0) rootIsFolder = entry->kind == Walk::Kind::Folder;
        int64_t bytes = int64_t(st->st_blocks) * 512;
        if (!S_ISDIR(st->st_mode) && st->st_nlink >= 2) {
            // Hard-linked files count only once every link has been seen, judged by the link
            // count and size of the first sighting.
            auto [it, added] = linked.try_emplace(st->st_ino);
            if (added)
                it->second = {1, int64_t(st->st_nlink), bytes};
            else
                ++it->second.seen;
        } else {
            total += bytes;
        }
    }
    if (!rootIsFolder) return std::nullopt;
    for (const auto& [inode, file] : linked) {
        if (file.seen >= file.links) total += file.bytes;
    }
    return total;
}

} // namespace tidbin::DiskUsage

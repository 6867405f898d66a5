#pragma once

#include "core/IsCancelled.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What removing a folder would give back. Stateless; any number of calls may run at once.
namespace tidbin::DiskUsage {

// A folder's measurement.
struct Usage {
    // Bytes that removing the folder surely frees.
    int64_t size = 0;
    // Bytes of data that the folder's files share with other files (reflinked copies,
    // clones, snapshots), each shared byte counted once however many of the folder's files
    // refer to it. Not part of `size`: the data is freed only when every other user of it
    // goes too. Always 0 on file systems that cannot share data (ext4, tmpfs...).
    int64_t shared = 0;

    friend bool operator==(const Usage&, const Usage&) = default;
};

// The allocated bytes (st_blocks × 512) of every entry in the tree at `path`, the root
// included, where a file with several hard links counts once and only when the walk met
// all of its links (judged by the link count seen first; the table is keyed by inode).
// Symbolic links count as themselves and are never followed. Like du -x, nothing on another
// mount counts (a mount point inside is neither entered nor counted: removing the folder
// would not free it). `isCancelled` is polled on every 2048th entry, on the calling thread.
// Absent when cancelled, when the walk cannot start, or when the root is missing,
// unreadable, not a folder or a symbolic link. Unreadable entries inside the tree are
// skipped (a folder that cannot be listed still counts its own blocks, once), so the result
// is then a lower bound.
//
// On a file system that can share data between files (btrfs, XFS, bcachefs: told by the
// root's statfs type), each regular file with blocks is opened and its extent map read
// (FS_IOC_FIEMAP); the bytes of its extents marked shared move from `size` to `shared`.
// The map cannot tell who the other users are, so data that two files inside the folder
// share with each other alone also counts as shared, not freed: `size` never promises what
// removal might not give back. A file whose extents cannot be read counts in full, as
// elsewhere. On other file systems one status read per entry, no file opened.
//
// One folder may be measured on several threads: `helpers` lends the caller's threads. The
// walk starts on the calling thread; each helper started joins it, and a walker that meets
// a folder while another walker is idle hands the folder over instead of entering it. Hard
// links still count once, across walkers. Only the calling thread polls `isCancelled` (while
// it waits for the others, every 20 ms too); the helpers stop when it says so, and the call
// returns only once every helper that joined is out of the tree. A helper that starts after
// the measurement ended returns at once.
struct Helpers {
    // Runs the work on another thread if one is free now; false when none is (the
    // measurement then asks for no more). Called on the calling thread, before the walk.
    std::function<bool(std::function<void()> work)> start;
    // How many helpers to ask for at most.
    int count = 0;
};
std::optional<Usage> measure(const std::string& path, const IsCancelled& isCancelled,
                             const Helpers& helpers = {});

// measure()'s size alone.
std::optional<int64_t> reclaimable(const std::string& path, const IsCancelled& isCancelled);

// A mounted file system and its room.
struct Disk {
    // Where it is mounted, as /proc/self/mountinfo names it: "/", "/home".
    std::string mountPoint;
    // Bytes an unprivileged user can still write (statvfs f_bavail, as df's "Avail"), and
    // the file system's size.
    int64_t freeBytes = 0;
    int64_t totalBytes = 0;

    friend bool operator==(const Disk&, const Disk&) = default;
};

// The file systems that hold `folders`, one per mount point, in the order of the folders
// that first reach them. A folder's mount is the innermost mount above its real path (the
// one mounted last, where several are stacked on one point). Folders that are missing or
// whose file system cannot be asked are left out. It asks the file systems themselves, so
// a hung network mount can block it: call it off the interface's thread.
std::vector<Disk> disks(const std::vector<std::string>& folders);

} // namespace tidbin::DiskUsage

#pragma once

#include "core/IsCancelled.h"

#include <cstdint>
#include <optional>
#include <string>

// What removing a folder would give back. Stateless; any number of calls may run at once.
namespace tidbin::DiskUsage {

// The allocated bytes (st_blocks × 512) of every entry in the tree at `path`, the root
// included, where a file with several hard links counts once and only when the walk met
// all of its links (judged by the link count seen first; the table is keyed by inode).
// Symbolic links count as themselves and are never followed. Like du -x, nothing on another
// mount counts (a mount point inside is neither entered nor counted: removing the folder
// would not free it). One status read per entry, no file opened. `isCancelled` is polled on every
// 2048th entry, on the calling thread. Absent when cancelled, when the walk cannot start, or when
// the root is missing, unreadable, not a folder or a symbolic link. Unreadable entries inside the
// tree are skipped (a folder that cannot be listed still counts its own blocks, once), so the
// result is then a lower bound.
std::optional<int64_t> reclaimable(const std::string& path, const IsCancelled& isCancelled);

} // namespace tidbin::DiskUsage

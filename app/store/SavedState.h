#pragma once

#include "core/Project.h"
#include "core/SizeCache.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The file that keeps the last scan's list and the size cache across launches:
//   {"projects":[Project...],"sizes":{"entries":{...}},"folders":["/root",...],
//    "removing":["/root/app/node_modules",...]}
// compact UTF-8, members in that order, dates as seconds since 2001-01-01 UTC. "removing"
// names the folders whose removal was under way when the file was written; it is written
// only when there are such folders, and a file without it (older ones) reads as none. Nothing here
// reports an error: a failed read is "no saved state", a failed write leaves the old file.
// Stateless; the store calls it on its own thread.
namespace tidbin::SavedState {

struct Saved {
    std::vector<Project> projects;
    SizeCache sizes;
    std::vector<std::string> folders;
    // Folders being removed: whatever is left of them has no known size.
    std::vector<std::string> removing;

    friend bool operator==(const Saved&, const Saved&) = default;
};

// QStandardPaths::GenericDataLocation ($XDG_DATA_HOME, normally ~/.local/share) +
// "/dev.tidbin.Tidbin/projects.json"; empty when the system names no data location.
// Computed on every call.
std::string defaultPath();

// The file's bytes; absent when a number cannot be written as JSON (NaN or infinity in a
// date, a fingerprint or anywhere else). Strings that are not valid UTF-8 (odd folder
// names) are written with U+FFFD in place of the bad bytes rather than failing the whole
// file: such a path then no longer names a folder, so it is dropped on restore and its
// cache entry never matches, and the folder is simply measured again.
std::optional<std::string> encode(const Saved& saved);
// Files larger than this are not read; values nested deeper than this are not decoded.
constexpr size_t maxBytes = size_t(64) << 20;
constexpr size_t maxDepth = 32;

// The record; absent when the bytes are not JSON, nest deeper than maxDepth, or any of the
// three required members is missing, mistyped or holds a malformed record, or "removing" is
// present but not an array of strings. Unknown members are
// ignored. A project's size or shared part that no folder can have (negative, or above
// SizeCache::largestSize) is read as unmeasured. Takes time linear in the bytes.
std::optional<Saved> decode(std::string_view bytes);

// Reads and decodes the file at `path`; absent when it is missing, unreadable or
// undecodable, larger than maxBytes, or not a regular file (a folder, a FIFO or a device,
// also behind a symbolic link, is never read and reading never blocks on it).
std::optional<Saved> read(const std::string& path);
// Encodes `saved`, creates the file's folder with its parents, and replaces the file
// atomically (a complete temporary file renamed over it; the path itself is replaced, a
// symbolic link there is never followed). Returns whether the new file is in place; on
// false the old file, if any, is untouched.
bool write(const std::string& path, const Saved& saved);

} // namespace tidbin::SavedState

#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace tidbin {

// A physical walk of one folder tree, the one walker behind discovery and measurement.
//
// Entries come in pre-order: the root first, then each folder's children in the order the
// file system lists them (no sorting), a folder's subtree right after the folder itself.
// A folder is visited once, before its children; there is no visit after them. Symbolic
// links are never followed (a link to a folder is just a link), the working directory is
// never changed, and there is no depth limit. Paths of any length and any bytes work.
//
// The root is reported only when it is a folder that can be listed: a root that is
// missing, unreadable, not a folder or a symbolic link gives an empty walk. A folder deeper
// down that cannot be listed, or that vanishes before it is listed, is reported once and
// simply has no children. A walk holds at most 32 descriptors; below that depth it climbs
// back up through "..", and when a folder on the way was moved elsewhere meanwhile, the walk
// ends there (what it returned so far stands).
//
// Not thread-safe: one Walk belongs to one thread. Separate walks may run at once.
class Walk {
public:
    enum class Mode {
        // No status is read for non-folders: folders are told apart by the listing's
        // entry type (a status is read only where the file system does not give one).
        Discover,
        // Every entry's own status (lstat) is read, exactly once.
        Measure,
    };
    enum class Kind {
        Folder,
        Other,   // a file, a symbolic link, a device...
        Unknown, // its status could not be read (it vanished, or its folder is not searchable)
    };
    struct Entry {
        Kind kind = Kind::Unknown;
        // 0 for the root, 1 for its children, and so on.
        int level = 0;
        // The last component (for the root, the root path as given). Valid until next().
        std::string_view name;
        // The entry's own status in Measure mode (null for Unknown); always null in
        // Discover mode.
        const struct stat* status = nullptr;
    };

    Walk(std::string root, Mode mode);
    ~Walk();
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    // The next entry, or null once the walk is over. The entry stays valid until the next
    // call.
    const Entry* next();
    // Do not descend into the folder that next() returned last. Ignored for other kinds.
    void skip();
    // The full path of the entry that next() returned last: the root as given joined to the
    // entry's path below it by one "/" (a trailing "/" on the root is not doubled).
    std::string path() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tidbin

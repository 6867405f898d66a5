#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace tidbin {

// A physical walk of one folder tree, the one walker behind discovery, measurement and
// removal.
//
// Entries come in pre-order: the root first, then each folder's children in the order the
// file system lists them (no sorting), a folder's subtree right after the folder itself.
// With Options::postOrder, each folder the walk enters is visited a second time once
// everything in it has been visited. Symbolic links are never followed (a link to a folder
// is just a link), the working directory is never changed, there is no depth limit and no
// recursion: a tree of any depth costs the same stack. Paths of any length and any bytes
// work.
//
// The root is reported only when it is a folder that can be opened: a root that is
// missing, unreadable, not a folder or a symbolic link gives an empty walk. A folder deeper
// down that cannot be listed, or that vanishes before it is listed, is reported once (and,
// in post-order, once more with the reason) and simply has no children. A walk holds at
// most 33 descriptors; below that depth it climbs back up through "..", and when a folder on
// the way was moved elsewhere meanwhile, the walk ends there (what it returned so far
// stands).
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
    struct Options {
        // Entries on another mount than the root (another device, or the root of a mount
        // such as a bind mount) are reported as MountPoint and never entered. In Discover
        // mode this reads the status of folders too.
        bool oneFileSystem = false;
        // Each folder is visited again after its children, with Entry::afterChildren set.
        bool postOrder = false;
    };
    enum class Kind {
        Folder,
        MountPoint, // only with Options::oneFileSystem
        Other,      // a file, a symbolic link, a device...
        Unknown,    // its status could not be read (it vanished, or its folder is not searchable)
    };
    struct Entry {
        Kind kind = Kind::Unknown;
        // 0 for the root, 1 for its children, and so on.
        int level = 0;
        // The last component (for the root, the root path as given). Valid until next().
        std::string_view name;
        // The entry's own status in Measure mode (null for Unknown and on visits after
        // children); always null in Discover mode.
        const struct stat* status = nullptr;
        // Post-order only: this is the folder's visit after everything in it.
        bool afterChildren = false;
        // An errno. For Unknown: why the status could not be read. On a visit after
        // children: why the folder could not be listed in full (0 when it was; ESTALE when
        // the walk lost its way back to it and dropped the rest of it).
        int error = 0;
    };

    // The names in one folder's listing, in the order the file system gave them, "." and
    // ".." left out. A view into the walk: valid until the next call of next(), enter() or
    // skip().
    class Listing {
    public:
        Listing() = default;
        Listing(const char* begin, const char* end)
            : begin_(begin)
            , end_(end) {}
        bool empty() const { return begin_ == end_; }
        bool contains(std::string_view name) const {
            return any([&](std::string_view each) { return each == name; });
        }
        // Whether `test` holds for one of the names; stops at the first that it does.
        template <typename Test> bool any(Test test) const {
            // Each record: one type byte, then the NUL-terminated name.
            for (const char* at = begin_; at < end_;) {
                std::string_view name(at + 1);
                if (test(name)) return true;
                at += 1 + name.size() + 1;
            }
            return false;
        }

    private:
        const char* begin_ = nullptr;
        const char* end_ = nullptr;
    };

    Walk(std::string root, Mode mode);
    Walk(std::string root, Mode mode, Options options);
    // Walks the folder open at `rootDescriptor`, which the walk takes over; `root` only
    // names it (paths and the root entry's name).
    Walk(int rootDescriptor, std::string root, Mode mode, Options options);
    ~Walk();
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    // The next entry, or null once the walk is over. The entry stays valid until the next
    // call.
    const Entry* next();
    // Do not descend into the folder that next() returned last. Ignored for other kinds and
    // for visits after children. A skipped folder gets no visit after children.
    void skip();
    // The full path of the entry that next() returned last: the root as given joined to the
    // entry's path below it by one "/" (a trailing "/" on the root is not doubled).
    std::string path() const;
    // Reads the listing of the folder that next() returned last now, rather than on the next
    // call, and returns it, so that the folder can be judged by what it holds before it is
    // walked. The walk then goes on inside it as usual, or skip() leaves it again. An empty
    // listing for an entry that is not a folder to enter, and for a folder that is empty or
    // cannot be listed. Not for post-order walks.
    Listing enter();
    // The listing of a folder on the way to the entry that next() returned last: the folder
    // at `level` (0 is the root), below the entry's level, or the entry's own after enter().
    // Empty for any other level.
    Listing listing(int level) const;
    // The path of that folder: the root as given, or a prefix of path().
    std::string_view folderPath(int level) const;
    // The open folder that holds the entry next() returned last, for acting on it by name
    // (unlinkat, fstatat...); valid until the next call. -1 for the root, and when the walk
    // lost its way back to the folder.
    int parentDescriptor() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tidbin

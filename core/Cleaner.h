#pragma once

#include <optional>
#include <string>
#include <string_view>

// The one destructive operation: removing a single node_modules folder. Before touching
// anything it checks, on the path and on the disk, that the target is a real folder named
// node_modules; no other folder can be removed through it, whatever path it is handed.
// Stateless; safe on any thread and for several different paths at once (keeping one path
// out of two calls at once is the caller's task).
namespace tidbin::Cleaner {

enum class Method { Delete, Trash };

// "delete" / "trash".
std::string_view rawValue(Method method);
// Exactly "delete" or "trash" (case-sensitive); anything else gives no value.
std::optional<Method> methodFromRawValue(std::string_view raw);

struct Failure {
    enum class Kind {
        Failed,         // the system refused; `message` carries its description
        NotNodeModules, // not a folder named node_modules, or /node_modules itself
        NotFound,       // nothing exists at the path
    };
    Kind kind;
    std::string message; // only for Failed

    friend bool operator==(const Failure&, const Failure&) = default;
};

// Removes the node_modules folder at `path` (standardised first with Paths::home(): ~, //, /./, ..,
// a trailing /) by deleting it outright or by moving it to the user's Trash. The checks run in this
// order and the first that fails ends the call with nothing touched: the path is absolute and its
// last component is "node_modules"; it is longer than "/node_modules"; lstat succeeds (else
// NotFound); the item is a directory (a symbolic link never is). Every refusal on the path or the
// item is NotNodeModules. Delete removes the tree item by item relative to open folders, never
// following a symbolic link (a link inside is removed as a link, its target untouched), and stops
// at the first error, reporting the system's message (strerror) as Failed; the folder may then be
// partly deleted. It holds one open descriptor per folder level it is inside, so a tree
// deeper than the process's open-file limit fails with "Too many open files". Trash moves the
// folder with GIO (home Trash or the mount's own, with a restorable .trashinfo); a GIO error is
// Failed with its message. Returns no value when the folder is gone from its place.
[[nodiscard]] std::optional<Failure> remove(const std::string& path, Method method);

} // namespace tidbin::Cleaner

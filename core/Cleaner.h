#pragma once

#include "core/FolderIdentity.h"

#include <optional>
#include <string>
#include <string_view>

// The one destructive operation: removing a single folder of a kind (Kinds::all()): a
// node_modules by default. Before touching anything it checks, on the path and on the disk,
// that the target is a real folder of that kind and, when told, the very folder that was
// listed; no other folder can be removed through it, whatever path it is handed. Stateless; safe on
// any thread and for several paths at once, the same one included (two removals of one folder share
// the work).
namespace tidbin::Cleaner {

enum class Method { Delete, Trash };

// "delete" / "trash".
std::string_view rawValue(Method method);
// Exactly "delete" or "trash" (case-sensitive); anything else gives no value.
std::optional<Method> methodFromRawValue(std::string_view raw);

// How one removal ended, judged on the disk right after it.
struct Outcome {
    enum class Kind {
        Removed,     // this call removed the folder: nothing is at the path any more
        AlreadyGone, // nothing was at the path when this call came to it (another process,
                     // or another removal of the same folder, took it first)
        Failed,      // the folder, or something at its path, may still be there
    };
    Kind kind = Kind::Removed;
    std::string message; // only for Failed: why, e.g. the system's "Permission denied"

    // Whether nothing is at the path now, so the folder's row can go.
    bool gone() const { return kind != Kind::Failed; }

    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The message of a refused path (see remove).
inline constexpr std::string_view notNodeModulesMessage = "Not a node_modules folder.";

// Removes the node_modules folder at `path` by deleting it outright or by moving it to the
// user's Trash. The path is taken exactly as given, never rewritten: it must be absolute,
// hold no "." or ".." component, end in a component "node_modules" and name something
// below "/"; anything else is refused (Failed with notNodeModulesMessage, nothing looked
// at), as is an item there that is not a folder (a symbolic link never is). Its folders are
// opened one by one from "/"; "no such file" (ENOENT) on the way is AlreadyGone, any other
// error is Failed with the system's message (strerror). With `listed`, a folder there that
// is not the one listed (a parent swapped for a symbolic link, the folder replaced) is
// refused as Failed, nothing touched. A node_modules that is itself a mount point is
// refused as Failed ("… is a mount point").
//
// Delete removes the tree item by item relative to open folders with one post-order walk
// (bounded descriptors, no recursion, any depth), never following a symbolic link and never
// entering another mount: a mount point inside is left whole and reported ("… is a mount
// point") while everything else is removed. It goes on past errors and reports the first
// one as Failed; the folder is then partly deleted. Entries that vanish meanwhile (another
// removal of the same folder) are no error; when the folder itself is gone before this call
// could remove it, the result is AlreadyGone. Trash moves the folder with GIO (home Trash or
// the mount's own, with a restorable .trashinfo); a GIO error is Failed with its message.
//
// After any error the path is looked at once more: only "no such file" proves the folder
// gone (a path that cannot be looked at may still hold it), and then the result is Removed
// (or AlreadyGone when this call found nothing to remove) whatever went wrong on the way.
//
// For another kind than "node", the last component must be one of the kind's names (any name
// for a kind of any name), and the kind's whole proof is taken again on the open folders just
// before acting: the files beside and inside it (KindProof::recognises), no repository
// anywhere inside it (KindProof::repositoryInside), and git's word where it lies in a work tree
// (GitProof). A folder that fails it is refused as Failed ("Not a folder of Rust build output."),
// nothing touched; so is an unknown kind.
[[nodiscard]] Outcome remove(const std::string& path, Method method,
                             const std::optional<FolderIdentity>& listed = std::nullopt,
                             std::string_view kind = "node");

// Whether nothing exists at `path`, verifiably: lstat says "no such file" (ENOENT). Any
// other answer (permission denied, a name too long, an I/O error) is not proof of absence.
bool isGone(const std::string& path);

} // namespace tidbin::Cleaner

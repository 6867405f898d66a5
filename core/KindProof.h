#pragma once

#include "core/Kinds.h"
#include "core/Walk.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The proof that a folder is what a kind's rule says, taken on the disk through open folders:
// discovery passes the folders its walk holds open (and the listings it read already), the
// remover the folders it opened itself. Symbolic links are never followed. Nothing here
// changes anything; not thread-safe per object, stateless otherwise.
namespace tidbin::KindProof {

// A folder to look in: the folder open at `fd` itself, or the folder called `sub` in it.
// Where its listing was read already, it is used instead of asking the disk again.
class Place {
public:
    Place(int fd, std::string sub, std::optional<Walk::Listing> listing = std::nullopt);

    // Whether something is at `relative` below the place (lstat: a link counts as itself).
    bool has(std::string_view relative) const;
    // The same, but true also when the disk cannot say (any error but "no such file"): for
    // the tests whose failure would let a folder be removed.
    bool mayHave(std::string_view relative) const;
    // Whether a name in the place matches `pattern` ("*.csproj"); a place that cannot be
    // listed holds none.
    bool hasMatching(std::string_view pattern) const;
    // `name` exactly, or any name that matches it when it holds a "*".
    bool hasEntry(std::string_view name) const;
    // Whether the place holds a regular file CACHEDIR.TAG that begins with the cache tag's
    // signature.
    bool hasCacheTag() const;
    // Whether the place is a CMake build tree that removing gives nothing of the user's: its
    // CMakeCache.txt names the source folder (CMAKE_HOME_DIRECTORY), which is neither the
    // place nor inside it and holds CMakeLists.txt, and nothing in the place looks like a
    // file that a build does not make (a source file, a CMakeLists.txt, a project's own
    // dotfiles). A `cmake ..` run by mistake in a folder of sources makes a cache there too.
    bool isCMakeBuildTree() const;
    // A new descriptor of the place's folder itself (never through a link), or -1.
    int openFolder() const;

private:
    // errno of lstat at `relative`, 0 when something is there.
    int look(std::string_view relative) const;
    const std::vector<std::string>& names() const;

    int fd_;
    std::string sub_;
    std::optional<Walk::Listing> listing_;
    mutable std::optional<std::vector<std::string>> names_;
};

// Whether `match` recognises the folder called `name` (taken as given) whose surroundings
// are `beside` and whose contents are `inside`: the name fits, every file it needs beside
// and inside is there, and the folder is not itself a project of that kind (it holds none of
// the files that must stand beside it).
bool recognises(const KindMatch& match, std::string_view name, const Place& beside,
                const Place& inside);

// Whether the folder `name` in the folder open at `parent` is the root of a mount: another
// device than its parent, or a bind mount. True when it cannot be told.
bool isMountPoint(int parent, std::string_view name);

} // namespace tidbin::KindProof

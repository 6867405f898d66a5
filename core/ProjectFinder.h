#pragma once

#include "core/IsCancelled.h"
#include "core/Kinds.h"
#include "core/Project.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// Discovery: lists every folder of the chosen kinds under the user's roots (node_modules by
// default) and builds its Project. Stateless and synchronous; safe on any thread.
namespace tidbin::ProjectFinder {

// A folder discovery listed, and the kind that proved it.
struct Found {
    std::string path;
    std::string kind;
    friend bool operator==(const Found&, const Found&) = default;
};

// A folder that a kind's rule recognised but discovery did not list, and why (in words for
// the user: "git does not ignore it", "/repo/.git/index is a FIFO").
struct Refused {
    std::string path;
    std::string kind;
    std::string reason;
    friend bool operator==(const Refused&, const Refused&) = default;
};

// What one discovery cost, for measuring it, and what it refused.
struct Stats {
    // Repositories the git proof opened (each at most once); the seconds discovery's walk
    // spent on the proof (putting questions, and waiting for answers once it was over); the
    // seconds libgit2 took to start (once per process); and the seconds the proof's own
    // thread spent answering, beside the walk.
    size_t repositoriesOpened = 0;
    double gitSeconds = 0;
    double gitStartSeconds = 0;
    double gitAheadSeconds = 0;
    // The folders refused, in the order they were met (a folder refused and then walked
    // comes before what its walk found).
    std::vector<Refused> refused;
};

// Lowercase folder-name extensions of packages that are never descended ("app",
// "xcodeproj", ...). Built once on first use, read-only afterwards.
const std::unordered_set<std::string_view>& skippedExtensions();

// The path of every node_modules folder under `roots`, walked one after another in the
// given order, each in pre-order with folders' children in the order the file system
// lists them. Never follows a symbolic link, never stats a non-folder, and never descends
// into node_modules, hidden folders, packages, home/Library, or below level 16 (a folder
// at level 16 is still tested by name). A Node.js installation's global package folder
// (PREFIX/lib/node_modules beside PREFIX/bin/node or PREFIX/bin/npm) is neither listed nor,
// as a root, walked. Each path is the root as given joined to the
// relative path by one `/`; a path string found twice is listed once. `isCancelled` is
// polled once per entry; once it answers true the current root ends and every later root
// ends at its first entry, and what was found so far is returned. A root that is missing,
// unreadable, not a folder or a symbolic link yields nothing.
std::vector<std::string> modulesFolders(const std::vector<std::string>& roots,
                                        std::string_view home, const IsCancelled& isCancelled);

// Every folder of the given kinds under `roots`, in one walk per root with the rules and
// the order of modulesFolders. A folder is listed under the first kind of the table
// (Kinds::all(), most specific first) whose rule recognises it:
//   - node_modules exactly as modulesFolders lists it; never descended, whatever the kinds;
//   - for the other kinds, the name is looked up before hidden folders are cut (".venv"),
//     at every level the walk reaches (level 16 included); the files beside and inside
//     must be there (KindProof::recognises); the folder holds no repository at any depth
//     (KindProof::repositoryInside), is not a mount point, and when it lies in a git work
//     tree, git ignores it and tracks nothing under it (GitProof; each repository read at
//     most once per call, an unreadable one refuses every folder in it);
//   - kinds of any name (a CMake build folder, a declared cache) are recognised by what
//     the folder holds, on every folder the walk enters and on hidden folders (not on
//     packages, ~/Library or folders at level 16);
//   - the walk never descends into a listed folder; a root is never listed; and a folder
//     that lies inside another listed one (roots that overlap) is left out, unless both are
//     node_modules.
// Git's answers are worked out on a thread of the git proof's own while the walk goes on: a
// folder waiting for one is not descended meanwhile, and one git refuses is walked after
// the rest of its root (unless the walk would not have entered it: hidden, too deep...),
// its finds listed where the folder was met. With only node among the kinds this is
// modulesFolders, and no thread is started. `stats`, when given, receives what the git
// proof cost and the folders refused.
std::vector<Found> folders(const std::vector<std::string>& roots, std::string_view home,
                           const Kinds::Set& kinds, const IsCancelled& isCancelled,
                           Stats* stats = nullptr);

// The Projects of found folders, in the same order. Each project folder is dated once, with
// all of its listed folders (Activity::lastUsed).
std::vector<Project> projects(const std::vector<Found>& found, std::string_view home);

// The Project of a found node_modules path: its name, its last-used date, the identity of
// the folder there now, no size.
Project project(const std::string& folderPath, std::string_view home);

// The display name of a project folder: its last component, prefixed by the repository
// root's name and " › " when the folder lies inside a repository whose root is another
// folder.
std::string name(const std::string& projectPath, std::string_view home);

} // namespace tidbin::ProjectFinder

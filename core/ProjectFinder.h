#pragma once

#include "core/IsCancelled.h"
#include "core/Project.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// Discovery: lists every node_modules folder under the user's roots and builds its Project.
// Stateless and synchronous; safe on any thread.
namespace tidbin::ProjectFinder {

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

// The Project of a found node_modules path: its name, its last-used date, the identity of
// the folder there now, no size.
Project project(const std::string& modulesPath, std::string_view home);

// The display name of a project folder: its last component, prefixed by the repository
// root's name and " › " when the folder lies inside a repository whose root is another
// folder.
std::string name(const std::string& projectPath, std::string_view home);

} // namespace tidbin::ProjectFinder

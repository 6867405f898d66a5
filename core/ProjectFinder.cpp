// Naming and dating of found projects. The walk itself lives in ProjectFinderWalk.cpp.
#include "core/ProjectFinder.h"

#include "core/Activity.h"
#include "core/Paths.h"

#include <unordered_map>

namespace tidbin::ProjectFinder {

// When the project is nested in a repository, only the two end names are kept: with root
// "/w/mono", the project "/w/mono/pkg/web" becomes "mono › web" and "pkg" is dropped. The root is
// compared as text, so a project that is itself the root keeps its bare name.
std::string name(const std::string& projectPath, std::string_view home) {
    std::string base = Paths::lastComponent(projectPath);
    std::optional<std::string> root = Activity::gitRoot(projectPath, home);
    if (root && *root != projectPath) return Paths::lastComponent(*root) + " \u203A " + base;
    return base;
}

std::vector<Project> projects(const std::vector<Found>& found, std::string_view home) {
    // Each project folder's listed folders, by name, for its date.
    std::unordered_map<std::string, std::vector<Activity::Listed>> listed;
    // This pass must finish before the next one starts: the first item of a project dates it for
    // all its siblings, so the list has to be complete by then.
    for (const Found& item : found)
        listed[Paths::deletingLastComponent(item.path)].push_back(
            {Paths::lastComponent(item.path), item.kind});
    struct Dated {
        std::string name;
        Date lastUsed;
    };
    std::unordered_map<std::string, Dated> dated;
    std::vector<Project> result;
    result.reserve(found.size());
    for (const Found& item : found) {
        std::string projectPath = Paths::deletingLastComponent(item.path);
        auto it = dated.find(projectPath);
        // The lookup in `listed` cannot miss, since the first pass filled it under the same key.
        if (it == dated.end())
            it = dated
                     .emplace(projectPath,
                              Dated{name(projectPath, home),
                                    Activity::lastUsed(projectPath, home, listed[projectPath])})
                     .first;
        // Name and date are shared per project folder, but the identity is taken for each found
        // folder.
        Project project{item.path, it->second.name, it->second.lastUsed, std::nullopt,
                        FolderIdentity::of(item.path)};
        project.kind = item.kind;
        result.push_back(std::move(project));
    }
    return result;
}

// Unlike projects(), this hands lastUsed no listed folders.
Project project(const std::string& folderPath, std::string_view home) {
    std::string projectPath = Paths::deletingLastComponent(folderPath);
    return Project{folderPath, name(projectPath, home), Activity::lastUsed(projectPath, home),
                   std::nullopt, FolderIdentity::of(folderPath)};
}

} // namespace tidbin::ProjectFinder

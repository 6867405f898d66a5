// Naming and dating of found projects. The walk itself lives in ProjectFinderWalk.cpp.
#include "core/ProjectFinder.h"

#include "core/Activity.h"
#include "core/Paths.h"

namespace tidbin::ProjectFinder {

std::string name(const std::string& projectPath, std::string_view home) {
    std::string base = Paths::lastComponent(projectPath);
    std::optional<std::string> root = Activity::gitRoot(projectPath, home);
    if (root && *root != projectPath) return Paths::lastComponent(*root) + " \u203A " + base;
    return base;
}

Project project(const std::string& modulesPath, std::string_view home) {
    std::string projectPath = Paths::deletingLastComponent(modulesPath);
    return Project{modulesPath, name(projectPath, home), Activity::lastUsed(projectPath, home),
                   std::nullopt, FolderIdentity::of(modulesPath)};
}

} // namespace tidbin::ProjectFinder

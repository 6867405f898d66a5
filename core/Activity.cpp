#include "core/Activity.h"

#include "core/Paths.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace tidbin::Activity {

namespace {

// Repository files whose times count as activity, relative to the repository root.
constexpr std::array<std::string_view, 3> repositoryMarkers{".git", ".git/index", ".git/logs/HEAD"};

// The starting folder and at most 11 above it.
constexpr int gitRootSearchLimit = 12;

// Raises `t` to the item's modification time when the item can be dated.
void raise(double& t, const std::string& path) {
    if (auto time = modificationTime(path)) t = std::max(t, *time);
}

// Raises `t` to the node_modules folder's own time and those of its install markers.
void raiseToInstall(double& t, const std::string& modulesPath) {
    raise(t, modulesPath);
    for (std::string_view marker : installMarkers)
        raise(t, Paths::join(modulesPath, marker));
}

// Raises `t` to the time of every top-level entry of the folder but the ignored names.
// A folder that cannot be listed adds nothing.
void raiseToEntries(double& t, const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (Paths::isDotOrDotDot(name) || !std::strcmp(name, "node_modules") ||
            !std::strcmp(name, ".DS_Store"))
            continue;
        raise(t, Paths::join(folder, name));
    }
    ::closedir(dir);
}

} // namespace

std::optional<double> modificationTime(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
}

double installFingerprint(const std::string& modulesPath) {
    double t = 0;
    raiseToInstall(t, modulesPath);
    return t;
}

std::optional<std::string> gitRoot(const std::string& folder, std::string_view home) {
    std::string current = folder;
    for (int tested = 0; tested < gitRootSearchLimit; ++tested) {
        // stat, not lstat: a .git link to a repository counts, and so does a .git file.
        struct stat st;
        if (::stat(Paths::join(current, ".git").c_str(), &st) == 0) return current;
        if (current == home || current == "/") return std::nullopt;
        std::string parent = Paths::deletingLastComponent(current);
        if (parent == current) return std::nullopt;
        current = std::move(parent);
    }
    return std::nullopt;
}

Date lastUsed(const std::string& projectPath, std::string_view home) {
    double t = modificationTime(projectPath).value_or(0);
    raiseToEntries(t, projectPath);
    raiseToInstall(t, Paths::join(projectPath, "node_modules"));
    if (auto root = gitRoot(projectPath, home)) {
        for (std::string_view marker : repositoryMarkers)
            raise(t, Paths::join(*root, marker));
    }
    // A clock set wrong on another machine must not date a project in the future.
    return std::min(Date::now(), Date::fromUnix(t));
}

} // namespace tidbin::Activity

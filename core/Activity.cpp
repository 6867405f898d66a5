#include "core/Activity.h"

#include "core/Kinds.h"
#include "core/Paths.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace tidbin::Activity {

const std::vector<std::string_view>& installMarkers() {
    return Kinds::matchFor(*Kinds::find(Kinds::node), "node_modules").stamps;
}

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
void raiseToInstall(double& t, const std::string& folderPath) {
    raise(t, folderPath);
    for (std::string_view marker : installMarkers())
        raise(t, Paths::join(folderPath, marker));
}

// Raises `t` to the time of every top-level entry of the folder but the ignored names and
// the listed folders. A folder that cannot be listed adds nothing.
void raiseToEntries(double& t, const std::string& folder, const std::vector<Listed>& listed) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (Paths::isDotOrDotDot(name) || !std::strcmp(name, "node_modules") ||
            !std::strcmp(name, ".DS_Store") ||
            std::any_of(listed.begin(), listed.end(),
                        [&](const Listed& folder) { return folder.name == name; }))
            continue;
        raise(t, Paths::join(folder, name));
    }
    ::closedir(dir);
}

// Raises `t` to the time of each item at `pattern` below `folder`, where a "*" component
// stands for every entry of the folder there.
void raiseToStamp(double& t, const std::string& folder, std::string_view pattern) {
    const size_t slash = pattern.find('/');
    const std::string_view head = pattern.substr(0, slash);
    const std::string_view rest =
        slash == std::string_view::npos ? std::string_view() : pattern.substr(slash + 1);
    const auto next = [&](const std::string& path) {
        if (rest.empty())
            raise(t, path);
        else
            raiseToStamp(t, path, rest);
    };
    if (head.find('*') == std::string_view::npos) {
        next(Paths::join(folder, head));
        return;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (!Paths::isDotOrDotDot(entry->d_name) && Kinds::matches(head, entry->d_name))
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& name : names)
        next(Paths::join(folder, name));
}

} // namespace

std::optional<double> modificationTime(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
}

double installFingerprint(const std::string& folderPath) {
    double t = 0;
    raiseToInstall(t, folderPath);
    return t;
}

double fingerprint(const std::string& path, std::string_view kind) {
    if (kind == Kinds::node) return installFingerprint(path);
    double t = 0;
    raise(t, path);
    if (const FolderKind* folderKind = Kinds::find(kind))
        for (std::string_view stamp :
             Kinds::matchFor(*folderKind, Paths::lastComponent(path)).stamps)
            raiseToStamp(t, path, stamp);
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
    return lastUsed(projectPath, home, {});
}

Date lastUsed(const std::string& projectPath, std::string_view home,
              const std::vector<Listed>& listed) {
    double t = modificationTime(projectPath).value_or(0);
    raiseToEntries(t, projectPath, listed);
    raiseToInstall(t, Paths::join(projectPath, "node_modules"));
    for (const Listed& folder : listed)
        if (folder.kind != Kinds::node)
            t = std::max(t, fingerprint(Paths::join(projectPath, folder.name), folder.kind));
    if (auto root = gitRoot(projectPath, home)) {
        for (std::string_view marker : repositoryMarkers)
            raise(t, Paths::join(*root, marker));
    }
    // A clock set wrong on another machine must not date a project in the future.
    return std::min(Date::now(), Date::fromUnix(t));
}

} // namespace tidbin::Activity

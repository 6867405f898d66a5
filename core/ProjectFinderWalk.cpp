// Discovery's walk: the node_modules folders under the user's roots.

#include "core/Paths.h"
#include "core/ProjectFinder.h"
#include "core/Walk.h"

#include <array>
#include <sys/stat.h>

namespace tidbin::ProjectFinder {

namespace {

constexpr std::string_view kModules = "node_modules";
// Folders at this level are still tested by name but never descended.
constexpr int kDeepest = 16;

// Whether the text after the name's last "." is a package extension, in any case.
bool isPackage(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string_view extension = name.substr(dot + 1);
    std::array<char, 16> lower;
    if (extension.empty() || extension.size() > lower.size()) return false;
    for (size_t i = 0; i < extension.size(); ++i) {
        char c = extension[i];
        lower[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    return skippedExtensions().contains(std::string_view(lower.data(), extension.size()));
}

// Whether `path` is a Node.js installation's global package folder: PREFIX/lib/node_modules
// beside PREFIX/bin/node or PREFIX/bin/npm. Removing it would remove npm itself.
bool isGlobalPackageFolder(const std::string& path) {
    const std::string lib = Paths::deletingLastComponent(path);
    if (Paths::lastComponent(lib) != "lib") return false;
    const std::string bin = Paths::join(Paths::deletingLastComponent(lib), "bin");
    struct stat st;
    return ::lstat((bin + "/node").c_str(), &st) == 0 || ::lstat((bin + "/npm").c_str(), &st) == 0;
}

} // namespace

const std::unordered_set<std::string_view>& skippedExtensions() {
    static const std::unordered_set<std::string_view> extensions = {
        "app",       "framework", "bundle",      "photoslibrary", "musiclibrary", "tvlibrary",
        "xcarchive", "xcodeproj", "xcworkspace", "docarchive",    "logarchive",
    };
    return extensions;
}

std::vector<std::string> modulesFolders(const std::vector<std::string>& roots,
                                        std::string_view home, const IsCancelled& isCancelled) {
    std::vector<std::string> found;
    if (roots.empty()) return found;
    const std::string excluded = std::string(home) + "/Library";
    std::unordered_set<std::string> seen;

    for (const std::string& root : roots) {
        Walk walk(root, Walk::Mode::Discover);
        while (const Walk::Entry* entry = walk.next()) {
            if (isCancelled()) break;
            if (entry->kind != Walk::Kind::Folder) continue;
            if (entry->level == 0) {
                // Below a global package folder lie the installed tools' own dependencies.
                if (Paths::lastComponent(root) == kModules && isGlobalPackageFolder(root)) break;
                continue;
            }
            std::string_view name = entry->name;
            if (name == kModules) {
                std::string path = walk.path();
                if (!isGlobalPackageFolder(path) && seen.insert(path).second)
                    found.push_back(std::move(path));
                walk.skip();
            } else if (name.starts_with('.') || entry->level >= kDeepest || isPackage(name)) {
                walk.skip();
            } else if (name == "Library" && walk.path() == excluded) {
                // The path can equal home + "/Library" only when the name is "Library".
                walk.skip();
            }
        }
    }
    return found;
}

} // namespace tidbin::ProjectFinder

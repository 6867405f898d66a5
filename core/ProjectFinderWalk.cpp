// Discovery's walk: the folders of the chosen kinds under the user's roots.

#include "core/GitProof.h"
#include "core/KindProof.h"
#include "core/Paths.h"
#include "core/ProjectFinder.h"
#include "core/Walk.h"

#include <array>
#include <optional>
#include <sys/stat.h>
#include <unordered_map>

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

namespace {

// A named rule of an enabled kind.
struct NamedRule {
    const FolderKind* kind;
    const KindMatch* match;
};

// What one discovery looks for beyond node_modules, built once per call.
class Rules {
public:
    explicit Rules(const Kinds::Set& kinds) {
        const std::vector<FolderKind>& table = Kinds::all();
        for (size_t i = 0; i < table.size(); ++i) {
            if (!kinds.contains(i) || table[i].id == Kinds::node) continue;
            for (const KindMatch& match : table[i].matches) {
                if (match.names.empty()) {
                    anyName_.push_back({&table[i], &match});
                    continue;
                }
                for (std::string_view name : match.names)
                    named_[name].push_back({&table[i], &match});
            }
        }
    }
    bool empty() const { return named_.empty() && anyName_.empty(); }
    bool anyName() const { return !anyName_.empty(); }
    // The rules for a folder of this name, most specific first.
    const std::vector<NamedRule>* named(std::string_view name) const {
        auto it = named_.find(name);
        return it == named_.end() ? nullptr : &it->second;
    }
    const std::vector<NamedRule>& ofAnyName() const { return anyName_; }

private:
    std::unordered_map<std::string_view, std::vector<NamedRule>> named_;
    std::vector<NamedRule> anyName_;
};

// The proof of one root's candidates: the rules, the git proof shared by all roots, and the
// work tree above the root, looked up once.
class Prover {
public:
    Prover(const std::string& root, GitProof& git)
        : root_(root)
        , git_(git) {}

    // The kind of the folder that `walk` returned last, among `rules`, or null. `inside`
    // is the folder's own listing when the walk read it already.
    const FolderKind* prove(const std::vector<NamedRule>& rules, const Walk& walk,
                            const Walk::Entry& entry,
                            std::optional<Walk::Listing> inside = std::nullopt) {
        const int parent = walk.parentDescriptor();
        // The walk lost its way back to the folder: nothing can be proved there.
        if (parent < 0) return nullptr;
        const KindProof::Place beside(parent, {}, walk.listing(entry.level - 1));
        const KindProof::Place within(parent, std::string(entry.name), inside);
        for (const NamedRule& rule : rules) {
            if (!KindProof::recognises(*rule.match, entry.name, beside, within)) continue;
            // A repository of its own, another mount: never a kind's folder.
            if (within.mayHave(".git") || KindProof::isMountPoint(parent, entry.name))
                return nullptr;
            if (rule.kind->provenByGit && !gitAllows(walk, entry)) return nullptr;
            return rule.kind;
        }
        return nullptr;
    }

private:
    bool gitAllows(const Walk& walk, const Walk::Entry& entry) {
        std::optional<std::string> workTree;
        // The nearest folder on the way down that holds a .git, from the listings in hand.
        for (int level = entry.level - 1; level >= 0 && !workTree; --level)
            if (walk.listing(level).contains(".git")) {
                const std::string_view path = walk.folderPath(level);
                workTree = path.empty() ? std::string("/") : std::string(path);
            }
        if (!workTree) {
            if (!aboveRoot_)
                aboveRoot_ = GitProof::workTreeAbove(Paths::deletingLastComponent(root_));
            workTree = *aboveRoot_;
        }
        return !workTree || git_.allows(*workTree, walk.path());
    }

    const std::string& root_;
    GitProof& git_;
    std::optional<std::optional<std::string>> aboveRoot_;
};

// Leaves out every found folder that lies inside another found one, unless both are
// node_modules (overlapping roots can reach a folder inside a listed one).
void dropNested(std::vector<Found>& found) {
    std::unordered_map<std::string_view, const std::string*> kinds;
    for (const Found& item : found)
        kinds.emplace(item.path, &item.kind);
    std::vector<bool> nested(found.size(), false);
    for (size_t i = 0; i < found.size(); ++i) {
        std::string_view path = found[i].path;
        for (size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
             slash = path.rfind('/', slash - 1)) {
            auto outer = kinds.find(path.substr(0, slash));
            if (outer == kinds.end()) continue;
            if (*outer->second != Kinds::node || found[i].kind != Kinds::node) {
                nested[i] = true;
                break;
            }
        }
    }
    size_t kept = 0;
    for (size_t i = 0; i < found.size(); ++i) {
        if (nested[i]) continue;
        if (kept != i) found[kept] = std::move(found[i]);
        ++kept;
    }
    found.resize(kept);
}

} // namespace

std::vector<Found> folders(const std::vector<std::string>& roots, std::string_view home,
                           const Kinds::Set& kinds, const IsCancelled& isCancelled, Stats* stats) {
    std::vector<Found> found;
    if (roots.empty()) return found;
    const std::string excluded = std::string(home) + "/Library";
    const bool modules = kinds.contains(Kinds::node);
    const Rules rules(kinds);
    GitProof git;
    std::unordered_set<std::string> seen;
    const auto list = [&](std::string path, std::string_view kind) {
        if (seen.insert(path).second) found.push_back({std::move(path), std::string(kind)});
    };

    for (const std::string& root : roots) {
        Walk walk(root, Walk::Mode::Discover);
        Prover prover(root, git);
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
                if (modules) {
                    std::string path = walk.path();
                    if (!isGlobalPackageFolder(path)) list(std::move(path), Kinds::node);
                }
                walk.skip();
                continue;
            }
            if (!rules.empty()) {
                if (const std::vector<NamedRule>* named = rules.named(name))
                    if (const FolderKind* kind = prover.prove(*named, walk, *entry)) {
                        list(walk.path(), kind->id);
                        walk.skip();
                        continue;
                    }
            }
            const bool hidden = name.starts_with('.');
            if (hidden || entry->level >= kDeepest || isPackage(name) ||
                // The path can equal home + "/Library" only when the name is "Library".
                (name == "Library" && walk.path() == excluded)) {
                // Hidden caches (.pytest_cache holds a CACHEDIR.TAG) are asked of the disk.
                if (hidden && entry->level < kDeepest && rules.anyName())
                    if (const FolderKind* kind = prover.prove(rules.ofAnyName(), walk, *entry))
                        list(walk.path(), kind->id);
                walk.skip();
                continue;
            }
            if (rules.anyName()) {
                // The walk enters the folder anyway: its listing answers at no extra cost.
                const Walk::Listing inside = walk.enter();
                if (const FolderKind* kind =
                        prover.prove(rules.ofAnyName(), walk, *entry, inside)) {
                    list(walk.path(), kind->id);
                    walk.skip();
                }
            }
        }
    }
    if (!rules.empty()) dropNested(found);
    if (stats) {
        stats->repositoriesOpened = git.repositoriesOpened();
        stats->gitSeconds = git.seconds();
        stats->gitStartSeconds = git.startSeconds();
    }
    return found;
}

std::vector<std::string> modulesFolders(const std::vector<std::string>& roots,
                                        std::string_view home, const IsCancelled& isCancelled) {
    std::vector<std::string> paths;
    for (Found& item : folders(roots, home, Kinds::Set::onlyNode(), isCancelled))
        paths.push_back(std::move(item.path));
    return paths;
}

} // namespace tidbin::ProjectFinder

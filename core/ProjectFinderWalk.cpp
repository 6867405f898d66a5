// Discovery's walk: the folders of the chosen kinds under the user's roots.

#include "core/GitProof.h"
#include "core/KindProof.h"
#include "core/Paths.h"
#include "core/ProjectFinder.h"
#include "core/Walk.h"

#include <array>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

// What a folder proved to be: its kind, and when the kind holds only if git allows the
// folder, the question put to git about it (its answer is worked out meanwhile).
struct Proof {
    const FolderKind* kind = nullptr;
    std::optional<GitProof::Ticket> question;
};

// The proof of one walk's candidates: the rules, the git proof shared by all walks, and the
// work tree above the walk's root, looked up once.
class Prover {
public:
    Prover(const std::string& root, GitProof& git, std::vector<Refused>& refused)
        : root_(root)
        , git_(git)
        , refused_(refused) {}

    // The kind of the folder that `walk` returned last, among `rules`, if any. `inside` is
    // the folder's own listing when the walk read it already.
    Proof prove(const std::vector<NamedRule>& rules, const Walk& walk, const Walk::Entry& entry,
                std::optional<Walk::Listing> inside = std::nullopt) {
        const int parent = walk.parentDescriptor();
        // The walk lost its way back to the folder: nothing can be proved there.
        if (parent < 0) return {};
        const KindProof::Place beside(parent, {}, walk.listing(entry.level - 1));
        const KindProof::Place within(parent, std::string(entry.name), inside);
        // Why the first rule that fits the folder's name failed, if none recognises it.
        std::optional<Refused> unproven;
        for (const NamedRule& rule : rules) {
            std::string why;
            if (!KindProof::recognises(*rule.match, entry.name, beside, within, &why)) {
                if (!why.empty() && !unproven)
                    unproven = Refused{walk.path(), std::string(rule.kind->id), std::move(why)};
                continue;
            }
            // A repository of its own, another mount: never a kind's folder.
            if (within.mayHave(".git")) return refuse(walk, *rule.kind, "it holds a repository");
            if (KindProof::isMountPoint(parent, entry.name))
                return refuse(walk, *rule.kind, "it is a mount point");
            if (!rule.kind->provenByGit) return {rule.kind, std::nullopt};
            return {rule.kind, askGit(walk, entry)};
        }
        if (unproven) refused_.push_back(std::move(*unproven));
        return {};
    }

private:
    Proof refuse(const Walk& walk, const FolderKind& kind, std::string reason) {
        refused_.push_back({walk.path(), std::string(kind.id), std::move(reason)});
        return {};
    }

    // The question put to the git proof about the folder: git's word where it lies in a work
    // tree, and in any case whether it holds a repository anywhere inside.
    GitProof::Ticket askGit(const Walk& walk, const Walk::Entry& entry) {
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
        return git_.ask(workTree.value_or(std::string()), walk.path(), true);
    }

    const std::string& root_;
    GitProof& git_;
    std::vector<Refused>& refused_;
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

namespace {

// One discovery: its roots walked in turn, each in one walk. A folder whose kind waits for
// git's word is left out of the walk at once, as a listed folder is, and the walk goes on
// while the git proof's own thread works the answer out. Once the walk is over, the folders
// git allowed are listed where the walk met them; one it refused is walked then, as the walk
// would have walked it had no kind matched. Every kind but node_modules needs git's word, and
// the folder's kind does not change it, so a folder that git refuses is no kind's folder at
// all.
class Discovery {
public:
    Discovery(std::string_view home, const Kinds::Set& kinds, const IsCancelled& isCancelled)
        : excluded_(std::string(home) + "/Library")
        , modules_(kinds.contains(Kinds::node))
        , rules_(kinds)
        , isCancelled_(isCancelled) {}

    void walkRoot(const std::string& root) { walk(root, 0); }

    std::vector<Found> found() {
        if (!rules_.empty()) dropNested(found_);
        return std::move(found_);
    }
    const GitProof& git() const { return git_; }
    std::vector<Refused> refused() { return std::move(refused_); }

private:
    // A folder listed pending git's word, and what becomes of it when git refuses it.
    struct Pending {
        size_t at; // its place in found_
        GitProof::Ticket question;
        int level; // the folder's own, from the discovery's root
        bool descend;
    };

    // Walks `root`, a folder at `level` below the discovery's root (0 for the root itself,
    // which is then walked from its own entry on).
    void walk(const std::string& root, int level) {
        Walk walk(root, Walk::Mode::Discover);
        Prover prover(root, git_, refused_);
        std::vector<Pending> pending;
        // A proven folder is listed now, or once git answered.
        const auto listProven = [&](std::string path, const Proof& proof, int at, bool descend) {
            if (!proof.question) {
                list(std::move(path), proof.kind->id);
                return;
            }
            pending.push_back({found_.size(), *proof.question, at, descend});
            found_.push_back({std::move(path), std::string(proof.kind->id)});
        };
        while (const Walk::Entry* entry = walk.next()) {
            if (isCancelled_()) break;
            if (entry->kind != Walk::Kind::Folder) continue;
            if (entry->level == 0) {
                // Below a global package folder lie the installed tools' own dependencies.
                if (level == 0 && Paths::lastComponent(root) == kModules &&
                    isGlobalPackageFolder(root))
                    break;
                continue;
            }
            const int at = level + entry->level;
            std::string_view name = entry->name;
            if (name == kModules) {
                if (modules_) {
                    std::string path = walk.path();
                    if (!isGlobalPackageFolder(path)) list(std::move(path), Kinds::node);
                }
                walk.skip();
                continue;
            }
            const bool hidden = name.starts_with('.');
            const bool descends = !(hidden || at >= kDeepest || isPackage(name) ||
                                    // The path can equal home + "/Library" only when the name
                                    // is "Library".
                                    (name == "Library" && walk.path() == excluded_));
            if (!rules_.empty()) {
                if (const std::vector<NamedRule>* named = rules_.named(name))
                    if (const Proof proof = prover.prove(*named, walk, *entry); proof.kind) {
                        listProven(walk.path(), proof, at, descends);
                        walk.skip();
                        continue;
                    }
            }
            if (!descends) {
                // Hidden caches (.pytest_cache holds a CACHEDIR.TAG) are asked of the disk.
                if (hidden && at < kDeepest && rules_.anyName())
                    if (const Proof proof = prover.prove(rules_.ofAnyName(), walk, *entry);
                        proof.kind)
                        listProven(walk.path(), proof, at, false);
                walk.skip();
                continue;
            }
            if (rules_.anyName()) {
                // The walk enters the folder anyway: its listing answers at no extra cost.
                const Walk::Listing inside = walk.enter();
                if (const Proof proof = prover.prove(rules_.ofAnyName(), walk, *entry, inside);
                    proof.kind) {
                    listProven(walk.path(), proof, at, true);
                    walk.skip();
                }
            }
        }
        settle(pending);
    }

    // Lists the pending folders that git allows, in place, and walks those it refused that
    // the walk would have entered.
    void settle(const std::vector<Pending>& pending) {
        if (pending.empty()) return;
        // What the walks of refused folders find goes where each folder was met.
        std::vector<Found> walked(std::make_move_iterator(found_.begin() + pending.front().at),
                                  std::make_move_iterator(found_.end()));
        found_.resize(pending.front().at);
        size_t next = 0; // in walked
        for (const Pending& each : pending) {
            const size_t at = each.at - pending.front().at;
            for (; next < at; ++next)
                found_.push_back(std::move(walked[next]));
            Found& folder = walked[next++];
            // A cancelled discovery leaves out what git did not answer yet.
            if (isCancelled_()) continue;
            std::string reason;
            if (git_.answer(each.question, &reason)) {
                list(std::move(folder.path), folder.kind);
                continue;
            }
            refused_.push_back({folder.path, folder.kind, std::move(reason)});
            if (each.descend) walk(folder.path, each.level);
        }
        for (; next < walked.size(); ++next)
            found_.push_back(std::move(walked[next]));
    }

    void list(std::string path, std::string_view kind) {
        if (seen_.insert(path).second) found_.push_back({std::move(path), std::string(kind)});
    }

    const std::string excluded_;
    const bool modules_;
    const Rules rules_;
    const IsCancelled& isCancelled_;
    GitProof git_;
    std::unordered_set<std::string> seen_;
    std::vector<Found> found_;
    std::vector<Refused> refused_;
};

} // namespace

std::vector<Found> folders(const std::vector<std::string>& roots, std::string_view home,
                           const Kinds::Set& kinds, const IsCancelled& isCancelled, Stats* stats) {
    if (roots.empty()) return {};
    Discovery discovery(home, kinds, isCancelled);
    for (const std::string& root : roots)
        discovery.walkRoot(root);
    if (stats) {
        stats->repositoriesOpened = discovery.git().repositoriesOpened();
        stats->gitSeconds = discovery.git().seconds();
        stats->gitStartSeconds = discovery.git().startSeconds();
        stats->gitAheadSeconds = discovery.git().aheadSeconds();
        stats->refused = discovery.refused();
    }
    return discovery.found();
}

std::vector<std::string> modulesFolders(const std::vector<std::string>& roots,
                                        std::string_view home, const IsCancelled& isCancelled) {
    std::vector<std::string> paths;
    for (Found& item : folders(roots, home, Kinds::Set::onlyNode(), isCancelled))
        paths.push_back(std::move(item.path));
    return paths;
}

} // namespace tidbin::ProjectFinder

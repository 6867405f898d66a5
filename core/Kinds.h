#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidbin {

// One way to recognise a kind's folder: by its name, the files beside it and the files in it.
// Names and files are compared exactly (case-sensitive). A file "exists" when lstat finds
// something there: symbolic links are never followed, a link counts as itself.
struct KindMatch {
    // The folder's names; empty: any name, recognised by `insideAny` alone.
    std::vector<std::string_view> names = {};
    // At least one of these beside the folder (none needed when empty). A "*" in a name
    // stands for any run of characters ("*.csproj").
    std::vector<std::string_view> besideAny = {};
    // Every one of these beside the folder; may name a path below it
    // ("ProjectSettings/ProjectVersion.txt").
    std::vector<std::string_view> besideAll = {};
    // At least one of these inside the folder (none needed when empty).
    std::vector<std::string_view> insideAny = {};
    // `insideAny` is CACHEDIR.TAG, which must begin with the cache tag's signature line.
    bool taggedCache = false;
    // `insideAny` is CMake's CMakeCache.txt, and the folder must be a build tree: the cache
    // names its source folder, another folder outside this one that holds CMakeLists.txt, and
    // the folder holds nothing that a build does not make (no sources, no CMakeLists.txt).
    // The source folder proves it, wherever it is, so nothing is needed beside it.
    bool cmakeCache = false;
    // Files or folders inside it that its tool rewrites on every build or install, for the
    // fingerprint and the last-used date; a "*" component stands for every entry there
    // ("lib/python*").
    std::vector<std::string_view> stamps = {};
    // What brings the folder back ("cargo build").
    std::string_view command = {};
};

// A kind of folder that a developer's tools rebuild: node_modules, Rust's target, a Python
// virtual environment...
struct FolderKind {
    // Stable identifier ("rust"): in the settings, the saved state and the command line.
    std::string_view id;
    // For people ("Rust build output").
    std::string_view name;
    // The ways its folders are recognised, most specific first.
    std::vector<KindMatch> matches = {};
    // Whether a folder inside a git work tree must be ignored by git, with nothing under it
    // tracked. Only node_modules goes without: it keeps the rules it always had.
    bool provenByGit = true;
};

// The rule table: every kind Tidbin can find, and which kinds a scan looks for.
// Read-only data built once on first use; safe on any thread.
namespace Kinds {

inline constexpr std::string_view node = "node";

// Every kind, most specific first: where two kinds recognise one folder, it is the earlier
// one's. node comes first; the kinds that take any name come last.
const std::vector<FolderKind>& all();

// The kind with this id, or null.
const FolderKind* find(std::string_view id);

// The match of `kind` that recognises a folder called `folderName`: the first whose names
// hold it, else the first that takes any name, else the first.
const KindMatch& matchFor(const FolderKind& kind, std::string_view folderName);

// The command that brings back a folder called `folderName` of the kind `id` ("cargo
// build"); empty for an unknown kind.
std::string_view command(std::string_view id, std::string_view folderName);

// The folder names of a kind as a person reads them: "target", ".venv, venv, env, .tox,
// .nox", or for a kind of any name "any folder holding CMakeCache.txt".
std::string folderNames(const FolderKind& kind);

// Whether `name` matches `pattern`, where "*" stands for any run of characters.
bool matches(std::string_view pattern, std::string_view name);

// A set of kinds, by their place in all().
class Set {
public:
    Set() = default;
    static Set of(const std::vector<std::string>& ids); // unknown ids are left out
    static Set everything();
    static Set onlyNode();

    bool contains(size_t index) const { return bits_ & (uint64_t(1) << index); }
    bool contains(std::string_view id) const;
    void insert(size_t index) { bits_ |= uint64_t(1) << index; }
    bool empty() const { return bits_ == 0; }
    // Whether a kind other than node is in the set.
    bool beyondNode() const;
    // The ids, in the order of all().
    std::vector<std::string> ids() const;

    friend bool operator==(const Set&, const Set&) = default;

private:
    uint64_t bits_ = 0;
};

// The cache tag's signature, the first line of a valid CACHEDIR.TAG.
inline constexpr std::string_view cacheTagSignature = "Signature: 8a477f597d28d172789f06886806bc55";

} // namespace Kinds

} // namespace tidbin

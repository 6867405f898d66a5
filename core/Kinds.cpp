/*
 * Holds the fixed table of rules by which folders that tools can rebuild are recognised, and the
 * lookups on it. The table is built on first use, and every lookup reads that one copy, so the
 * pointers and references handed out point into it. A kind is found by id, then one of its matches
 * is picked by folder name to give the command that rebuilds the folder. Sets of kinds keep one
 * bit per table position, and convert to and from ids by searching the table.
 */
#include "core/Kinds.h"

namespace tidbin::Kinds {

namespace {

// The order of the entries decides ties. Rust and Java both claim "target", and Dart and Java both
// claim "build"; the files beside the folder tell them apart, and where both kinds fit, the
// earlier entry is meant to win. Designated initializers must follow the member order of
// KindMatch, so a new field has to be filled in at its declared place. The views point at string
// literals, which live as long as the program.
std::vector<FolderKind> makeTable() {
    // Shared by "obj" and "bin", where one project file is enough. "bin" is a common name for
    // folders of other origins, so its match also asks for an "obj" beside it.
    const std::vector<std::string_view> dotnetProjects{"*.csproj", "*.fsproj", "*.vbproj"};
    const std::vector<std::string_view> gradleFiles{"build.gradle", "build.gradle.kts",
                                                    "settings.gradle", "settings.gradle.kts"};
    const std::vector<std::string_view> toxFiles{"tox.ini", "noxfile.py", "pyproject.toml"};
    // Used as `besideAll`, so both must be there; a folder that merely sits next to some "Assets"
    // is not taken. Names compare by case, which keeps "Obj" here apart from "obj" of .NET.
    const std::vector<std::string_view> unityFiles{"Assets", "ProjectSettings/ProjectVersion.txt"};
    // clang-format off
    return {
        {"node", "Node.js packages", {
            // The files package installers leave at the top of an installed node_modules.
            {.names = {"node_modules"},
             .stamps = {".package-lock.json", ".modules.yaml", ".yarn-state.yml",
                        ".yarn-integrity", ".bun-tag"},
             .command = "npm install"},
        }, /*provenByGit=*/false},
        {"rust", "Rust build output", {
            {.names = {"target"}, .besideAny = {"Cargo.toml"},
             .insideAny = {"CACHEDIR.TAG", ".rustc_info.json"},
             .stamps = {".rustc_info.json", "CACHEDIR.TAG", "debug", "release"},
             .command = "cargo build"},
        }},
        {"python", "Python environments", {
            {.names = {".venv", "venv", "env"},
             .besideAny = {"pyproject.toml", "requirements*.txt", "setup.py", "setup.cfg", "Pipfile",
                           "uv.lock", "poetry.lock"},
             .insideAny = {"pyvenv.cfg"},
             .stamps = {"pyvenv.cfg", "bin", "lib/python*/site-packages"},
             .command = "python3 -m venv {folder} then pip install -r requirements.txt"},
            {.names = {".tox"}, .besideAny = toxFiles, .stamps = {"*"}, .command = "tox"},
            {.names = {".nox"}, .besideAny = toxFiles, .stamps = {"*"}, .command = "nox"},
        }},
        {"dotnet", ".NET build output", {
            {.names = {"obj"}, .besideAny = dotnetProjects,
             .stamps = {"project.assets.json", "Debug", "Release"}, .command = "dotnet build"},
            {.names = {"bin"}, .besideAny = dotnetProjects, .besideAll = {"obj"},
             .stamps = {"Debug", "Release"}, .command = "dotnet build"},
        }},
        {"elixir", "Elixir build output", {
            {.names = {"_build"}, .besideAny = {"mix.exs"}, .stamps = {"dev", "test", "prod"},
             .command = "mix compile"},
            {.names = {"deps"}, .besideAny = {"mix.exs"}, .besideAll = {"mix.lock"},
             .command = "mix deps.get"},
        }},
        {"php", "PHP Composer packages", {
            {.names = {"vendor"}, .besideAll = {"composer.json", "composer.lock"},
             .stamps = {"autoload.php", "composer/installed.json"}, .command = "composer install"},
        }},
        {"unity", "Unity caches", {
            {.names = {"Library", "Temp", "Obj"}, .besideAll = unityFiles,
             .command = "the Unity editor"},
        }},
        {"dart", "Dart and Flutter build output", {
            {.names = {".dart_tool"}, .besideAny = {"pubspec.yaml"},
             .stamps = {"package_config.json"}, .command = "dart pub get"},
            {.names = {"build"}, .besideAny = {"pubspec.yaml"}, .command = "flutter build"},
        }},
        {"swift", "Swift build output", {
            {.names = {".build"}, .besideAny = {"Package.swift"},
             .stamps = {"debug", "release", "workspace-state.json"}, .command = "swift build"},
        }},
        {"haskell", "Haskell build output", {
            {.names = {".stack-work"}, .besideAny = {"stack.yaml"}, .stamps = {"dist"},
             .command = "stack build"},
            {.names = {"dist-newstyle"}, .besideAny = {"cabal.project", "*.cabal"},
             .stamps = {"cache/plan.json"}, .command = "cabal build"},
        }},
        {"zig", "Zig build output", {
            {.names = {".zig-cache", "zig-cache", "zig-out"}, .besideAny = {"build.zig"},
             .stamps = {"o", "h", "bin"}, .command = "zig build"},
        }},
        {"terraform", "Terraform providers", {
            {.names = {".terraform"}, .besideAny = {"*.tf"},
             .stamps = {"providers", "modules/modules.json"}, .command = "terraform init"},
        }},
        {"godot", "Godot caches", {
            {.names = {".godot"}, .besideAny = {"project.godot"}, .command = "the Godot editor"},
        }},
        {"web", "Web framework caches", {
            {.names = {".next", ".nuxt", ".svelte-kit", ".angular", ".turbo", ".parcel-cache",
                       ".docusaurus", ".expo"},
             .besideAny = {"package.json"},
             .stamps = {"BUILD_ID", "build-manifest.json", "tsconfig.json"},
             .command = "npm run build"},
        }},
        {"java", "Java build output", {
            {.names = {"target"}, .besideAny = {"pom.xml"},
             .stamps = {"classes", "maven-status", "maven-archiver"}, .command = "mvn package"},
            {.names = {"build", ".gradle", ".kotlin"}, .besideAny = gradleFiles,
             .stamps = {"classes", "libs", "tmp"}, .command = "gradle build"},
        }},
        {"cmake", "CMake build folders", {
            {.insideAny = {"CMakeCache.txt"}, .cmakeCache = true,
             .stamps = {"CMakeCache.txt", "CMakeFiles", "build.ninja", "Makefile"},
             .command = "cmake -S . -B {folder}"},
        }},
        {"cache", "Declared caches", {
            {.insideAny = {"CACHEDIR.TAG"}, .taggedCache = true, .stamps = {"CACHEDIR.TAG"},
             .command = "the tool that made {it}"},
        }},
    };
    // clang-format on
}

} // namespace

const std::vector<FolderKind>& all() {
    // A local static is initialised once even when several threads arrive together, and the table
    // is const from then on, so readers need no lock.
    static const std::vector<FolderKind> table = makeTable();
    return table;
}

const FolderKind* find(std::string_view id) {
    // The loop variable must stay a reference: the address returned is that of the table's own
    // element, which outlives the call.
    for (const FolderKind& kind : all())
        if (kind.id == id) return &kind;
    return nullptr;
}

// Goes by the name alone and looks at no files, so the caller must already know that the folder is
// of this kind. For python, ".nox" gives the third match and with it the command "nox". The result
// refers into `kind` and is valid only as long as that is.
const KindMatch& matchFor(const FolderKind& kind, std::string_view folderName) {
    for (const KindMatch& match : kind.matches)
        for (std::string_view name : match.names)
            if (name == folderName) return match;
    // A second pass, so that an exact name wins over a match for any name wherever the two stand
    // in the list.
    for (const KindMatch& match : kind.matches)
        if (match.names.empty()) return match;
    // Needs at least one match in `kind`, since front() of an empty vector is undefined; each
    // entry in the table has one.
    return kind.matches.front();
}

std::string_view command(std::string_view id, std::string_view folderName) {
    const FolderKind* kind = find(id);
    // Placeholders stay in the text: "cmake" gives "cmake -S . -B {folder}", for the caller to
    // fill in.
    return kind ? matchFor(*kind, folderName).command : std::string_view();
}

std::string folderNames(const FolderKind& kind) {
    std::string text;
    for (const KindMatch& match : kind.matches) {
        // A match without names is described by the first file it looks for inside; one with
        // neither names nor such files adds nothing to the text.
        if (match.names.empty() && !match.insideAny.empty()) {
            if (!text.empty()) text += ", ";
            text += "any folder holding ";
            text += match.insideAny.front();
        }
        for (std::string_view name : match.names) {
            if (!text.empty()) text += ", ";
            text += name;
        }
    }
    return text;
}

bool matches(std::string_view pattern, std::string_view name) {
    // Iterative glob with one "*" backtrack point: linear in practice for these patterns.
    size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    // Walks both strings at once. `star` is the place of the last "*" met and `resume` the place
    // in the name where the text after it is being tried. For "*.csproj" and "a.b.csproj", the
    // first "." fits but "b" is not "c", so the search goes back to just after the star and tries
    // again from the "b", until the second "." carries it to the end.
    while (n < name.size()) {
        // Tested before the plain comparison, so that a "*" in the pattern is a wildcard even
        // where the name itself holds a "*".
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p, ++n;
        } else if (star != std::string_view::npos) {
            // The star takes in one more character of the name. Going back to the last star is
            // enough, as an earlier one taking more could not find a match that this one misses.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over match an empty run, so "a*" matches "a" and "*" matches an empty name.
    // Anything else left in the pattern means that the name ended too soon.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

Set Set::of(const std::vector<std::string>& ids) {
    Set set;
    const std::vector<FolderKind>& table = all();
    // A repeated id sets the same bit again, so duplicates and the order of `ids` make no
    // difference to the result.
    for (const std::string& id : ids)
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].id == id) set.insert(i);
    return set;
}

Set Set::everything() {
    Set set;
    for (size_t i = 0; i < all().size(); ++i)
        set.insert(i);
    return set;
}

Set Set::onlyNode() {
    return of({std::string(node)});
}

bool Set::contains(std::string_view id) const {
    const std::vector<FolderKind>& table = all();
    // The index found here picks the overload that tests the bit. An id missing from the table is
    // in no set, not even the one from everything().
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].id == id) return contains(i);
    return false;
}

bool Set::beyondNode() const {
    const std::vector<FolderKind>& table = all();
    for (size_t i = 0; i < table.size(); ++i)
        if (contains(i) && table[i].id != node) return true;
    return false;
}

// Positions shift when the table changes, so ids are the form to store, and of() turns them back
// into a set.
std::vector<std::string> Set::ids() const {
    std::vector<std::string> ids;
    const std::vector<FolderKind>& table = all();
    for (size_t i = 0; i < table.size(); ++i)
        if (contains(i)) ids.emplace_back(table[i].id);
    return ids;
}

} // namespace tidbin::Kinds

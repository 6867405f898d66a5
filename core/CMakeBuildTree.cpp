// The proof of a CMake build tree: its cache names a source folder elsewhere, and it holds
// only what a build makes.

#include "core/Descriptor.h"
#include "core/KindProof.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tidbin::KindProof {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// A cache is tens of kilobytes; anything far larger is not one.
constexpr size_t kLargestCache = 16 << 20;
// Past these the tree is not looked through to the end, and so not proven.
constexpr int kDeepest = 32;
constexpr size_t kMostEntries = 20000;


// The source folder the cache in the folder `build` names, or empty.
std::string homeDirectory(int build) {
    const Descriptor file(::openat(build, "CMakeCache.txt",
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        size_t(st.st_size) > kLargestCache)
        return {};
    std::string text(size_t(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(file.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    text.resize(got);
    // "CMAKE_HOME_DIRECTORY:INTERNAL=/home/me/engine", at the start of a line.
    constexpr std::string_view key = "CMAKE_HOME_DIRECTORY:";
    for (size_t line = 0; line < text.size();) {
        size_t end = text.find('\n', line);
        if (end == std::string::npos) end = text.size();
        const std::string_view entry(text.data() + line, end - line);
        if (entry.starts_with(key)) {
            const size_t equals = entry.find('=');
            if (equals == std::string_view::npos) return {};
            std::string_view value = entry.substr(equals + 1);
            if (value.ends_with('\r')) value.remove_suffix(1);
            return std::string(value);
        }
        line = end + 1;
    }
    return {};
}

bool sameFolder(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the folder open at `source` is `build` or lies inside it.
bool liesWithin(int source, const struct stat& build) {
    Descriptor current(::fcntl(source, F_DUPFD_CLOEXEC, 0));
    for (int level = 0; current.get() >= 0 && level < 4096; ++level) {
        struct stat here;
        if (::fstat(current.get(), &here) != 0) return true;
        if (sameFolder(here, build)) return true;
        Descriptor parent(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat above;
        if (parent.get() < 0 || ::fstat(parent.get(), &above) != 0) return true;
        if (sameFolder(above, here)) return false; // the root
        std::swap(current, parent);
    }
    return true;
}

std::string lowered(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return lower;
}

std::string_view extension(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
}

// Folders of a build tree that hold sources the build generated or fetched: never looked in.
bool generatedSources(std::string_view name) {
    constexpr std::array<std::string_view, 7> names = {"CMakeFiles", "_deps", ".qt", ".rcc",
                                                       ".cmake", "Testing", "_CPack_Packages"};
    return std::find(names.begin(), names.end(), name) != names.end() ||
           name.ends_with("_autogen");
}

// What a person writes and no build makes: a project's files, sources, documents, templates.
bool handWritten(std::string_view name) {
    constexpr std::array<std::string_view, 9> names = {
        "CMakeLists.txt", ".git",         ".gitignore",    ".gitattributes", ".gitmodules",
        ".clang-format",  ".clang-tidy", ".editorconfig", "CMakePresets.json"};
    if (std::find(names.begin(), names.end(), name) != names.end()) return true;
    constexpr std::array<std::string_view, 31> sources = {
        "c",  "cc",  "cp",  "cpp", "cxx", "c++", "m",   "mm",   "s",  "asm", "f",
        "f90", "f95", "f03", "f08", "for", "cu",  "rs",  "go",   "py", "java", "kt",
        "swift", "cs", "js",  "ts",  "zig", "md",  "rst", "adoc", "in"};
    const std::string kind = lowered(extension(name));
    return std::find(sources.begin(), sources.end(), kind) != sources.end();
}

bool isHeader(std::string_view name) {
    constexpr std::array<std::string_view, 9> headers = {"h",   "hh",  "hpp", "hxx", "h++",
                                                         "inl", "ipp", "tcc", "tpp"};
    const std::string kind = lowered(extension(name));
    return std::find(headers.begin(), headers.end(), kind) != headers.end();
}

// Whether the header `name` in the build folder at `relative` is one configure_file() wrote:
// its template stands in the matching source folder.
bool configuredHeader(int source, const std::string& relative, std::string_view name) {
    const std::string folder = relative.empty() ? std::string() : relative + "/";
    for (std::string_view suffix : {".in", ".cmake", ".cmake.in"})
        for (std::string_view under : {"", "cmake/"}) {
            const std::string path =
                folder + std::string(under) + std::string(name) + std::string(suffix);
            struct stat st;
            if (::fstatat(source, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
        }
    return name.ends_with("_export.h");
}

// Whether everything in the folder open at `folder` (at `relative` in the build tree) can have
// been made by the build. `budget` counts the entries still to be looked at.
bool onlyBuildOutput(int folder, int source, const std::string& relative, int depth,
                     size_t& budget) {
    if (depth > kDeepest) return false;
    const int fd = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool clean = true;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (budget-- == 0 || handWritten(name) ||
            (isHeader(name) && !configuredHeader(source, relative, name))) {
            clean = false;
            break;
        }
        bool folderEntry = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                clean = false;
                break;
            }
            folderEntry = S_ISDIR(st.st_mode);
        }
        if (!folderEntry || generatedSources(name)) continue;
        const Descriptor inner(::openat(folder, entry->d_name, kFolderFlags));
        const std::string path =
            relative.empty() ? std::string(name) : relative + "/" + std::string(name);
        if (inner.get() < 0 || !onlyBuildOutput(inner.get(), source, path, depth + 1, budget)) {
            clean = false;
            break;
        }
    }
    // A listing cut short by an error was not looked through.
    if (clean && errno != 0) clean = false;
    ::closedir(dir);
    return clean;
}

} // namespace

int Place::openFolder() const {
    if (fd_ < 0) return -1;
    return ::openat(fd_, sub_.empty() ? "." : sub_.c_str(), kFolderFlags);
}

bool Place::isCMakeBuildTree() const {
    if (listing_ && !listing_->contains("CMakeCache.txt")) return false;
    const Descriptor build(openFolder());
    struct stat buildStatus;
    if (build.get() < 0 || ::fstat(build.get(), &buildStatus) != 0) return false;
    const std::string home = homeDirectory(build.get());
    if (!home.starts_with('/')) return false;
    // The source folder may be reached through links: it is only read.
    const Descriptor source(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat lists;
    if (source.get() < 0 ||
        ::fstatat(source.get(), "CMakeLists.txt", &lists, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(lists.st_mode))
        return false;
    if (liesWithin(source.get(), buildStatus)) return false;
    size_t budget = kMostEntries;
    return onlyBuildOutput(build.get(), source.get(), {}, 0, budget);
}

} // namespace tidbin::KindProof

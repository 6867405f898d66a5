/*
 * Works on paths as plain text: it shortens, splits, joins, normalises and compares them without
 * asking the disk. Most of the functions first drop trailing slashes through one shared helper,
 * which keeps "/" whole so that the root stays distinct from an empty path. Only home() asks the
 * system, and it passes its answer through standardize(), so that the exact comparisons of the
 * other functions hold against it.
 */
#include "core/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace tidbin::Paths {

namespace {

// `path` without its trailing slashes; a path made only of slashes keeps one.
std::string_view trimTrailingSlashes(std::string_view path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos) return path.empty() ? path : path.substr(0, 1);
    return path.substr(0, end + 1);
}

} // namespace

std::string abbreviate(std::string_view path, std::string_view home) {
    // An empty home would turn every absolute path into "~/...".
    if (home.empty()) return std::string(path);
    if (path == home) return "~";
    // The slash test keeps the match on a component boundary. With "/" as home, only "/" itself is
    // shortened: in "/a" the character after the prefix is "a", so the path comes back unchanged.
    if (path.size() > home.size() && path.substr(0, home.size()) == home &&
        path[home.size()] == '/')
        return "~" + std::string(path.substr(home.size()));
    return std::string(path);
}

std::string lastComponent(std::string_view path) {
    std::string_view trimmed = trimTrailingSlashes(path);
    if (trimmed == "/") return "/";
    size_t slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

std::string deletingLastComponent(std::string_view path) {
    std::string_view trimmed = trimTrailingSlashes(path);
    if (trimmed == "/") return "/";
    size_t slash = trimmed.rfind('/');
    if (slash == std::string_view::npos) return "";
    // Trimmed again because slashes may be doubled: "/a//b" is cut to "/a/" and then to "/a". For
    // "/a" nothing is left before the slash, which means the root.
    std::string_view parent = trimTrailingSlashes(trimmed.substr(0, slash));
    return std::string(parent.empty() ? "/" : parent);
}

std::string standardize(std::string_view path, std::string_view home) {
    std::string expanded;
    // Only a bare "~" or "~/" is expanded; "~name" stays an ordinary component.
    if (path == "~" || path.starts_with("~/"))
        expanded = std::string(home) + std::string(path.substr(1));
    else
        expanded = std::string(path);
    if (expanded.empty()) return expanded;

    const bool absolute = expanded.front() == '/';
    // The parts are views into `expanded`, which must not change until the result is built.
    std::vector<std::string_view> parts;
    std::string_view rest = expanded;
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." cancels the part before it unless that is itself a kept "..". So
            // "../a/../../b" drops "a", keeps the second ".." and gives "../../b".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
                continue;
            }
            if (absolute) // ".." above the root stays at the root
                continue;
        }
        parts.push_back(part);
    }

    std::string result;
    for (std::string_view part : parts) {
        if (absolute || !result.empty()) result += '/';
        result += part;
    }
    // Everything cancelled out: "/a/.." is the root and "a/.." the current folder.
    if (result.empty()) return absolute ? "/" : ".";
    return result;
}

std::string join(std::string_view folder, std::string_view name) {
    size_t start = name.find_first_not_of('/');
    name = start == std::string_view::npos ? std::string_view() : name.substr(start);
    if (folder.empty()) return std::string(name);
    std::string_view base = trimTrailingSlashes(folder);
    std::string result(base);
    if (base != "/") result += '/';
    result += name;
    return result;
}

bool isInside(std::string_view path, std::string_view folder) {
    folder = trimTrailingSlashes(folder);
    if (folder.empty()) return false;
    // The root already ends in the slash that the general test looks for after the folder, so it
    // needs a test of its own.
    if (folder == "/") return path.size() > 1 && path[0] == '/';
    // The extra one asks for at least one character after the slash, so "/a/" is not inside "/a".
    return path.size() > folder.size() + 1 && path.starts_with(folder) &&
           path[folder.size()] == '/';
}

std::string home() {
    // A relative or empty value cannot anchor `~` or the comparisons against home, so only
    // an absolute folder is taken; its lexical standard form keeps those comparisons exact.
    if (const char* env = std::getenv("HOME"); env && env[0] == '/') return standardize(env, "/");

    long bufferSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(bufferSize > 0 ? size_t(bufferSize) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means that the buffer was too small for the entry, so it is doubled and the call
    // repeated, up to 1 MiB. The strings of `entry` lie in `buffer`, which must therefore outlive
    // the use of `pw_dir` below.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found && found->pw_dir && found->pw_dir[0] == '/') return standardize(found->pw_dir, "/");
    return "/";
}

} // namespace tidbin::Paths

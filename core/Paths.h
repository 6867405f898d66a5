#pragma once

#include <string>
#include <string_view>

// Path helpers on plain byte strings. Nothing here touches the file system except home().
// Comparisons are exact: no case folding, no link resolution.
namespace tidbin::Paths {

// `path` with a leading `~` when it is `home` itself or lies below it, else unchanged.
// /Users/me -> ~, /Users/me/code -> ~/code, /Users/meg -> /Users/meg. An empty `home`
// abbreviates nothing.
std::string abbreviate(std::string_view path, std::string_view home);

// The last component: /a/b -> b, /a/b/ -> b, / -> /, "" -> "".
std::string lastComponent(std::string_view path);

// The path without its last component: /a/b/node_modules -> /a/b, /a/b/ -> /a, /a -> /,
// / -> /, a relative single name -> "".
std::string deletingLastComponent(std::string_view path);

// The standard form of a path: a leading `~` or `~/` is expanded with `home`, `//` and
// `/./` collapse, `..` components of an absolute path are resolved lexically (`..` above
// the root stays at the root), and a trailing `/` is dropped (except for `/` itself).
// Relative paths keep their leading `..` components.
std::string standardize(std::string_view path, std::string_view home);

// `folder` joined to `name` with exactly one `/` between them: /a + b, /a/ + b and /a + /b
// all give /a/b, and / + b gives /b. An empty `folder` gives `name` alone.
std::string join(std::string_view folder, std::string_view name);

// Whether `name` is "." or "..", the entries every listing holds for the folder itself and
// its parent.
constexpr bool isDotOrDotDot(std::string_view name) {
    return name == "." || name == "..";
}

// Whether `path` lies strictly below `folder`: /a/b is inside /a and inside /a/ and /, but
// /a is not inside itself and /ab is not inside /a. Exact, on the strings.
bool isInside(std::string_view path, std::string_view folder);

// The user's home folder: $HOME when it is an absolute path, else the password database's
// entry for the current user, else "/". Returned in standard form (no trailing `/`), so
// that exact comparisons against it hold.
std::string home();

} // namespace tidbin::Paths

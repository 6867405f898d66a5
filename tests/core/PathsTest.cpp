/*
 * Checks how path strings are shortened, split, cleaned, joined and compared, and where the home
 * folder comes from. Apart from the last test, each runs lists of inputs through one function and
 * prints the input on a mismatch, so a new edge case is one more row. Functions that need a home
 * folder take it as an argument, which keeps their results independent of the account running the
 * tests. The last test changes HOME for the process.
 */
#include "core/Paths.h"

#include "support/Fixture.h"

#include <gtest/gtest.h>
#include <pwd.h>

using namespace tidbin;

namespace {

struct Case {
    std::string input;
    std::string expected;
};

struct PairCase {
    std::string a;
    std::string b;
    std::string expected;
};

} // namespace

TEST(PathsTest, AbbreviateOnlyUnderHome) {
    const std::string home = "/Users/me";
    // A match has to end at a slash or at the end of the string: "/Users/meg/code" starts with the
    // home's nine characters, but a "g" follows.
    const std::vector<Case> cases{
        {"/Users/me", "~"},
        {"/Users/me/code/app", "~/code/app"},
        {"/Users/meg/code", "/Users/meg/code"}, // shares the prefix only
        {"/Users", "/Users"},
        {"/Volumes/Work/app", "/Volumes/Work/app"},
        {"/USERS/me/code", "/USERS/me/code"}, // no case folding
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Paths::abbreviate(c.input, home), c.expected) << c.input;

    // The root as home abbreviates only itself; an empty home abbreviates nothing.
    EXPECT_EQ(Paths::abbreviate("/", "/"), "~");
    EXPECT_EQ(Paths::abbreviate("/code", "/"), "/code");
    EXPECT_EQ(Paths::abbreviate("/code", ""), "/code");
    EXPECT_EQ(Paths::abbreviate("", ""), "");
}

TEST(PathsTest, LastComponent) {
    // Trailing slashes are skipped before the name is taken, and a path of slashes alone gives
    // "/". The byte \xff is not valid UTF-8 and must come back unchanged.
    const std::vector<Case> cases{
        {"/a/b", "b"}, {"/a/b/", "b"}, {"/a/b//", "b"}, {"/", "/"},       {"//", "/"},
        {"", ""},      {"a", "a"},     {"/a", "a"},     {"a/b c", "b c"}, {"/a/\xff", "\xff"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Paths::lastComponent(c.input), c.expected) << c.input;
}

TEST(PathsTest, DeletingLastComponent) {
    // The parent of the root is the root, while a lone relative name has the empty string as its
    // parent, not ".".
    const std::vector<Case> cases{
        {"/a/b/node_modules", "/a/b"},
        {"/a/b/", "/a"},
        {"/a//b", "/a"},
        {"/a", "/"},
        {"/", "/"},
        {"//", "/"},
        {"a", ""},
        {"a/b", "a"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Paths::deletingLastComponent(c.input), c.expected) << c.input;
}

TEST(PathsTest, Standardize) {
    const std::string home = "/home/me";
    // A ".." removes the name before it, stops at the root of an absolute path, and stays when a
    // relative path has nothing left to remove: "../../a/../b" loses only "a" and gives "../../b".
    const std::vector<Case> cases{
        {"~", "/home/me"},
        {"~/app/node_modules", "/home/me/app/node_modules"},
        {"~/", "/home/me"},
        {"~other/x", "~other/x"}, // only the user's own ~ is expanded
        {"/a/~", "/a/~"},
        {"/a//b", "/a/b"},
        {"/a/./b", "/a/b"},
        {"/a/b/", "/a/b"},
        {"/a/b/../c", "/a/c"},
        {"/a/b/../../..", "/"},
        {"/../a", "/a"},
        {"/", "/"},
        {"///", "/"},
        {"/.", "/"},
        {"", ""},
        {"a/./b/", "a/b"},
        {"../a", "../a"},
        {"../../a/../b", "../../b"},
        {"a/..", "."},
        {"/a b/\xff/node_modules/", "/a b/\xff/node_modules"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Paths::standardize(c.input, home), c.expected) << c.input;

    // A home with a trailing slash or as the root still expands to a standard path.
    EXPECT_EQ(Paths::standardize("~/x", "/home/me/"), "/home/me/x");
    // Putting "/" in place of "~" gives "//x", so repeated slashes must be collapsed after the
    // expansion.
    EXPECT_EQ(Paths::standardize("~/x", "/"), "/x");
}

TEST(PathsTest, Join) {
    // A leading slash on the second part does not replace the first, unlike with std::filesystem.
    // An empty first part adds no slash, so "b" stays relative.
    const std::vector<PairCase> cases{
        {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"/a", "/b", "/a/b"},    {"/a//", "b", "/a/b"},
        {"/", "b", "/b"},    {"", "b", "b"},       {"/a", "b/c", "/a/b/c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Paths::join(c.a, c.b), c.expected) << c.a << " + " << c.b;
}

TEST(PathsTest, IsInside) {
    // Hides the outer Case within this test, because the expected result is a bool.
    struct Case {
        const char* path;
        const char* folder;
        bool inside;
    };
    // A folder is not inside itself, even when spelled with a trailing slash, and an empty folder
    // contains nothing.
    const std::vector<Case> cases{
        {"/a/b", "/a", true}, {"/a/b", "/a/", true}, {"/a/b/c", "/a", true}, {"/a/b", "/", true},
        {"/a", "/a", false},  {"/ab", "/a", false},  {"/a/", "/a", false},   {"/b/a", "/a", false},
        {"/a", "", false},    {"/", "/", false},     {"a/b", "/", false},    {"/a/b", "/a//", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Paths::isInside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

TEST(PathsTest, IsDotOrDotDot) {
    for (const char* name : {".", ".."})
        EXPECT_TRUE(Paths::isDotOrDotDot(name)) << name;
    for (const char* name : {"", "...", ".a", "a.", "..a", "/"})
        EXPECT_FALSE(Paths::isDotOrDotDot(name)) << name;
}

TEST(PathsTest, HomeComesFromTheEnvironmentThenThePasswordDatabase) {
    {
        test::ScopedEnv env("HOME", "/home/someone/");
        EXPECT_EQ(Paths::home(), "/home/someone");
    }

    // getpwuid returns storage that later calls may overwrite, so the directory is copied into a
    // string before Paths::home() runs.
    passwd* entry = ::getpwuid(::getuid());
    const std::string fromDatabase = entry && entry->pw_dir && entry->pw_dir[0] == '/'
                                         ? Paths::standardize(entry->pw_dir, "/")
                                         : std::string("/");
    // A relative HOME counts as unusable, just like an empty one.
    for (const char* unusable : {"", "relative/home"}) {
        test::ScopedEnv env("HOME", unusable);
        EXPECT_EQ(Paths::home(), fromDatabase) << '"' << unusable << '"';
    }
    {
        test::ScopedEnv env("HOME", "");
        ::unsetenv("HOME");
        EXPECT_EQ(Paths::home(), fromDatabase);
    }
}

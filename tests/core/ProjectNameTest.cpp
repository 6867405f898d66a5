/*
 * Checks the name shown for a project and the fields filled in from the path of its node_modules
 * folder. Both tests build real folders in a temporary directory and pass that directory as home,
 * since the results depend on .git entries and modification times on disk.
 */
#include "core/Activity.h"
#include "core/ProjectFinder.h"
#include "support/Fixture.h"

#include <gtest/gtest.h>

using namespace tidbin;
using test::TempDir;

TEST(ProjectNameTest, NamesTheRepositoryWhenTheProjectSitsInsideOne) {
    TempDir dir;
    const std::string home = dir.path();
    dir.mkdirs("r/.git");
    dir.mkdirs("r/packages/web");
    dir.file("w/.git"); // a worktree's .git is a file
    dir.mkdirs("w/site");
    dir.mkdirs("plain/app");

    struct Case {
        std::string projectPath;
        std::string name;
    };
    // Folders between the repository and the project are left out: r/packages/web becomes "r ›
    // web".
    const std::vector<Case> cases{
        {dir / "r/packages/web", "r \u203A web"},
        {dir / "r", "r"}, // the repository root itself
        {dir / "w/site", "w \u203A site"},
        {dir / "plain/app", "app"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProjectFinder::name(c.projectPath, home), c.name) << c.projectPath;
}

TEST(ProjectNameTest, ProjectIsBuiltFromTheFoundPath) {
    TempDir dir;
    const std::string home = dir.path();
    dir.mkdirs("mono/.git");
    std::string modules = dir.mkdirs("mono/my app \xff/node_modules");
    dir.file("mono/my app \xff/package.json");
    TempDir::setModified(dir / "mono/my app \xff/package.json", 1650000000.5);
    // Times are set after everything exists, because creating an entry updates its folder's time.
    // Left at the current time, these entries would be newer than package.json's 1650000000.5.
    for (const char* older : {"mono/my app \xff", "mono/my app \xff/node_modules", "mono/.git"})
        TempDir::setModified(dir / older, 1600000000);

    Project project = ProjectFinder::project(modules, home);
    EXPECT_EQ(project.folderPath, modules);
    EXPECT_EQ(project.name, "mono \u203A my app \xff");
    EXPECT_EQ(project.lastUsed, Date::fromUnix(1650000000.5));
    EXPECT_EQ(project.lastUsed, Activity::lastUsed(dir / "mono/my app \xff", home));
    EXPECT_EQ(project.size, std::nullopt);
}

/*
 * Checks the paths a Project derives, its equality, and its JSON form in both directions. The
 * writing tests compare exact text, since member order and number formatting are part of the
 * stored form, and the reading tests cover what is tolerated and what throws DecodeError. Most
 * cases start from one sample project whose optional fields are absent unless a test sets them.
 */
#include "core/Project.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace tidbin;

namespace {

// The fractional date exercises number formatting: it is written as 721692800.1234567, enough
// digits to read back the identical double.
Project sample(std::optional<int64_t> size = std::nullopt) {
    return Project{"/Users/me/code/app/node_modules", "code › app",
                   Date{1700000000.123456789 - Date::referenceOffset}, size};
}

// Goes through text rather than handing the Json value straight back, so printing and parsing of
// numbers are covered too.
Project roundTrip(const Project& project) {
    return Project::fromJson(Json::parse(project.toJson().dump()));
}

} // namespace

TEST(ProjectTest, DerivedPaths) {
    const std::string home = "/Users/me";
    struct Case {
        std::string folderPath;
        std::string projectPath;
        std::string displayPath;
    };
    // The project path is the parent of node_modules, and the display path is that parent with
    // home shortened, so a node_modules directly in home shows as "~".
    const std::vector<Case> cases{
        {"/Users/me/code/app/node_modules", "/Users/me/code/app", "~/code/app"},
        {"/Users/me/node_modules", "/Users/me", "~"},
        {"/Users/meg/app/node_modules", "/Users/meg/app", "/Users/meg/app"},
        {"/node_modules", "/", "/"},
        {"/Volumes/Work/app/node_modules/", "/Volumes/Work/app", "/Volumes/Work/app"},
    };
    for (const auto& c : cases) {
        Project project{c.folderPath, "n", Date{}, std::nullopt};
        EXPECT_EQ(project.projectPath(), c.projectPath) << c.folderPath;
        EXPECT_EQ(project.displayPath(home), c.displayPath) << c.folderPath;
    }
}

TEST(ProjectTest, EqualityCoversEveryField) {
    const Project base = sample(42);
    // Each copy is changed in one field, so an equality that ignored that field fails at the
    // printed index.
    std::vector<Project> different(6, base);
    different[0].folderPath += "x";
    different[1].name += "x";
    // Doubles near 721692800 lie about 1.2e-7 apart, so adding 1e-6 really changes the stored
    // value.
    different[2].lastUsed = base.lastUsed + 1e-6;
    different[3].size = 43;
    different[4].size.reset();
    different[5].identity = FolderIdentity{1, 2};

    EXPECT_EQ(base, Project(base));
    for (size_t i = 0; i < different.size(); ++i)
        EXPECT_NE(base, different[i]) << i;
    // Size 0 is a present size, not an absent one.
    EXPECT_NE(sample(0), sample());
}

TEST(ProjectTest, WritesMembersInOrderAndSizeOnlyWhenPresent) {
    // The folderPath field is stored under the key "modulesPath". An absent size leaves its key
    // out instead of writing null.
    Project withoutSize = sample();
    EXPECT_EQ(withoutSize.toJson().dump(),
              R"({"modulesPath":"/Users/me/code/app/node_modules","name":"code › app",)"
              R"("lastUsed":721692800.1234567})");

    // Zero must still be written: testing the value instead of its presence would drop it.
    Project zero = sample(0);
    Json json = zero.toJson();
    ASSERT_TRUE(json.contains("size"));
    EXPECT_EQ(json["size"].dump(), "0");
    EXPECT_EQ(json.back().dump(), "0"); // "size" is the last member
}

TEST(ProjectTest, RoundTripsExactly) {
    // The largest int64_t, 9223372036854775807, has no exact double, so sizes must pass through
    // JSON as integers.
    for (auto size : {std::optional<int64_t>{}, std::optional<int64_t>{0},
                      std::optional<int64_t>{std::numeric_limits<int64_t>::max()},
                      std::optional<int64_t>{-1}}) {
        Project project = sample(size);
        EXPECT_EQ(roundTrip(project), project);
    }
    Project shared = sample(4096);
    // The cast comes before the shift because shifting a 32-bit int by 40 is undefined.
    shared.shared = int64_t(1) << 40;
    EXPECT_EQ(shared.toJson().back().dump(), "1099511627776"); // "shared" comes last
    EXPECT_EQ(roundTrip(shared), shared);
    // Awkward dates survive as the identical double, the 1970 epoch included.
    for (double since : {0.1 + 0.2, -Date::referenceOffset, 1e-300, 123456789.98765432}) {
        // 0.1 + 0.2 needs 17 significant digits to survive, and 1e-300 would become zero in a
        // short fixed-point format.
        Project project{"/p/node_modules", "p", Date{since}, 7};
        EXPECT_EQ(roundTrip(project).lastUsed.sinceReference, since);
    }
}

TEST(ProjectTest, RoundTripsTheFolderIdentityWhenWhole) {
    Project project = sample(7);
    // All bits set gives 18446744073709551615, which does not fit a signed 64-bit integer, so the
    // device number must stay unsigned both ways.
    project.identity = FolderIdentity{~uint64_t(0), 12345};
    Json json = project.toJson();
    EXPECT_EQ(json.dump(),
              R"({"modulesPath":"/Users/me/code/app/node_modules","name":"code › app",)"
              R"("lastUsed":721692800.1234567,"size":7,)"
              R"("device":18446744073709551615,"inode":12345})");
    EXPECT_EQ(roundTrip(project), project);
    // Half an identity reads as none and is not an error, whereas a member of the wrong type makes
    // decoding throw.
    json.erase("inode");
    EXPECT_EQ(Project::fromJson(json).identity, std::nullopt);
}

TEST(ProjectTest, ReadsAnyOrderIgnoresUnknownAndTakesNullSizeAsAbsent) {
    // Null is accepted for size because size is optional; the same null for lastUsed is rejected.
    // The integer 5 is accepted as a date.
    Project read = Project::fromJson(Json::parse(
        R"({"extra":[1,2],"size":null,"lastUsed":5,"name":"n","modulesPath":"/a/node_modules"})"));
    EXPECT_EQ(read, (Project{"/a/node_modules", "n", Date{5}, std::nullopt}));

    // An integer written as a number with an exponent or a zero fraction is still one.
    EXPECT_EQ(Project::fromJson(
                  Json::parse(R"({"modulesPath":"/a","name":"n","lastUsed":1.5,"size":1e3})"))
                  .size,
              1000);
}

TEST(ProjectTest, DecodingFailsOnMissingOrMistypedMembers) {
    // Each text is valid JSON, so the failure lies in its content. 9223372036854775808 is one more
    // than int64_t can hold, and 1e19 is also too large, though 1e3 is accepted as a size.
    const std::vector<std::string> bad{
        R"({"name":"n","lastUsed":1})",
        R"({"modulesPath":"/a","lastUsed":1})",
        R"({"modulesPath":"/a","name":"n"})",
        R"({"modulesPath":"/a","name":"n","lastUsed":null})",
        R"({"modulesPath":"/a","name":"n","lastUsed":"1"})",
        R"({"modulesPath":1,"name":"n","lastUsed":1})",
        R"({"modulesPath":"/a","name":["n"],"lastUsed":1})",
        R"({"modulesPath":"/a","name":"n","lastUsed":1,"size":1.5})",
        R"({"modulesPath":"/a","name":"n","lastUsed":1,"size":"12"})",
        R"({"modulesPath":"/a","name":"n","lastUsed":1,"size":true})",
        R"({"modulesPath":"/a","name":"n","lastUsed":1,"size":9223372036854775808})",
        R"({"modulesPath":"/a","name":"n","lastUsed":1,"size":1e19})",
        R"({"modulesPath":"/a","name":"n","lastUsed":1,"device":-1,"inode":2})",
        R"({"modulesPath":"/a","name":"n","lastUsed":1,"device":1,"inode":"2"})",
        R"([])",
        R"("project")",
        R"(null)",
    };
    for (const auto& text : bad)
        EXPECT_THROW(Project::fromJson(Json::parse(text)), DecodeError) << text;
}

TEST(ProjectTest, RefusesToWriteADateJsonCannotHold) {
    // JSON has no notation for NaN or infinity, so toJson throws instead of producing a value that
    // could not be read back.
    for (double since : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        Project project{"/a/node_modules", "a", Date{since}, std::nullopt};
        EXPECT_THROW(project.toJson(), EncodeError);
    }
}

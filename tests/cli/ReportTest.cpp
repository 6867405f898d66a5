#include "cli/Report.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <limits>

using namespace tidbin;

// The banner's lines, then one line per failure with the system's message and the folder;
// names and messages print without control characters.
TEST(Report, ResultLinesMatchTheBannerAndNameEachFailure) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    CleanupResult deleted{3, 1500000, {}, Cleaner::Method::Delete, {}};
    EXPECT_EQ(cli::resultLines(deleted, "/home/me"),
              (QStringList{"Freed 1.5 MB", "Deleted 3 node_modules."}));
    CleanupResult trashed{3,
                          1500000,
                          {"web", "a\npi"},
                          Cleaner::Method::Trash,
                          {{"web", "/home/me/code/web/node_modules", "Permission denied"},
                           {"a\npi", "/srv/a\npi/node_modules", "Input/output error"}}};
    EXPECT_EQ(
        cli::resultLines(trashed, "/home/me"),
        (QStringList{"Moved 3 node_modules to the Trash", "Empty the Trash to free 1.5 MB.",
                     "Couldn't delete web: Permission denied (~/code/web/node_modules)",
                     "Couldn't delete a\\npi: Input/output error (/srv/a\\npi/node_modules)"}));
    QLocale::setDefault(QLocale::c());
}

TEST(Report, IsoDatesInUtcWithMilliseconds) {
    EXPECT_EQ(cli::isoDate(Date::fromUnix(0)), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(cli::isoDate(Date::fromUnix(1796119200.1234)), "2026-12-01T10:00:00.123Z");
    EXPECT_EQ(cli::isoDate(Date{0}), "2001-01-01T00:00:00.000Z");
}

TEST(Report, JsonIsValidUtf8) {
    Project project{"/r/caf\xe9/node_modules", "caf\xe9", Date::fromUnix(0), std::nullopt};
    const std::string text = cli::dump(cli::listJson({project}));
    EXPECT_NE(text.find("caf\xef\xbf\xbd"), std::string::npos) << text;
    EXPECT_NE(text.find("\"size\":null"), std::string::npos) << text;
    Json parsed;
    EXPECT_NO_THROW(parsed = Json::parse(text));
}

// "errors" beside "failed", in the same order, with each folder and message.
TEST(Report, ResultJsonCarriesTheErrors) {
    CleanupResult result{1,
                         5,
                         {"web"},
                         Cleaner::Method::Delete,
                         {{"web", "/r/web/node_modules", "Permission denied"}}};
    EXPECT_EQ(cli::dump(cli::resultJson(result)),
              R"({"count":1,"bytes":5,"failed":["web"],"errors":[{"name":"web",)"
              R"("path":"/r/web/node_modules","message":"Permission denied"}],)"
              R"("method":"delete"})");
}

// The JSON total saturates instead of wrapping round to a negative number.
TEST(Report, JsonTotalSaturates) {
    std::vector<Project> projects(1100,
                                  Project{"/r/x/node_modules", "x", Date{}, int64_t(1) << 53});
    EXPECT_EQ(cli::listJson(projects)["totalSize"].get<int64_t>(),
              std::numeric_limits<int64_t>::max());
}

// Terminal columns: wide East Asian characters take two, combining marks none; a text too
// wide is cut in the middle and never exceeds the width, even half-way through a wide one.
TEST(Report, TextIsMeasuredAndCutInTerminalColumns) {
    const std::pair<const char16_t*, int> widths[] = {
        {u"web", 3},    {u"数据处理", 8}, {u"cafe\u0301", 4},
        {u"한국어", 6}, {u"ｗｉｄｅ", 8}, {u"", 0},
    };
    for (const auto& [text, columns] : widths)
        EXPECT_EQ(cli::columns(QString::fromUtf16(text)), columns)
            << QString::fromUtf16(text).toStdString();

    const std::tuple<const char16_t*, int, const char16_t*> cuts[] = {
        {u"abcdefghij", 10, u"abcdefghij"}, {u"abcdefghij", 7, u"abc…hij"},
        {u"abcdefghij", 6, u"abc…ij"},      {u"数据处理工具", 7, u"数…工具"},
        {u"数据处理工具", 6, u"数…具"},
    };
    for (const auto& [text, width, cut] : cuts) {
        const QString fitted = cli::fitted(QString::fromUtf16(text), width);
        EXPECT_EQ(fitted, QString::fromUtf16(cut)) << fitted.toStdString();
        EXPECT_LE(cli::columns(fitted), width);
    }
}

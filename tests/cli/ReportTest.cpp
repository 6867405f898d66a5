/*
 * Feeds hand-built cleanup results, projects and disks to the command line's report functions and
 * compares the output with exact text. Readable lines come back as Qt strings, whose sizes are
 * worded by Qt's process-wide default locale, so the tests that check them set US English first
 * and put the C locale back at the end. The JSON side builds a value with listJson or resultJson,
 * which is either indexed directly or turned into text by dump, where key order and escaping count
 * too.
 */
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
    // The two failures cover both path forms: the one under /home/me is shortened to ~, the one in
    // /srv stays whole. The newline in the second name must print as a backslash and an n, or one
    // failure would spread over two lines.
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
    // EXPECT failures don't end the test, so this runs even after a mismatch and later tests don't
    // inherit the US locale.
    QLocale::setDefault(QLocale::c());
}

TEST(Report, IsoDatesInUtcWithMilliseconds) {
    EXPECT_EQ(cli::isoDate(Date::fromUnix(0)), "1970-01-01T00:00:00.000Z");
    // The fourth decimal is dropped: .1234 s prints as .123.
    EXPECT_EQ(cli::isoDate(Date::fromUnix(1796119200.1234)), "2026-12-01T10:00:00.123Z");
    // A bare Date counts seconds from 2001, not from 1970 as fromUnix does, so the same 0 gives
    // two different days.
    EXPECT_EQ(cli::isoDate(Date{0}), "2001-01-01T00:00:00.000Z");
}

TEST(Report, JsonIsValidUtf8) {
    // The byte E9 is é in Latin-1 but an incomplete sequence in UTF-8; Linux file names may hold
    // such bytes.
    Project project{"/r/caf\xe9/node_modules", "caf\xe9", Date::fromUnix(0), std::nullopt};
    const std::string text = cli::dump(cli::listJson({project}));
    // EF BF BD is U+FFFD, the replacement character, standing in for the bad byte.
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
    // 1024 sizes of 2^53 already make 2^63, one past the largest int64_t, so 1100 are sure to
    // overflow a plain sum.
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

    // The ellipsis takes one column. At width 6, five remain: three go to the head and two to the
    // tail, "abc…ij". A wide character that doesn't fit its half is left out: at width 7 the
    // head's three columns hold just 数, and the tail uses the four left over for 工具.
    const std::tuple<const char16_t*, int, const char16_t*> cuts[] = {
        {u"abcdefghij", 10, u"abcdefghij"}, {u"abcdefghij", 7, u"abc…hij"},
        {u"abcdefghij", 6, u"abc…ij"},      {u"数据处理工具", 7, u"数…工具"},
        {u"数据处理工具", 6, u"数…具"},
    };
    for (const auto& [text, width, cut] : cuts) {
        const QString fitted = cli::fitted(QString::fromUtf16(text), width);
        EXPECT_EQ(fitted, QString::fromUtf16(cut)) << fitted.toStdString();
        // Not equality: "数…具" fills five of its six columns, as another wide character would need
        // two.
        EXPECT_LE(cli::columns(fitted), width);
    }
}

// Data shared with other files follows the size on its row, is summed under the total, and
// travels in JSON beside each size; nothing is added where nothing is shared.
TEST(Report, SharedPartBesideTheSize) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Project shares{"/r/a/node_modules", "a", Date::fromUnix(0), 1000};
    shares.shared = 4'000'000;
    Project own{"/r/b/node_modules", "b", Date::fromUnix(0), 2000};
    Project unmeasured{"/r/c/node_modules", "c", Date::fromUnix(0), std::nullopt};
    const QStringList lines =
        cli::projectLines({shares, own, unmeasured}, Date::fromUnix(0), "/home/me");
    EXPECT_TRUE(lines[0].startsWith("1 KB + 4 MB shared  ")) << lines[0].toStdString();
    // Sizes are right-aligned to the widest one: "1 KB + 4 MB shared" has 18 characters, so "2 KB"
    // gets 14 spaces before it.
    EXPECT_TRUE(lines[1].startsWith("              2 KB  ")) << lines[1].toStdString();
    EXPECT_EQ(
        cli::sharedLines({shares, own}),
        QStringList{"4 MB more is shared with other files: it is freed only when they go too."});
    EXPECT_TRUE(cli::sharedLines({own, unmeasured}).isEmpty());

    const Json json = cli::listJson({shares, own, unmeasured});
    EXPECT_EQ(json["projects"][0]["shared"], 4'000'000);
    EXPECT_EQ(json["projects"][1]["shared"], 0);
    // An unmeasured project has null here, which keeps "not known" apart from a measured 0.
    EXPECT_TRUE(json["projects"][2]["shared"].is_null());
    // 1000 + 2000: the unmeasured project adds nothing, and shared bytes are kept out of this
    // total.
    EXPECT_EQ(json["totalSize"], 3000);
    EXPECT_EQ(json["totalShared"], 4'000'000);
    QLocale::setDefault(QLocale::c());
}

TEST(Report, FreeSpaceOfEachDisk) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const std::vector<DiskUsage::Disk> disks{{"/home", 61'000'000'000, 500'000'000'000},
                                             {"/mnt/new\nline", 1'500'000, 2'000'000}};
    EXPECT_EQ(cli::diskLines(disks),
              (QStringList{"61 GB free on /home", "1.5 MB free on /mnt/new\\nline"}));
    // Inside the raw string, \n is JSON's own two-character escape, so parsing gives back the real
    // newline in the mount point.
    EXPECT_EQ(cli::dump(cli::listJson({}, disks)["disks"]),
              R"([{"mountPoint":"/home","freeBytes":61000000000,"totalBytes":500000000000},)"
              R"({"mountPoint":"/mnt/new\nline","freeBytes":1500000,"totalBytes":2000000}])");
    // Without disks the key is still there with an empty array, so a reader can loop over it
    // without a test.
    EXPECT_EQ(cli::listJson({})["disks"], Json::array());
    QLocale::setDefault(QLocale::c());
}

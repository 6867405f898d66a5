/*
 * Pins the exact text produced for paths, byte counts, ages, result lines, dates and JSON by
 * comparing it with literal expectations. Size formatting follows QLocale's process-wide default,
 * so the two tests that change it set the C locale again before they end, which keeps their choice
 * from leaking into later tests.
 */
#include "app/store/Format.h"
#include "cli/Arguments.h"
#include "cli/Report.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace tidbin;

TEST(Arguments, BytesSurviveTheRoundTrip) {
    const std::string cases[] = {
        "",
        "/plain/ascii",
        "/caf\xc3\xa9/\xe2\x80\xba/\xf0\x9f\x98\x80", // valid UTF-8 of 2, 3 and 4 bytes
        "/caf\xe9",                                   // Latin-1
        "/\xc3",                                      // truncated sequence
        "/\xed\xa0\x80",                              // an encoded surrogate
        "/\xc0\xaf",                                  // overlong
        "/\xff\xfe\x80 end",
    };
    // Linux paths are bytes, not text, so decoding must keep even invalid sequences recoverable;
    // otherwise a path read in could not be opened again.
    for (const std::string& bytes : cases)
        EXPECT_EQ(cli::toBytes(cli::fromBytes(bytes)), bytes) << bytes;
    EXPECT_EQ(cli::fromBytes("/caf\xc3\xa9"), QStringLiteral("/café"));
    // The display form is lossy: the stray byte becomes U+FFFD, so this text cannot be turned back
    // into the path.
    EXPECT_EQ(cli::displayPath("/caf\xe9"), QStringLiteral("/caf\uFFFD"));
}

TEST(Format, ByteCountInDecimalFileStyle) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Rounding can carry into the next unit: 999999 is 1000 KB when rounded, so it shows as 1 MB.
    // KB has no decimals, MB at most one and GB at most two, with trailing zeros dropped.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "Zero KB"},          {1, "1 byte"},        {999, "999 bytes"},
        {1000, "1 KB"},          {1499, "1 KB"},       {12000, "12 KB"},
        {999999, "1 MB"},        {1500000, "1.5 MB"},  {123456789, "123.5 MB"},
        {1230000000, "1.23 GB"}, {5000000000, "5 GB"}, {999999999999, "1 TB"},
        {INT64_MAX, "9.22 EB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(Format::byteCount(bytes), QString::fromUtf8(text)) << bytes;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Format::byteCount(1500000), QStringLiteral("1,5 MB"));
    QLocale::setDefault(QLocale::c());
}

TEST(Format, AgeInTheLargestWholeUnit) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const Date now = Date::now();
    // Seconds before now. Units are cut down, not rounded: 13 days is 1.86 weeks and reads as 1
    // week. The negative case is a date in the future.
    const std::pair<double, const char*> cases[] = {
        {-600, "just now"},          {59 * 60, "just now"},       {61 * 60, "1 hour ago"},
        {86400 * 1.5, "1 day ago"},  {86400 * 13, "1 week ago"},  {86400 * 15, "2 weeks ago"},
        {86400 * 45, "1 month ago"}, {86400 * 400, "1 year ago"}, {86400 * 800, "2 years ago"},
    };
    for (const auto& [ago, text] : cases)
        EXPECT_EQ(Format::age(now + -ago, now), QString::fromUtf8(text)) << ago;
    QLocale::setDefault(QLocale::c());
}

TEST(Report, ResultLinesMatchTheBanner) {
    CleanupResult deleted{3, 1500000, {}, Cleaner::Method::Delete, {}};
    EXPECT_EQ(cli::resultLines(deleted), (QStringList{"Freed 1.5 MB", "Deleted 3 node_modules."}));
    CleanupResult trashed{3, 1500000, {"web", "api"}, Cleaner::Method::Trash, {}};
    EXPECT_EQ(cli::resultLines(trashed),
              (QStringList{"Moved 3 node_modules to the Trash", "Empty the Trash to free 1.5 MB.",
                           QStringLiteral("Couldn’t delete: web, api")}));
    // With nothing removed, the failure line stands alone, without a "Freed" line for zero bytes.
    CleanupResult allFailed{0, 0, {"web"}, Cleaner::Method::Delete, {}};
    EXPECT_EQ(cli::resultLines(allFailed), QStringList{QStringLiteral("Couldn’t delete: web")});
}

TEST(Report, IsoDatesInUtcWithMilliseconds) {
    EXPECT_EQ(cli::isoDate(Date::fromUnix(0)), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(cli::isoDate(Date::fromUnix(1796119200.1234)), "2026-12-01T10:00:00.123Z");
    // Date's own zero is 2001, not 1970, so Unix seconds must go through fromUnix.
    EXPECT_EQ(cli::isoDate(Date{0}), "2001-01-01T00:00:00.000Z");
}

TEST(Report, JsonIsValidUtf8) {
    // The lone 0xe9 byte is invalid UTF-8 and must come out as U+FFFD; the absent size must come
    // out as null, not 0.
    Project project{"/r/caf\xe9/node_modules", "caf\xe9", Date::fromUnix(0), std::nullopt};
    const std::string text = cli::dump(cli::listJson({project}));
    EXPECT_NE(text.find("caf\xef\xbf\xbd"), std::string::npos) << text;
    EXPECT_NE(text.find("\"size\":null"), std::string::npos) << text;
    Json parsed;
    EXPECT_NO_THROW(parsed = Json::parse(text));
}

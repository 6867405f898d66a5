#include "app/store/Format.h"

#include "StoreHarness.h"

#include <QLocale>

using namespace tidbin;
using namespace tidbin::test;

class FormatTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void byteCountInDecimalFileStyle() {
        const std::pair<int64_t, const char*> cases[] = {
            {0, "Zero KB"},          {1, "1 byte"},        {999, "999 bytes"},
            {1000, "1 KB"},          {1499, "1 KB"},       {12000, "12 KB"},
            {999999, "1 MB"},        {1500000, "1.5 MB"},  {123456789, "123.5 MB"},
            {1230000000, "1.23 GB"}, {5000000000, "5 GB"}, {999999999999, "1 TB"},
            {INT64_MAX, "9.22 EB"},
        };
        for (const auto& [bytes, text] : cases)
            QCOMPARE(Format::byteCount(bytes), QString::fromUtf8(text));
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(Format::byteCount(1500000), QStringLiteral("1,5 MB"));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void ageInTheLargestWholeUnit() {
        const Date now = Date::now();
        const std::pair<double, const char*> cases[] = {
            {-600, "just now"},          {59 * 60, "just now"},       {61 * 60, "1 hour ago"},
            {86400 * 1.5, "1 day ago"},  {86400 * 13, "1 week ago"},  {86400 * 15, "2 weeks ago"},
            {86400 * 45, "1 month ago"}, {86400 * 400, "1 year ago"}, {86400 * 800, "2 years ago"},
        };
        for (const auto& [ago, text] : cases)
            QCOMPARE(Format::age(now + -ago, now), QString::fromUtf8(text));
    }

    // The banner's three texts for each kind of run; failed names are shown decoded.
    void cleanupTexts_data() {
        QTest::addColumn<CleanupResult>("result");
        QTest::addColumn<QStringList>("texts"); // headline, detail, failures
        const auto result = [](int64_t count, int64_t bytes, std::vector<std::string> failed,
                               Cleaner::Method method) {
            return CleanupResult{count, bytes, std::move(failed), method, {}};
        };
        QTest::newRow("deleted") << result(3, 1500000, {}, Cleaner::Method::Delete)
                                 << QStringList{"Freed 1.5 MB", "Deleted 3 node_modules.", ""};
        QTest::newRow("trashed") << result(1, 2000, {}, Cleaner::Method::Trash)
                                 << QStringList{"Moved 1 node_modules to the Trash",
                                                "Empty the Trash to free 2 KB.", ""};
        QTest::newRow("partly failed")
            << result(2, 0, {"web", "odd\xff"}, Cleaner::Method::Delete)
            << QStringList{"Freed Zero KB", "Deleted 2 node_modules.",
                           QString::fromUtf8("Couldn’t delete: web, odd\xef\xbf\xbd")};
        QTest::newRow("all failed")
            << result(0, 0, {"web", "web"}, Cleaner::Method::Trash)
            << QStringList{"", "", QString::fromUtf8("Couldn’t delete: web, web")};
    }
    void cleanupTexts() {
        QFETCH(CleanupResult, result);
        QFETCH(QStringList, texts);
        QCOMPARE(Format::cleanupHeadline(result), texts[0]);
        QCOMPARE(Format::cleanupDetail(result), texts[1]);
        QCOMPARE(Format::cleanupFailures(result), texts[2]);
    }

    void foldersAreAbbreviated() {
        const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
        QCOMPARE(Format::abbreviate(home + "/code"), QString("~/code"));
        QCOMPARE(Format::abbreviate(home), QString("~"));
        QCOMPARE(Format::abbreviate(home + "x/code"), home + "x/code");
        QCOMPARE(Format::folderList({home + "/code", "/Volumes/work"}),
                 QString("~/code, /Volumes/work"));
        QCOMPARE(Format::folderList({}), QString());
    }

    void agesOfQtDates() {
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        QCOMPARE(Format::age(now.addSecs(-2 * 3600 - 5), now), QString("2 hours ago"));
        QCOMPARE(Format::age(now.addSecs(-59 * 60), now), QString("just now"));
        QCOMPARE(Format::age(QDateTime(), now), QString());
    }
};

TIDBIN_STORE_TEST_MAIN(FormatTest)
#include "FormatTest.moc"

#include "app/store/Format.h"

#include "StoreHarness.h"

#include <QLocale>

using namespace tidbin;
using namespace tidbin::test;

class FormatTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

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

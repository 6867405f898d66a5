/*
 * Checks the exact user-facing strings that Format builds for sizes, ages, paths, removal prompts
 * and cleanup results. The calls work on plain values, so no store, scan or removal runs here.
 * Short cases loop over a table of input and expected text. The longer sets are QtTest data
 * tables, where a slot ending in _data fills rows and the slot of the same name runs once per row.
 * The state shared between the tests is the process-wide default QLocale, so a test that changes
 * it has to put it back.
 */
#include "app/store/Format.h"

#include "StoreHarness.h"

#include <QLocale>

using namespace tidbin;
using namespace tidbin::test;

// QtTest runs the private slots in the order they are declared. The _data slots are not tests
// themselves: each is called ahead of the slot it feeds.
class FormatTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test. Decimal separators follow the default locale, so without
    // this the expected "1.5 MB" would depend on the machine's settings.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Units step by 1000, not 1024. KB shows no decimals, MB up to one and GB up to two, with
    // trailing zeros dropped: 123456789 gives "123.5 MB" and 5000000000 gives "5 GB". Rounding can
    // carry into the next unit, so 999999 reads "1 MB" rather than "1000 KB". Zero has its own
    // wording, and INT64_MAX guards the top of the range.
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
        // Shows that the locale is read when byteCount is called, not cached from an earlier call:
        // the same 1500000 now gets a comma.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(Format::byteCount(1500000), QStringLiteral("1,5 MB"));
        // Later tests expect a decimal point, so the English locale must be back before they run.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Ages are cut down to whole units, not rounded: 13 days is 1 week, 15 days is 2 weeks, and
    // 800 days is 2 years. Anything under an hour is "just now".
    void ageInTheLargestWholeUnit() {
        const Date now = Date::now();
        const std::pair<double, const char*> cases[] = {
            {-600, "just now"},          {59 * 60, "just now"},       {61 * 60, "1 hour ago"},
            {86400 * 1.5, "1 day ago"},  {86400 * 13, "1 week ago"},  {86400 * 15, "2 weeks ago"},
            {86400 * 45, "1 month ago"}, {86400 * 400, "1 year ago"}, {86400 * 800, "2 years ago"},
        };
        // A positive ago lies in the past. The -600 row becomes now + 600, a time ten minutes
        // ahead, and must read "just now" rather than a negative age. Passing the same now to both
        // sides keeps the differences exact.
        for (const auto& [ago, text] : cases)
            QCOMPARE(Format::age(now + -ago, now), QString::fromUtf8(text));
    }

    // The banner's three texts for each kind of run; failed names are shown decoded.
    void cleanupTexts_data() {
        // The column names and types must match the QFETCH calls in cleanupTexts, which look them
        // up by name at run time.
        QTest::addColumn<CleanupResult>("result");
        QTest::addColumn<QStringList>("texts"); // headline, detail, failures
        // Builds a result with names of failed projects but no failure details. The fields not
        // listed keep their defaults; rows that need another alreadyGone set it afterwards.
        const auto result = [](int64_t count, int64_t bytes, std::vector<std::string> failed,
                               Cleaner::Method method) {
            return CleanupResult{count, bytes, std::move(failed), method, {}};
        };
        QTest::newRow("deleted") << result(3, 1500000, {}, Cleaner::Method::Delete)
                                 << QStringList{"Freed 1.5 MB", "Deleted 3 node_modules.", ""};
        // Trashed folders still take up space, so the headline counts folders and the size moves
        // to the detail as what emptying the Trash would free.
        QTest::newRow("trashed") << result(1, 2000, {}, Cleaner::Method::Trash)
                                 << QStringList{"Moved 1 node_modules to the Trash",
                                                "Empty the Trash to free 2 KB.", ""};
        // Two folders went but added 0 bytes, and the headline still appears as "Freed Zero KB".
        // The byte ff is not valid UTF-8 and decodes to U+FFFD, written as ef bf bd in the
        // expected text.
        QTest::newRow("partly failed")
            << result(2, 0, {"web", "odd\xff"}, Cleaner::Method::Delete)
            << QStringList{"Freed Zero KB", "Deleted 2 node_modules.",
                           QString::fromUtf8("Couldn’t delete: web, odd\xef\xbf\xbd")};
        // Something else (the command line, a shell, npm) removed them first.
        CleanupResult gone = result(0, 0, {}, Cleaner::Method::Delete);
        gone.alreadyGone = 1;
        QTest::newRow("already removed")
            << gone
            << QStringList{"Already removed", "1 folder was already removed by something else.",
                           ""};
        CleanupResult some = result(2, 1500000, {}, Cleaner::Method::Delete);
        some.alreadyGone = 3;
        QTest::newRow("some already removed")
            << some
            << QStringList{"Freed 1.5 MB",
                           "Deleted 2 node_modules. 3 folders were already removed by "
                           "something else.",
                           ""};
        // With nothing removed and nothing already gone, headline and detail are empty and just
        // the failures remain. Equal names are both listed, since two projects may share one.
        QTest::newRow("all failed")
            << result(0, 0, {"web", "web"}, Cleaner::Method::Trash)
            << QStringList{"", "", QString::fromUtf8("Couldn’t move to the Trash: web, web")};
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
        // A path that merely starts with the same characters as the home folder is left whole: the
        // match has to end at a path separator.
        QCOMPARE(Format::abbreviate(home + "x/code"), home + "x/code");
        QCOMPARE(Format::folderList({home + "/code", "/Volumes/work"}),
                 QString("~/code, /Volumes/work"));
        QCOMPARE(Format::folderList({}), QString());
    }

    // The QDateTime overload cuts down the same way: 2 hours and 5 seconds is "2 hours ago". An
    // invalid date gives an empty string.
    void agesOfQtDates() {
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        QCOMPARE(Format::age(now.addSecs(-2 * 3600 - 5), now), QString("2 hours ago"));
        QCOMPARE(Format::age(now.addSecs(-59 * 60), now), QString("just now"));
        QCOMPARE(Format::age(QDateTime(), now), QString());
    }

    // With only node_modules looked for, every text is the one of old; with another kind on,
    // they speak of folders, with their plurals.
    void textsOfKinds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The Format call is evaluated here, while the table is filled, so textsOfKinds has just
        // two strings to compare.
        const auto row = [](const char* name, const QString& text, const char* expected) {
            QTest::newRow(name) << text << QString::fromUtf8(expected);
        };
        row("looking, modules", Format::lookingFor(true), "Looking for node_modules…");
        row("looking, folders", Format::lookingFor(false), "Looking for rebuildable folders…");
        row("count, modules", Format::countText(3, true), "in 3 node_modules");
        row("count, one folder", Format::countText(1, false), "in 1 folder");
        row("in, modules", Format::inFolders(2'300'000'000, 31, true), "2.3 GB in 31 node_modules");
        row("in, folders", Format::inFolders(2'300'000'000, 31, false), "2.3 GB in 31 folders");
        // A count of zero drops the size altogether instead of showing "Zero KB in 0 folders".
        row("in, none", Format::inFolders(0, 0, false), "No folders");
        row("in, no modules", Format::inFolders(0, 0, true), "No node_modules");
        row("nothing, modules", Format::nothingIn("~/code", true), "No node_modules in ~/code.");
        row("nothing, folders", Format::nothingIn("~/code", false),
            "No rebuildable folders in ~/code.");
        row("title, modules", Format::confirmTitle(3, false, {}, {}, true),
            "Delete 3 node_modules?");
        row("title, modules, trash", Format::confirmTitle(3, true, {}, {}, true),
            "Move 3 node_modules to the Trash?");
        // A single target with a project name is titled by project and folder. With empty names,
        // as in the "title, one folder" row, the title falls back to the count.
        row("title, one project", Format::confirmTitle(1, false, "web", "node_modules", true),
            "Delete web’s node_modules?");
        row("title, one target", Format::confirmTitle(1, true, "api", "target", false),
            "Move api’s target to the Trash?");
        row("title, folders", Format::confirmTitle(3, false, {}, {}, false), "Delete 3 folders?");
        row("title, one folder", Format::confirmTitle(1, false, {}, {}, false), "Delete 1 folder?");
        row("title, folders, trash", Format::confirmTitle(3, true, {}, {}, false),
            "Move 3 folders to the Trash?");
        // An empty command list falls back to npm install.
        row("detail, none", Format::confirmDetail({}, 2), "npm install brings them back.");
        // Two numbers vary separately: the folder count picks "it" or "them", while the number of
        // commands picks "brings" or "bring". One command for 3 folders gives "brings them back";
        // two commands give "bring them back".
        row("detail, one folder", Format::confirmDetail({"cargo build"}, 1),
            "cargo build brings it back.");
        row("detail, folders", Format::confirmDetail({"cargo build"}, 3),
            "cargo build brings them back.");
        row("detail, two", Format::confirmDetail({"npm install", "cargo build"}, 2),
            "npm install and cargo build bring them back.");
        row("detail, three",
            Format::confirmDetail({"npm install", "cargo build", "pip install"}, 5),
            "npm install, cargo build and pip install bring them back.");
        // The {it} placeholder inside a command is filled with the pronoun for the folder count,
        // here "it" for 1.
        row("detail, its own number", Format::confirmDetail({"the tool that made {it}"}, 1),
            "the tool that made it brings it back.");
        row("explanation, delete",
            Format::confirmExplanation(1'200'000'000, false, {"npm install"}, 1),
            "This frees 1.2 GB right away. Your code isn’t touched; npm install brings it back.");
        row("explanation, trash",
            Format::confirmExplanation(1'200'000'000, true, {"npm install"}, 2),
            "1.2 GB comes back when you empty the Trash. Your code isn’t touched; npm install "
            "brings them back.");
        row("action, modules", Format::removeAction("node_modules", false), "Delete node_modules…");
        row("action, modules, trash", Format::removeAction("node_modules", true),
            "Move node_modules to Trash…");
        row("action, venv", Format::removeAction(".venv", true), "Move .venv to Trash…");
        CleanupResult trashed{3, 5000, {}, Cleaner::Method::Trash, {}};
        row("headline, modules", Format::cleanupHeadline(trashed),
            "Moved 3 node_modules to the Trash");
        // The row above already holds its finished text, so changing the result here affects only
        // the next row. That earlier row also shows that onlyNodeKind starts out true.
        trashed.onlyNodeKind = false;
        row("headline, folders", Format::cleanupHeadline(trashed), "Moved 3 folders to the Trash");
        CleanupResult deleted{1, 5000, {}, Cleaner::Method::Delete, {}};
        row("detail, modules", Format::cleanupDetail(deleted), "Deleted 1 node_modules.");
        deleted.onlyNodeKind = false;
        row("detail, folder", Format::cleanupDetail(deleted), "Deleted 1 folder.");
        row("question, modules, trash", Format::removalQuestion(3, 21'700'000, true, true),
            "Move 3 node_modules to the Trash (21.7 MB)?");
        row("question, one folder", Format::removalQuestion(1, 5000, false, false),
            "Delete 1 folder (5 KB)?");
        row("preview, folders", Format::removalPreview(10, 21'700'000, true, false),
            "Would move 10 folders to the Trash (21.7 MB).");
        row("preview, one modules", Format::removalPreview(1, 5000, false, true),
            "Would delete 1 node_modules (5 KB).");
        row("untouched, one folder", Format::leftUntouched(1, false), "1 folder left untouched");
        row("untouched, modules", Format::leftUntouched(2, true), "2 node_modules left untouched");
    }
    void textsOfKinds() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }
};

// Q_OBJECT is used in a .cpp file, so the moc output has to be included below, after the class
// definition.
TIDBIN_STORE_TEST_MAIN(FormatTest)
#include "FormatTest.moc"

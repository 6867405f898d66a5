#include "StoreHarness.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace tidbin;
using tidbin::test::TempDir;

namespace {

using Folders = std::vector<std::string>;

QString iniPath(const TempDir& dir) {
    return QString::fromStdString(dir / "settings.ini");
}

// Writes raw INI text, as another version or a hand edit could have left it.
void writeIni(const TempDir& dir, const QByteArray& text) {
    QFile file(iniPath(dir));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

class PreferencesTest : public QObject {
    Q_OBJECT

private slots:
    void firstLaunchReadsDefaultsAndWritesNothing() {
        TempDir dir;
        {
            QSettings settings(iniPath(dir), QSettings::IniFormat);
            Preferences prefs(settings);
            QCOMPARE(prefs.folders(), Folders{});
            QCOMPARE(prefs.sort(), SortOrder::Oldest);
            QCOMPARE(prefs.useTrash(), false);
        }
        QVERIFY(!QFile::exists(iniPath(dir)));
    }

    // Values as typed QVariants, the way a typed settings store holds them.
    void storedValuesAndTheirTypeRules_data() {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<int>("sort");
        QTest::addColumn<bool>("useTrash");
        const int oldest = int(SortOrder::Oldest);
        QTest::newRow("all set") << QVariantMap{{"folders", QStringList{"/a", "/b"}},
                                                {"sort", "name"},
                                                {"useTrash", true}}
                                 << QStringList{"/a", "/b"} << int(SortOrder::Name) << true;
        QTest::newRow("largest") << QVariantMap{{"sort", "largest"}} << QStringList{}
                                 << int(SortOrder::Largest) << false;
        QTest::newRow("sort in the wrong case")
            << QVariantMap{{"sort", "Largest"}} << QStringList{} << oldest << false;
        QTest::newRow("sort stored as a number")
            << QVariantMap{{"sort", 1}} << QStringList{} << oldest << false;
        QTest::newRow("useTrash stored as a number")
            << QVariantMap{{"useTrash", 1}} << QStringList{} << oldest << false;
        QTest::newRow("folders not a list")
            << QVariantMap{{"folders", 3}} << QStringList{} << oldest << false;
        QTest::newRow("folders with a number among strings")
            << QVariantMap{{"folders", QVariantList{"/a", 7, "/b"}}} << QStringList{} << oldest
            << false;
        QTest::newRow("folders as a list of strings")
            << QVariantMap{{"folders", QVariantList{"/a", "/b"}}} << QStringList{"/a", "/b"}
            << oldest << false;
    }
    void storedValuesAndTheirTypeRules() {
        QFETCH(QVariantMap, stored);
        QFETCH(QStringList, folders);
        QFETCH(int, sort);
        QFETCH(bool, useTrash);
        TempDir dir;
        QSettings settings(iniPath(dir), QSettings::IniFormat);
        for (auto it = stored.begin(); it != stored.end(); ++it)
            settings.setValue(it.key(), it.value());
        Preferences prefs(settings);
        QCOMPARE(prefs.folderList(), folders);
        QCOMPARE(int(prefs.sort()), sort);
        QCOMPARE(prefs.useTrash(), useTrash);
    }

    // The INI file itself keeps no types: what QSettings makes of its text.
    void iniTextForms() {
        TempDir dir;
        writeIni(dir, "[General]\nfolders=/only\nsort=name\nuseTrash=true\n");
        {
            QSettings settings(iniPath(dir), QSettings::IniFormat);
            Preferences prefs(settings);
            QCOMPARE(prefs.folders(), Folders{"/only"});
            QCOMPARE(prefs.sort(), SortOrder::Name);
            QCOMPARE(prefs.useTrash(), true);
        }
        writeIni(dir, "[General]\nfolders=@Invalid()\nsort=7\nuseTrash=1\n");
        QSettings settings(iniPath(dir), QSettings::IniFormat);
        Preferences prefs(settings);
        QCOMPARE(prefs.folders(), Folders{});
        QCOMPARE(prefs.sort(), SortOrder::Oldest);
        QCOMPARE(prefs.useTrash(), false);
    }

    // Each call writes the whole list and counts as an assignment; only a real change
    // announces a new value.
    void addAndRemoveFoldersWriteTheWholeList() {
        TempDir dir;
        QSettings settings(iniPath(dir), QSettings::IniFormat);
        Preferences prefs(settings);
        QSignalSpy changed(&prefs, &Preferences::foldersChanged);
        QSignalSpy assigned(&prefs, &Preferences::foldersAssigned);

        prefs.addFolders(Folders{"/a", "/b", "/a"});
        QCOMPARE(prefs.folders(), (Folders{"/a", "/b"}));
        prefs.addFolders(Folders{"/b", "/c", "/code", "/code/"});
        QCOMPARE(prefs.folders(), (Folders{"/a", "/b", "/c", "/code", "/code/"}));
        prefs.addFolders(Folders{});
        prefs.removeFolder(std::string("/b"));
        prefs.removeFolder(std::string("/not-there"));
        QCOMPARE(changed.count(), 3);
        QCOMPARE(assigned.count(), 5);
        QCOMPARE(prefs.folders(), (Folders{"/a", "/c", "/code", "/code/"}));

        // What was written is what a new reader sees, in order (the single-element case
        // goes through the INI file's plain string form).
        settings.sync();
        QSettings first(iniPath(dir), QSettings::IniFormat);
        QCOMPARE(Preferences(first).folders(), prefs.folders());
        prefs.removeFolder(std::string("/a"));
        prefs.removeFolder(std::string("/c"));
        prefs.removeFolder(std::string("/code"));
        settings.sync();
        QSettings reread(iniPath(dir), QSettings::IniFormat);
        QCOMPARE(Preferences(reread).folders(), Folders{"/code/"});
        prefs.removeFolder(std::string("/code/"));
        settings.sync();
        QSettings empty(iniPath(dir), QSettings::IniFormat);
        QCOMPARE(Preferences(empty).folders(), Folders{});
    }

    void foldersKeepTheirBytesThroughQmlStrings() {
        TempDir dir;
        QSettings settings(iniPath(dir), QSettings::IniFormat);
        Preferences prefs(settings);
        prefs.addFolders(QStringList{QString::fromUtf8("/tmp/Åpfel, Birnen"), "/x"});
        QCOMPARE(prefs.folders(), (Folders{"/tmp/Åpfel, Birnen", "/x"}));
        prefs.removeFolder(QString::fromUtf8("/tmp/Åpfel, Birnen"));
        QCOMPARE(prefs.folders(), Folders{"/x"});
        prefs.addFolders(Folders{"/comma, inside"});
        settings.sync();
        QSettings reread(iniPath(dir), QSettings::IniFormat);
        QCOMPARE(Preferences(reread).folders(), (Folders{"/x", "/comma, inside"}));
    }

    // The current value is still written, but not announced.
    void sortAndUseTrashWriteOnEveryAssignment() {
        TempDir dir;
        QSettings settings(iniPath(dir), QSettings::IniFormat);
        Preferences prefs(settings);
        QSignalSpy sortChanged(&prefs, &Preferences::sortChanged);
        QSignalSpy trashChanged(&prefs, &Preferences::useTrashChanged);

        prefs.setSort(SortOrder::Oldest);
        prefs.setUseTrash(false);
        QCOMPARE(sortChanged.count(), 0);
        QCOMPARE(trashChanged.count(), 0);
        QCOMPARE(settings.value("sort").toString(), QString("oldest"));
        QVERIFY(settings.contains("useTrash"));

        prefs.setSort(SortOrder::Name);
        prefs.setUseTrash(true);
        prefs.setUseTrash(true);
        QCOMPARE(sortChanged.count(), 1);
        QCOMPARE(trashChanged.count(), 1);
        settings.sync();
        QSettings reread(iniPath(dir), QSettings::IniFormat);
        Preferences again(reread);
        QCOMPARE(again.sort(), SortOrder::Name);
        QCOMPARE(again.useTrash(), true);
    }

    void sortOrderRawValues() {
        for (SortOrder order : {SortOrder::Oldest, SortOrder::Largest, SortOrder::Name})
            QCOMPARE(sortOrderFromRawValue(rawValue(order)), order);
        QCOMPARE(rawValue(SortOrder::Largest), std::string_view("largest"));
        QVERIFY(!sortOrderFromRawValue("Name"));
        QVERIFY(!sortOrderFromRawValue(""));
    }

    void defaultSettingsLiveInTheConfigFolder() {
        auto settings = Preferences::openSettings();
        QCOMPARE(settings->fileName(), QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) +
                                           "/dev.tidbin.Tidbin/Tidbin.conf");
    }
};

TIDBIN_STORE_TEST_MAIN(PreferencesTest)
#include "PreferencesTest.moc"

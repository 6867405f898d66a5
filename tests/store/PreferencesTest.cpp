#include "StoreHarness.h"
#include "app/store/SettingsFile.h"

#include <QDateTime>
#include <QPoint>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>

using namespace tidbin;
using namespace tidbin::test;

namespace {

using Folders = std::vector<std::string>;

QString qs(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString iniPath(const TempDir& dir) {
    return QString::fromStdString(dir / "settings.ini");
}

// Writes raw INI text, as another version or a hand edit could have left it.
void writeIni(const TempDir& dir, const QByteArray& text) {
    QFile file(iniPath(dir));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Replaces the settings file the way another process's QSettings does: a new file renamed
// over it.
void replaceIni(const TempDir& dir, const QByteArray& text) {
    QFile file(iniPath(dir) + ".new");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    QVERIFY(::rename(qPrintable(file.fileName()), qPrintable(iniPath(dir))) == 0);
}

// The same, with a text of the same length and the old file's modification time: what a
// reader that goes by size and time (QSettings' cache) cannot tell from the old file. Two
// processes writing within one tick of the file system's clock leave files like these.
void replaceIniKeepingItsStamp(const TempDir& dir, const QByteArray& text) {
    struct stat old {};
    QVERIFY(::stat(qPrintable(iniPath(dir)), &old) == 0);
    QCOMPARE(qint64(old.st_size), qint64(text.size()));
    replaceIni(dir, text);
    const timespec times[2] = {old.st_atim, old.st_mtim};
    QVERIFY(::utimensat(AT_FDCWD, qPrintable(iniPath(dir)), times, 0) == 0);
}

// A stored value as a new reader of the file sees it: a copy of the file read afresh, as
// this process's QSettings objects share what they read of one file name.
QVariant storedValue(const TempDir& dir, const QString& key) {
    static int copies = 0;
    const QString copy = iniPath(dir) + QString(".copy%1").arg(++copies);
    if (!QFile::copy(iniPath(dir), copy)) return {};
    return QSettings(copy, QSettings::IniFormat).value(key);
}

QStringList storedFolders(const TempDir& dir) {
    return storedValue(dir, "folders").toStringList();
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

    // Values as QSettings writes them to the file: text, lists of text, and its own forms for
    // other types (a point here, which no setting is).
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
            << QVariantMap{{"folders", QPoint(1, 2)}} << QStringList{} << oldest << false;
        QTest::newRow("folders with a point among strings")
            << QVariantMap{{"folders", QVariantList{"/a", QPoint(1, 2), "/b"}}} << QStringList{}
            << oldest << false;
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

    // A path with `.` or `..` components or a leading `~` is stored in its standard
    // absolute form, the form the scan and the remover both read; others stay as given.
    void dottedFoldersAreStoredInStandardForm() {
        TempDir dir;
        QSettings settings(iniPath(dir), QSettings::IniFormat);
        Preferences prefs(settings);
        const std::string home = Paths::home();
        prefs.addFolders(
            Folders{"~/code", "~", "/a/./b/../c", "/x/..", "/code/", "/a/c", "/dots.../..name"});
        QCOMPARE(prefs.folders(),
                 (Folders{home + "/code", home, "/a/c", "/", "/code/", "/dots.../..name"}));
    }

    // Settings that cannot be written (here the settings file's folder is a file, which
    // binds root too): the value is kept in memory, the operations say so, and one
    // warning is logged however many writes fail.
    void unwritableSettingsKeepTheValueAndWarnOnce() {
        TempDir dir;
        dir.file("blocked", 1);
        QSettings settings(QString::fromStdString(dir / "blocked/settings.ini"),
                           QSettings::IniFormat);
        Preferences prefs(settings);
        static int warnings;
        warnings = 0;
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
                if (type == QtWarningMsg) ++warnings;
            });
        const bool added = prefs.addFolders(Folders{"/a"});
        prefs.setSort(SortOrder::Name);
        const bool removed = prefs.removeFolder(std::string("/b"));
        qInstallMessageHandler(previous);
        QVERIFY(!added);
        QVERIFY(!removed);
        QVERIFY(prefs.writeError().contains("settings.ini"));
        QCOMPARE(prefs.folders(), Folders{"/a"});
        QCOMPARE(prefs.sort(), SortOrder::Name);
        QCOMPARE(warnings, 1);
    }

    // Something at the settings path that is not a settings file (a FIFO would hold a reader
    // forever, a huge file would fill memory) is not read: the defaults apply, the reason is
    // given, and nothing is written over it.
    void aSettingsPathThatIsNotAFileIsLeftAlone_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("fifo") << "fifo"
                              << "is not a regular file";
        QTest::newRow("folder") << "folder"
                                << "is not a regular file";
        QTest::newRow("too large") << "large"
                                   << "is larger than";
    }
    void aSettingsPathThatIsNotAFileIsLeftAlone() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        TempDir dir;
        const QByteArray path = QFile::encodeName(iniPath(dir));
        if (kind == "fifo") QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        if (kind == "folder") QCOMPARE(::mkdir(path.constData(), 0700), 0);
        if (kind == "large")
            QCOMPARE(::truncate((dir.file("settings.ini", 1), path.constData()),
                                SettingsFile::maxBytes + 1),
                     0);
        struct stat before {};
        QCOMPARE(::stat(path.constData(), &before), 0);

        Preferences prefs(iniPath(dir));
        QVERIFY2(prefs.readError().contains(reason), qPrintable(prefs.readError()));
        QCOMPARE(prefs.folders(), Folders{});
        QCOMPARE(prefs.sort(), SortOrder::Oldest);
        QVERIFY(!prefs.addFolders(Folders{"/a"}));
        prefs.setSort(SortOrder::Name);
        prefs.setHasSeenWelcome(true);
        QCOMPARE(prefs.writeError(), prefs.readError());
        QCOMPARE(prefs.folders(), Folders{"/a"}); // kept for this session
        struct stat after {};
        QCOMPARE(::stat(path.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_size, before.st_size);
        QCOMPARE(after.st_mode, before.st_mode);
    }

    // Another process (tidbin-cli) rewrites the settings file: a change made here starts
    // from the stored list, so the other process's folder is kept; and the other
    // process's change is picked up without any change here.
    void anotherProcessesFoldersAreKeptAndPickedUp() {
        TempDir dir;
        QSettings settings(iniPath(dir), QSettings::IniFormat);
        Preferences prefs(settings);
        QVERIFY(prefs.addFolders(Folders{"/a"}));
        QSignalSpy changed(&prefs, &Preferences::foldersChanged);

        replaceIni(dir, "[General]\nfolders=/a, /other\n");
        QVERIFY(prefs.addFolders(Folders{"/mine"}));
        QCOMPARE(prefs.folders(), (Folders{"/a", "/other", "/mine"}));
        QSettings reread(iniPath(dir), QSettings::IniFormat);
        QCOMPARE(Preferences(reread).folders(), (Folders{"/a", "/other", "/mine"}));

        changed.clear();
        replaceIni(dir, "[General]\nfolders=/a, /mine, /third\n");
        QVERIFY(waitUntil(changed, [&] {
            return prefs.folders().size() == 3 && prefs.folders()[2] == "/third";
        }));
        QCOMPARE(prefs.folders(), (Folders{"/a", "/mine", "/third"}));
    }

    // The stored list changes behind a reader that trusts its cached copy of the file: every
    // change starts from what is on disk, so another process's folder survives a folder edit
    // and a change of another setting alike.
    void changesStartFromTheFileNotACachedCopy() {
        TempDir dir;
        writeIni(dir, "[General]\nfolders=/a, /bb\n");
        QSettings settings(iniPath(dir), QSettings::IniFormat);
        QCOMPARE(settings.value("folders").toStringList(), (QStringList{"/a", "/bb"}));
        Preferences prefs(settings);
        replaceIniKeepingItsStamp(dir, "[General]\nfolders=/a, /cc\n");
        QVERIFY(prefs.addFolders(Folders{"/mine"}));
        QCOMPARE(storedFolders(dir), (QStringList{"/a", "/cc", "/mine"}));
        QCOMPARE(prefs.folders(), (Folders{"/a", "/cc", "/mine"}));

        replaceIniKeepingItsStamp(dir, "[General]\nfolders=/a, /dd, /mine\n");
        prefs.setSort(SortOrder::Name);
        prefs.setUseTrash(true);
        QCOMPARE(storedFolders(dir), (QStringList{"/a", "/dd", "/mine"}));
        QCOMPARE(storedValue(dir, "sort").toString(), "name");
        QCOMPARE(storedValue(dir, "useTrash").toString(), "true");
    }

    // Each write leaves the file a later modification time, at the millisecond, than the file
    // it replaced, however quickly writes follow each other, so that readers that go by size
    // and time (QSettings) see every one.
    void everyWriteLeavesALaterModificationTime() {
        TempDir dir;
        QSettings settings(iniPath(dir), QSettings::IniFormat);
        Preferences prefs(settings);
        QVERIFY(prefs.addFolders(Folders{"/a"}));
        auto stamp = [&] {
            struct stat st {};
            ::stat(qPrintable(iniPath(dir)), &st);
            return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
        };
        // A file stamped in the future (a clock set back since) is no exception.
        const qint64 future = QDateTime::currentMSecsSinceEpoch() + 3'600'000;
        const timespec times[2] = {{0, UTIME_OMIT}, {future / 1000, (future % 1000) * 1'000'000}};
        QVERIFY(::utimensat(AT_FDCWD, qPrintable(iniPath(dir)), times, 0) == 0);
        qint64 previous = stamp();
        for (int i = 0; i < 20; ++i) {
            QVERIFY(i % 2 ? prefs.removeFolder(std::string("/b"))
                          : prefs.addFolders(Folders{"/b"}));
            QVERIFY2(stamp() > previous, qPrintable(QString::number(i)));
            previous = stamp();
        }
    }

    // On the very first run neither the settings file nor its folders exist yet: the change
    // another process makes (its first write makes the folders) is still picked up, and so
    // are the ones after it.
    void anotherProcessesChangesArePickedUpFromTheFirstRun() {
        TempDir dir;
        const QString file = qs(dir / "config/dev.tidbin.Tidbin/Tidbin.conf");
        Preferences running(file);
        QSignalSpy changed(&running, &Preferences::foldersChanged);
        QVERIFY(Preferences(file).addFolders(Folders{"/first"}));
        QVERIFY(waitUntil(changed, [&] { return running.folders() == Folders{"/first"}; }));
        QVERIFY(Preferences(file).addFolders(Folders{"/second"}));
        QVERIFY(waitUntil(changed, [&] { return running.folders().size() == 2; }));
        QCOMPARE(running.folders(), (Folders{"/first", "/second"}));
    }

    // A running store follows a folder list that another process changed, and scans it.
    void aStoreScansFoldersAnotherProcessAdded() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        std::string project = makeProject(h.dir, "code/p");
        h.make();
        QSignalSpy scanned(h.store.get(), &CleanupStore::scanFinished);
        QFile file(QString::fromStdString(h.dir / "settings.ini.new"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\nfolders=" + QByteArray::fromStdString(root) + "\n");
        file.close();
        QVERIFY(QFile::rename(file.fileName(), QString::fromStdString(h.dir / "settings.ini")));
        QVERIFY(waitForCount(scanned, 1));
        QCOMPARE(h.prefs.folders(), Folders{root});
        QCOMPARE(paths(h.store->projects()), Folders{project});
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
        QCOMPARE(storedValue(dir, "sort").toString(), QString("oldest"));
        QCOMPARE(storedValue(dir, "useTrash").toString(), QString("false"));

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

    // Whether Welcome was shown: false until set, then kept.
    void hasSeenWelcomeIsKept() {
        TempDir dir;
        Preferences first(iniPath(dir));
        QCOMPARE(first.hasSeenWelcome(), false);
        QSignalSpy changed(&first, &Preferences::hasSeenWelcomeChanged);
        first.setHasSeenWelcome(true);
        first.setHasSeenWelcome(true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(Preferences(iniPath(dir)).hasSeenWelcome(), true);
        writeIni(dir, "[General]\nhasSeenWelcome=1\n");
        QCOMPARE(Preferences(iniPath(dir)).hasSeenWelcome(), false);
    }

    void sortOrderRawValues() {
        for (SortOrder order : {SortOrder::Oldest, SortOrder::Largest, SortOrder::Name})
            QCOMPARE(sortOrderFromRawValue(rawValue(order)), order);
        QCOMPARE(rawValue(SortOrder::Largest), std::string_view("largest"));
        QVERIFY(!sortOrderFromRawValue("Name"));
        QVERIFY(!sortOrderFromRawValue(""));
    }

    // The file QSettings("dev.tidbin.Tidbin", "Tidbin") reads, where earlier versions kept
    // the settings.
    void defaultSettingsLiveInTheConfigFolder() {
        QCOMPARE(Preferences::defaultFileName(),
                 QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) +
                     "/dev.tidbin.Tidbin/Tidbin.conf");
        QCOMPARE(Preferences::defaultFileName(),
                 QSettings("dev.tidbin.Tidbin", "Tidbin").fileName());
    }
};

TIDBIN_STORE_TEST_MAIN(PreferencesTest)
#include "PreferencesTest.moc"

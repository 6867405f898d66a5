// The kinds of folder beyond node_modules in the preferences and the store: the stored
// list, rescans when it changes, the saved state, removal and the commands of a selection.

#include "StoreHarness.h"
#include "app/store/Format.h"

#include <QSignalSpy>
#include <QTest>
#include <fstream>

using namespace tidbin;
using namespace tidbin::test;

namespace {

using Ids = std::vector<std::string>;

// A Rust crate with a built target; returns the target's path.
std::string makeCrate(const TempDir& dir, const std::string& relative, size_t bytes = 20000) {
    dir.file(relative + "/Cargo.toml", 30);
    dir.file(relative + "/target/.rustc_info.json", 10);
    dir.file(relative + "/target/debug/app", bytes);
    return dir / (relative + "/target");
}

const Project* find(const std::vector<Project>& projects, const std::string& path) {
    for (const Project& project : projects)
        if (project.folderPath == path) return &project;
    return nullptr;
}

} // namespace

class KindsStoreTest : public QObject {
    Q_OBJECT

private slots:
    void storedKindsAndTheirReadingRules_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("kinds");
        QTest::newRow("missing") << QByteArray("[General]\n") << QStringList{"node"};
        QTest::newRow("one") << QByteArray("[General]\nkinds=rust\n") << QStringList{"rust"};
        // The table's order, unknown ids left out.
        QTest::newRow("several") << QByteArray("[General]\nkinds=python, bogus, node\n")
                                 << QStringList{"node", "python"};
        QTest::newRow("none known")
            << QByteArray("[General]\nkinds=bogus\n") << QStringList{"node"};
        QTest::newRow("a number") << QByteArray(
                                         "[General]\nkinds=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n")
                                  << QStringList{"node"};
    }
    void storedKindsAndTheirReadingRules() {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, kinds);
        TempDir dir;
        const QString file = QString::fromStdString(dir / "settings.ini");
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(ini);
        }
        Preferences prefs(file);
        Ids expected;
        for (const QString& id : kinds)
            expected.push_back(id.toStdString());
        QCOMPARE(prefs.kinds(), expected);
        QCOMPARE(prefs.onlyNodeKind(), expected == Ids{"node"});
        const QVariantList choices = prefs.kindChoices();
        QCOMPARE(size_t(choices.size()), Kinds::all().size());
        for (const QVariant& choice : choices) {
            const QVariantMap map = choice.toMap();
            QCOMPARE(map.value("enabled").toBool(), kinds.contains(map.value("id").toString()));
            QVERIFY(!map.value("name").toString().isEmpty());
            QVERIFY(!map.value("folders").toString().isEmpty());
        }
        QCOMPARE(choices.front().toMap().value("folders").toString(), QString("node_modules"));
    }

    void turningKindsOnAndOffWritesUnderTheLockAndKeepsOne() {
        TempDir dir;
        const QString file = QString::fromStdString(dir / "settings.ini");
        Preferences prefs(file);
        QSignalSpy changed(&prefs, &Preferences::kindsChanged);
        QSignalSpy onlyNodeKind(&prefs, &Preferences::onlyNodeKindChanged);

        QVERIFY(prefs.setKindEnabled("rust", true));
        QCOMPARE(prefs.kinds(), (Ids{"node", "rust"}));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(onlyNodeKind.count(), 1);
        QVERIFY(!prefs.onlyNodeKind());
        // Again: no change, no signal.
        QVERIFY(prefs.setKindEnabled("rust", true));
        QCOMPARE(changed.count(), 1);
        // An unknown id changes nothing.
        QVERIFY(prefs.setKindEnabled("bogus", true));
        QCOMPARE(prefs.kinds(), (Ids{"node", "rust"}));

        // Another process turned python on meanwhile: it stays.
        QVERIFY(Preferences(file).setKindEnabled("python", true));
        QVERIFY(prefs.setKindsEnabled({"node", "rust"}, false));
        QCOMPARE(prefs.kinds(), Ids{"python"});
        QCOMPARE(Preferences(file).kinds(), Ids{"python"});
        // The last one stays on.
        QVERIFY(prefs.setKindEnabled("python", false));
        QCOMPARE(prefs.kinds(), Ids{"python"});
        QCOMPARE(Preferences(file).kinds(), Ids{"python"});

        // The running object picks up another process's change.
        changed.clear();
        QVERIFY(Preferences(file).setKindEnabled("node", true));
        QVERIFY(waitUntil(changed, [&] { return prefs.kinds() == Ids{"node", "python"}; }));
    }

    // The default install: only node_modules, as ever; turning a kind on rescans and lists
    // its folders beside the node_modules, each under its kind, dated and measured.
    void turningAKindOnRescansAndListsItsFolders() {
        Harness h;
        const std::string root = h.dir.mkdirs("code");
        const std::string modules = makeProject(h.dir, "code/web");
        const std::string target = makeCrate(h.dir, "code/crate");
        h.prefs.addFolders({root});
        CleanupStore& store = h.make();
        QVERIFY(h.scanToEnd());
        QCOMPARE(paths(store.projects()), Ids{modules});
        QVERIFY(store.onlyNodeKind());

        QSignalSpy scanned(&store, &CleanupStore::scanFinished);
        QSignalSpy onlyNodeKind(&store, &CleanupStore::onlyNodeKindChanged);
        QVERIFY(h.prefs.setKindEnabled("rust", true));
        QVERIFY(waitForCount(scanned, 1));
        QCOMPARE(onlyNodeKind.count(), 1);
        QVERIFY(!store.onlyNodeKind());
        const Project* crate = find(store.projects(), target);
        QVERIFY(crate);
        QCOMPARE(crate->kind, std::string("rust"));
        QCOMPARE(crate->name, std::string("crate"));
        QVERIFY(crate->size && *crate->size >= 20000);
        QCOMPARE(h.store->cache().entries.at(target).kind, std::string("rust"));
        QVERIFY(find(store.projects(), modules));

        // The selection's commands, in the table's order, each once.
        store.setSelection({target, modules});
        QCOMPARE(store.selectedCommands(), (QStringList{"npm install", "cargo build"}));
        QCOMPARE(Format::confirmDetail(store.selectedCommands(), store.selectedCount()),
                 QString("npm install and cargo build bring them back."));
        store.setSelection({target});
        QCOMPARE(store.selectedCommands(), QStringList{"cargo build"});

        // Turned off again, the folder is no longer listed.
        QVERIFY(h.prefs.setKindEnabled("rust", false));
        QVERIFY(waitForCount(scanned, 2));
        QCOMPARE(paths(store.projects()), Ids{modules});
    }

    // Each hint is a command that works when typed in the project's folder, naming the
    // folder where the tool needs it: a CMake build folder comes back from the configure
    // step, a virtual environment is made before anything is installed into it.
    void theHintsNameTheFolders() {
        Harness h;
        const std::string root = h.dir.mkdirs("code");
        h.dir.file("code/engine/CMakeLists.txt", 30);
        test::writeText(h.dir / "code/engine/out/CMakeCache.txt",
                        "CMAKE_HOME_DIRECTORY:INTERNAL=" + (h.dir / "code/engine") + "\n");
        h.dir.file("code/engine/out/build.ninja", 100);
        h.dir.file("code/tool/requirements.txt", 10);
        h.dir.file("code/tool/.venv/pyvenv.cfg", 10);
        h.dir.mkdirs("code/tool/.venv/bin");
        h.prefs.addFolders({root});
        QVERIFY(h.prefs.setKindsEnabled({"cmake", "python"}, true));
        CleanupStore& store = h.make();
        QVERIFY(h.scanToEnd());
        QCOMPARE(store.projects().size(), size_t(2));
        store.selectAll();
        QCOMPARE(store.selectedCommands(),
                 (QStringList{"python3 -m venv .venv then pip install -r requirements.txt",
                              "cmake -S . -B out"}));
        store.setSelection({h.dir / "code/engine/out"});
        QCOMPARE(Format::confirmDetail(store.selectedCommands(), store.selectedCount()),
                 QString("cmake -S . -B out brings it back."));
    }

    // The saved state keeps each folder's kind; a restart with a kind off shows none of its
    // folders, and a file without kinds reads as node_modules.
    void theSavedStateCarriesKinds() {
        Harness h;
        const std::string root = h.dir.mkdirs("code");
        const std::string modules = makeProject(h.dir, "code/web");
        const std::string target = makeCrate(h.dir, "code/crate");
        h.prefs.addFolders({root});
        QVERIFY(h.prefs.setKindEnabled("rust", true));
        h.make();
        QVERIFY(h.scanToEnd());
        h.store.reset();
        {
            const auto saved = SavedState::read(h.savedPath);
            QVERIFY(saved);
            QCOMPARE(find(saved->projects, target)->kind, std::string("rust"));
            QCOMPARE(saved->sizes.entries.at(target).kind, std::string("rust"));
        }
        h.make();
        QCOMPARE(h.store->projects().size(), size_t(2));
        h.store.reset();
        QVERIFY(h.prefs.setKindEnabled("rust", false));
        h.make();
        QCOMPARE(paths(h.store->projects()), Ids{modules});
    }

    void removingAFolderOfAKindThroughTheStore() {
        Harness h;
        const std::string root = h.dir.mkdirs("code");
        const std::string target = makeCrate(h.dir, "code/crate");
        h.prefs.addFolders({root});
        QVERIFY(h.prefs.setKindEnabled("rust", true));
        QVERIFY(h.prefs.setKindEnabled("node", false));
        CleanupStore& store = h.make();
        QVERIFY(h.scanToEnd());
        QCOMPARE(paths(store.projects()), Ids{target});
        QSignalSpy finished(&store, &CleanupStore::deleteFinished);
        store.selectAll();
        store.deleteSelected();
        QVERIFY(waitForCount(finished, 1));
        QVERIFY(!exists(target));
        QVERIFY(exists(h.dir / "code/crate/Cargo.toml"));
        QCOMPARE(store.lastCleanup()->count, int64_t(1));
        QVERIFY(!store.lastCleanup()->onlyNodeKind);
        QCOMPARE(Format::cleanupDetail(*store.lastCleanup()), QString("Deleted 1 folder."));
    }

    // A .NET bin is proven by the obj beside it: chosen together, the bin goes first and the
    // obj waits for it, so neither is refused for want of the other.
    void aChosenSetIsRemovedAsItWasProven() {
        Harness h;
        const std::string root = h.dir.mkdirs("code");
        h.dir.file("code/App/App.csproj", 30);
        h.dir.file("code/App/obj/project.assets.json", 4000);
        h.dir.file("code/App/bin/Debug/App.dll", 8000);
        h.prefs.addFolders({root});
        QVERIFY(h.prefs.setKindEnabled("dotnet", true));
        QVERIFY(h.prefs.setKindEnabled("node", false));
        CleanupStore& store = h.make();
        QVERIFY(h.scanToEnd());
        const std::string bin = h.dir / "code/App/bin", obj = h.dir / "code/App/obj";
        QCOMPARE(paths(store.projects()).size(), size_t(2));
        QSignalSpy finished(&store, &CleanupStore::deleteFinished);
        h.gateRemove = true;
        store.selectAll();
        store.deleteSelected();
        QVERIFY(h.removal.waitEntered(1));
        QCOMPARE(h.removal.entered(), Ids{bin});
        // Held at its gate, the bin keeps the obj from starting.
        QVERIFY(!h.removal.waitEntered(2, 1));
        h.removal.openAll();
        QVERIFY(waitForCount(finished, 1));
        QCOMPARE(h.removal.entered(), (Ids{bin, obj}));
        QVERIFY(store.lastCleanup()->failures.empty());
        QCOMPARE(store.lastCleanup()->count, int64_t(2));
        QVERIFY(!exists(bin) && !exists(obj));
        QVERIFY(exists(h.dir / "code/App/App.csproj"));
    }

    // A store given its own kinds (the command line's --kind) does not follow the settings.
    void givenKindsAreKept() {
        Harness h;
        const std::string root = h.dir.mkdirs("code");
        makeProject(h.dir, "code/web");
        const std::string target = makeCrate(h.dir, "code/crate");
        h.prefs.addFolders({root});
        CleanupStore::Options options = h.options();
        options.kinds = Ids{"rust"};
        CleanupStore& store = h.make(std::move(options));
        QVERIFY(h.scanToEnd());
        QCOMPARE(paths(store.projects()), Ids{target});
        QVERIFY(h.prefs.setKindEnabled("python", true));
        drainPosted();
        QVERIFY(!store.isScanning());
        QVERIFY(!store.onlyNodeKind());
    }

    // What a row of the panel knows of its folder.
    void rowsNameTheirFolderAndKind() {
        Harness h;
        const std::string root = h.dir.mkdirs("code");
        const std::string modules = makeProject(h.dir, "code/web");
        const std::string target = makeCrate(h.dir, "code/crate");
        h.prefs.addFolders({root});
        QVERIFY(h.prefs.setKindEnabled("rust", true));
        CleanupStore& store = h.make();
        QVERIFY(h.scanToEnd());
        ProjectListModel& rows = *store.rows();
        const auto role = [&](const std::string& path, ProjectListModel::Role role) {
            return rows.data(rows.index(rows.rowOf(path)), role).toString();
        };
        QCOMPARE(role(target, ProjectListModel::FolderNameRole), QString("target"));
        QCOMPARE(role(target, ProjectListModel::KindRole), QString("rust"));
        QCOMPARE(role(target, ProjectListModel::KindNameRole), QString("Rust build output"));
        QCOMPARE(role(modules, ProjectListModel::FolderNameRole), QString("node_modules"));
        QCOMPARE(role(modules, ProjectListModel::KindRole), QString("node"));
        QVERIFY(rows.roleNames().values().contains("kindName"));
        store.setSelection({target});
        QCOMPARE(rows.selectedFolderName(), QString("target"));
        QCOMPARE(Format::confirmTitle(1, false, rows.selectedName(), rows.selectedFolderName(),
                                      store.onlyNodeKind()),
                 QString::fromUtf8("Delete crate’s target?"));
    }
};

TIDBIN_STORE_TEST_MAIN(KindsStoreTest)
#include "KindsStoreTest.moc"

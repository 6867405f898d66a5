#include "StoreHarness.h"
#include "app/store/Format.h"
#include "core/DiskUsage.h"

using namespace tidbin;
using namespace tidbin::test;

namespace {

using PathList = std::vector<std::string>;

// A harness with the projects `names` under one root, scanned and measured.
struct Scanned {
    Harness h;
    std::string root;
    std::map<std::string, std::string> path; // name -> folderPath

    explicit Scanned(const std::vector<std::string>& names, bool gateRemove = true) {
        root = h.dir.mkdirs("code");
        for (const std::string& name : names)
            path[name] = makeProject(h.dir, "code/" + name);
        h.prefs.addFolders({root});
        h.gateRemove = gateRemove;
        h.make();
        if (!h.scanToEnd()) qFatal("the first scan did not finish");
    }
    CleanupStore& store() { return *h.store; }
    Project project(const std::string& name) {
        for (const Project& project : store().projects())
            if (project.folderPath == path.at(name)) return project;
        qFatal("no project %s", name.c_str());
    }
};

std::set<std::string> asSet(const PathList& list) {
    return {list.begin(), list.end()};
}

} // namespace

class DeleteTest : public QObject {
    Q_OBJECT

private slots:
    // Three at a time, rows leaving one by one as their removals end, then the result,
    // saved.
    void removesThreeAtATime() {
        Scanned s({"a", "b", "c", "d"});
        CleanupStore& store = s.store();
        store.selectAll();
        std::vector<Project> targets = store.selectedProjects();
        QSignalSpy removed(&store, &CleanupStore::removalFinished);
        QSignalSpy finished(&store, &CleanupStore::deleteFinished);
        QFile::remove(QString::fromStdString(s.h.savedPath));

        store.deleteProjects(targets);
        QCOMPARE(store.deleting(), asSet(paths(targets)));
        QVERIFY(store.selection().empty());
        QVERIFY(s.h.removal.waitEntered(3));
        const PathList order = paths(targets);
        QCOMPARE(asSet(s.h.removal.entered()), asSet(PathList(order.begin(), order.begin() + 3)));

        s.h.removal.release(targets[1].folderPath);
        QVERIFY(waitForCount(removed, 1));
        QVERIFY(!exists(targets[1].folderPath));
        QCOMPARE(store.projects().size(), size_t(3));
        QVERIFY(!store.deleting().contains(targets[1].folderPath));
        QVERIFY(!store.cache().entries.contains(targets[1].folderPath));
        QVERIFY(s.h.removal.waitEntered(4));
        QCOMPARE(s.h.removal.entered().back(), targets[3].folderPath);
        QVERIFY(!store.lastCleanup());

        s.h.removal.openAll();
        QVERIFY(waitForCount(finished, 1));
        QVERIFY(store.projects().empty());
        QVERIFY(store.deleting().empty());
        QVERIFY(store.cache().entries.empty());
        int64_t bytes = 0;
        for (const Project& target : targets)
            bytes += *target.size;
        QCOMPARE(store.lastCleanup(),
                 (std::optional<CleanupResult>{{4, bytes, {}, Cleaner::Method::Delete, {}}}));
        store.waitForSaved();
        QVERIFY(SavedState::read(s.h.savedPath)->projects.empty());
        QVERIFY(!store.isScanning()); // nothing failed: no rescan
    }

    // A folder still there after a failed removal keeps its row; its name is listed with
    // the system's message. One gone before its removal (another process removed it)
    // leaves the list without counting as removed by this run and without a failure; a
    // target without a size adds nothing to the bytes. After a failure the store scans
    // again.
    void failuresAndVanishedFolders() {
        Scanned s({"kept", "vanished", "unsized"}, false);
        CleanupStore& store = s.store();
        s.h.failRemoval = {s.path["kept"]};
        Project kept = s.project("kept"), vanished = s.project("vanished");
        Project unsized = s.project("unsized");
        unsized.size.reset();
        std::filesystem::remove_all(vanished.folderPath);
        store.selectAll();
        QSignalSpy finished(&store, &CleanupStore::deleteFinished);
        QSignalSpy scanned(&store, &CleanupStore::scanFinished);

        s.h.clock = s.h.clock + 10;
        store.deleteProjects({kept, vanished, unsized});
        QVERIFY(waitForCount(finished, 1));
        CleanupResult expected{
            1, 0, {"kept"}, Cleaner::Method::Delete, {{"kept", kept.folderPath, "refused"}}};
        // The vanished one is not counted, but the banner says it was already gone.
        expected.alreadyGone = 1;
        QCOMPARE(store.lastCleanup(), std::optional<CleanupResult>{expected});
        QCOMPARE(store.lastCleanup()->failureMessages(), QStringList{"kept: refused"});
        // The first reason for the banner, every failure with its folder for a tooltip.
        QCOMPARE(store.lastCleanup()->firstFailureReason(), QString("refused"));
        QCOMPARE(store.lastCleanup()->failureDetails(),
                 QString::fromStdString("kept: refused (" + kept.folderPath + ")"));
        QCOMPARE(CleanupResult{}.firstFailureReason(), QString());
        QCOMPARE(CleanupResult{}.failureDetails(), QString());
        QCOMPARE(paths(store.projects()), PathList{kept.folderPath});
        QVERIFY(store.selection().empty());
        QVERIFY(store.deleting().empty());
        QVERIFY(exists(kept.folderPath));
        // Saved before the rescan, which has started and measures the failed folder again.
        store.waitForSaved();
        std::optional<SavedState::Saved> saved = SavedState::read(s.h.savedPath);
        QVERIFY(saved);
        QCOMPARE(saved->projects, store.projects());
        QVERIFY(saved->sizes.entries.empty());
        QVERIFY(store.isScanning());
        QVERIFY(waitForCount(scanned, 1));
        QCOMPARE(s.h.measure.entered().back(), kept.folderPath);
        QCOMPARE(store.projects().at(0).size, kept.size);
    }

    // The method is fixed when the run starts.
    // A removal that stopped part way: what went counts as freed, the row stays marked with
    // what is left, and the mark goes when the folder is removed again.
    void aPartialRemovalCountsWhatWent() {
        Scanned s({"half", "whole"}, false);
        CleanupStore& store = s.store();
        s.h.partRemoval = {s.path["half"]};
        const Project half = s.project("half"), whole = s.project("whole");
        QVERIFY(half.size && *half.size > 10000 && whole.size);
        store.selectAll();
        QSignalSpy finished(&store, &CleanupStore::deleteFinished);
        store.deleteSelected();
        QVERIFY(waitForCount(finished, 1));
        const std::optional<int64_t> left =
            DiskUsage::reclaimable(half.folderPath, [] { return false; });
        QVERIFY(left && *left < *half.size);
        const CleanupResult& result = *store.lastCleanup();
        QCOMPARE(result.count, int64_t(1));
        QCOMPARE(result.partlyRemoved, int64_t(1));
        QCOMPARE(result.bytes, *whole.size + *half.size - *left);
        QCOMPARE(paths(store.projects()), PathList{half.folderPath});
        QCOMPARE(store.projects().front().size, left);
        QCOMPARE(store.rows()->data(store.rows()->index(0), ProjectListModel::PartlyRemovedRole),
                 QVariant(true));
        QCOMPARE(Format::cleanupReason(result),
                 QString("half: Permission denied. Part of it is owned by another user or is "
                         "read-only."));
        QCOMPARE(Format::cleanupDetail(result).endsWith(
                     "Part of 1 folder went; its row shows what is left."),
                 true);

        // Only what went counts when nothing was removed whole.
        s.h.partRemoval.clear();
        s.h.failRemoval = {half.folderPath};
        store.deleteProjects({store.projects().front()});
        QCOMPARE(store.rows()->data(store.rows()->index(0), ProjectListModel::PartlyRemovedRole),
                 QVariant(false));
        QVERIFY(waitForCount(finished, 2));
        QCOMPARE(store.lastCleanup()->bytes, int64_t(0));
        QCOMPARE(Format::cleanupHeadline(*store.lastCleanup()), QString());
    }

    void trashPreferenceSwitchedDuringARun() {
        Scanned s({"a", "b", "c", "d"});
        CleanupStore& store = s.store();
        s.h.prefs.setUseTrash(false);
        QSignalSpy finished(&store, &CleanupStore::deleteFinished);
        store.deleteProjects(store.projects());
        QVERIFY(s.h.removal.waitEntered(3));
        s.h.prefs.setUseTrash(true);
        s.h.removal.openAll();
        QVERIFY(waitForCount(finished, 1));
        QCOMPARE(s.h.methods, std::vector<Cleaner::Method>(4, Cleaner::Method::Delete));
        QCOMPARE(store.lastCleanup()->method, Cleaner::Method::Delete);
        QCOMPARE(store.lastCleanup()->count, 4);
    }

    // Into the Trash for real: under the test's own XDG_DATA_HOME.
    void trashMovesTheFolderToTheTrash() {
        Scanned s({"a"}, false);
        CleanupStore& store = s.store();
        s.h.prefs.setUseTrash(true);
        QSignalSpy finished(&store, &CleanupStore::deleteFinished);
        store.deleteProjects(store.projects());
        QVERIFY(waitForCount(finished, 1));
        QCOMPARE(store.lastCleanup()->methodName(), QString("trash"));
        QCOMPARE(store.lastCleanup()->failedNames(), QStringList{});
        QVERIFY(!exists(s.path["a"]));
        QVERIFY(store.projects().empty());
    }

    void nothingToDoChangesNothing() {
        Scanned s({"a", "b"});
        CleanupStore& store = s.store();
        QSignalSpy finished(&store, &CleanupStore::deleteFinished);
        store.deleteProjects({s.project("a")});
        QVERIFY(s.h.removal.waitEntered(1));
        s.h.removal.release(s.path["a"]);
        QVERIFY(waitForCount(finished, 1));
        const std::optional<CleanupResult> result = store.lastCleanup();
        QVERIFY(result);

        store.deleteProjects({s.project("b")});
        QVERIFY(s.h.removal.waitEntered(2));
        QSignalSpy cleanup(&store, &CleanupStore::lastCleanupChanged);
        QSignalSpy deleting(&store, &CleanupStore::deletingChanged);
        store.deleteProjects(std::vector<Project>{});
        store.deleteProjects({s.project("b"), s.project("b")});
        QCOMPARE(cleanup.count(), 0);
        QCOMPARE(deleting.count(), 0);
        s.h.removal.release(s.path["b"]);
        QVERIFY(waitForCount(finished, 2));
        QCOMPARE(s.h.removal.entered().size(), size_t(2));
    }

    // A path given twice in one call is removed once and counted once.
    void aPathGivenTwiceIsRemovedOnce() {
        Scanned s({"a"}, false);
        CleanupStore& store = s.store();
        QSignalSpy finished(&store, &CleanupStore::deleteFinished);
        const Project a = s.project("a");
        store.deleteProjects({a, a});
        QVERIFY(waitForCount(finished, 1));
        QCOMPARE(s.h.removal.entered().size(), size_t(1));
        QCOMPARE(store.lastCleanup()->count, 1);
        QCOMPARE(store.lastCleanup()->bytes, *a.size);
    }

    // Runs may overlap: the second skips what the first is removing; the last to finish
    // leaves its result.
    void overlappingRuns() {
        Scanned s({"a", "b", "c"});
        CleanupStore& store = s.store();
        QSignalSpy finished(&store, &CleanupStore::deleteFinished);
        store.deleteProjects({s.project("a"), s.project("b")});
        QVERIFY(s.h.removal.waitEntered(2));
        store.deleteProjects({s.project("b"), s.project("c")});
        QVERIFY(s.h.removal.waitEntered(3));
        QCOMPARE(s.h.removal.entered().back(), s.path["c"]);
        s.h.removal.release(s.path["c"]);
        QVERIFY(waitForCount(finished, 1));
        QCOMPARE(store.lastCleanup()->count, 1);
        s.h.removal.openAll();
        QVERIFY(waitForCount(finished, 2));
        QCOMPARE(store.lastCleanup()->count, 2);
        QVERIFY(store.projects().empty());
        QCOMPARE(s.h.removal.entered().size(), size_t(3));
    }

    // A folder removed while a scan is still discovering does not come back when that
    // scan publishes what it walked before the removal.
    void aFolderRemovedDuringDiscoveryStaysGone() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        std::string a = makeProject(h.dir, "code/a"), b = makeProject(h.dir, "code/b");
        h.prefs.addFolders({root});
        CleanupStore::Options options = h.options();
        // Walks first, then waits: the walk's result is older than the removal below.
        options.modulesFolders = [&](const std::vector<std::string>& roots, std::string_view home,
                                     const IsCancelled& isCancelled) {
            auto found = ProjectFinder::modulesFolders(roots, home, isCancelled);
            h.discovery.enter("walked", true);
            return found;
        };
        CleanupStore& store = h.make(std::move(options));
        QSignalSpy finished(&store, &CleanupStore::deleteFinished);
        QSignalSpy scanned(&store, &CleanupStore::scanFinished);
        store.scan();
        QVERIFY(h.discovery.waitEntered(1));
        store.deleteProjects({Project{a, "a", Date{}, 5}});
        QVERIFY(waitForCount(finished, 1));
        QVERIFY(!exists(a));
        h.discovery.release("walked");
        QVERIFY(waitForCount(scanned, 1));
        QCOMPARE(paths(store.projects()), PathList{b});
        QCOMPARE(h.measure.entered(), PathList{b});
    }

    // Before any removal touches the disk, the folders lose their cache entries and the
    // saved state names them as being removed, so a process killed mid-removal leaves a file
    // that says so. Once the run ends the file names none.
    void theRemovalIsSavedBeforeItStarts() {
        Scanned s({"a", "b"});
        CleanupStore& store = s.store();
        const Project a = s.project("a");
        QVERIFY(store.cache().entries.contains(a.folderPath));
        QSignalSpy finished(&store, &CleanupStore::deleteFinished);
        store.deleteProjects({a});
        QVERIFY(!store.cache().entries.contains(a.folderPath));
        QVERIFY(s.h.removal.waitEntered(1));
        // Read while the removal is held at its start: written before it.
        std::optional<SavedState::Saved> saved = SavedState::read(s.h.savedPath);
        QVERIFY(saved);
        QCOMPARE(saved->removing, PathList{a.folderPath});
        QVERIFY(!saved->sizes.entries.contains(a.folderPath));
        QVERIFY(saved->sizes.entries.contains(s.path["b"]));
        QVERIFY(exists(a.folderPath));

        s.h.removal.release(a.folderPath);
        QVERIFY(waitForCount(finished, 1));
        store.waitForSaved();
        saved = SavedState::read(s.h.savedPath);
        QVERIFY(saved->removing.empty());
        QCOMPARE(paths(saved->projects), PathList{s.path["b"]});
    }

    // Stopping (Quit, a signal): the removals under way finish, the rest never start and
    // stay listed, and the run ends as usual with what went.
    void stopDeletingFinishesWhatRunsAndStartsNothingMore() {
        Scanned s({"a", "b", "c", "d", "e"});
        CleanupStore& store = s.store();
        const std::vector<Project> targets = store.projects();
        QSignalSpy finished(&store, &CleanupStore::deleteFinished);
        store.deleteProjects(targets);
        QVERIFY(s.h.removal.waitEntered(3));
        const PathList started = s.h.removal.entered();
        store.stopDeleting();
        QCOMPARE(store.deleting(), asSet(started));
        store.stopDeleting(); // again: nothing more
        QCOMPARE(finished.count(), 0);

        s.h.removal.openAll();
        QVERIFY(waitForCount(finished, 1));
        QCOMPARE(s.h.removal.entered().size(), size_t(3));
        QCOMPARE(store.lastCleanup()->count, 3);
        QVERIFY(store.deleting().empty());
        PathList left;
        for (const Project& target : targets)
            if (std::find(started.begin(), started.end(), target.folderPath) == started.end()) {
                QVERIFY(exists(target.folderPath));
                left.push_back(target.folderPath);
            } else {
                QVERIFY(!exists(target.folderPath));
            }
        QCOMPARE(paths(store.projects()), left);
        store.waitForSaved();
        const std::optional<SavedState::Saved> saved = SavedState::read(s.h.savedPath);
        QVERIFY(saved->removing.empty());
        QCOMPARE(paths(saved->projects), left);
    }

    // The store goes away mid-run: the removals in flight end, nothing more starts, and
    // nothing is applied to the dead store.
    void storeDestroyedDuringARun() {
        Scanned s({"a", "b", "c", "d"});
        std::vector<Project> targets = s.store().projects();
        s.store().deleteProjects(targets);
        QVERIFY(s.h.removal.waitEntered(3));
        s.h.removal.openAll();
        s.h.store.reset();
        drainPosted();
        QCOMPARE(s.h.removal.entered().size(), size_t(3));
        QVERIFY(exists(targets[3].folderPath));
    }
};

TIDBIN_STORE_TEST_MAIN(DeleteTest)
#include "DeleteTest.moc"

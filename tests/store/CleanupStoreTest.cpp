#include "StoreHarness.h"

#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace tidbin;
using namespace tidbin::test;

namespace {

using PathList = std::vector<std::string>;

std::vector<std::optional<int64_t>> sizes(const std::vector<Project>& projects) {
    std::vector<std::optional<int64_t>> result;
    for (const Project& project : projects)
        result.push_back(project.size);
    return result;
}

std::optional<int64_t> realSize(const std::string& path) {
    return DiskUsage::reclaimable(path, [] { return false; });
}

} // namespace

class CleanupStoreTest : public QObject {
    Q_OBJECT

private slots:
private slots:
    // The free space of the roots' file system comes after a completed scan, and again after
    // a removal made room.
    void disksFollowScansAndRemovals() {
        Harness h;
        const std::string root = h.dir.mkdirs("code");
        Mount tmpfs(root);
        if (!tmpfs.mounted()) QSKIP("needs root to mount");
        const std::string modules = makeProject(h.dir, "code/a", 2 << 20);
        h.prefs.addFolders({root});
        CleanupStore& store = h.make();
        QSignalSpy disksChanged(&store, &CleanupStore::disksChanged);
        QVERIFY(store.disks().empty());
        QVERIFY(h.scanToEnd());
        QVERIFY(waitForCount(disksChanged, 1));
        QCOMPARE(store.disks().size(), size_t(1));
        const DiskUsage::Disk before = store.disks()[0];
        QCOMPARE(before.mountPoint, std::filesystem::canonical(root).string());
        QCOMPARE(before.totalBytes, int64_t(8) << 20);
        const QVariantMap shown = store.disksList().value(0).toMap();
        QCOMPARE(shown.value("mountPoint").toString(), QString::fromStdString(before.mountPoint));
        QCOMPARE(shown.value("freeBytes").toLongLong(), before.freeBytes);
        QCOMPARE(shown.value("totalBytes").toLongLong(), before.totalBytes);

        QSignalSpy deleted(&store, &CleanupStore::deleteFinished);
        store.deleteProjects(store.projects(), Cleaner::Method::Delete);
        QVERIFY(waitForCount(deleted, 1));
        QVERIFY(waitForCount(disksChanged, 2));
        QVERIFY(store.disks()[0].freeBytes >= before.freeBytes + (2 << 20));
    }

    // The list comes first, without sizes; then each size on its own, in the order the
    // measurements finish; then the end of the scan, saved.
    void publishesTheListThenEachSize() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        std::string a = makeProject(h.dir, "code/a", 5000);
        std::string b = makeProject(h.dir, "code/b", 50000);
        h.prefs.addFolders({root});
        h.gateMeasure = true;
        CleanupStore& store = h.make();

        std::vector<std::vector<std::optional<int64_t>>> published;
        connect(&store, &CleanupStore::projectsChanged, this,
                [&] { published.push_back(sizes(store.projects())); });
        QSignalSpy measured(&store, &CleanupStore::sizeMeasured);
        QSignalSpy hasScanned(&store, &CleanupStore::hasScannedChanged);
        QSignalSpy finished(&store, &CleanupStore::scanFinished);

        store.scan();
        QVERIFY(store.isScanning());
        QVERIFY(waitUntil(hasScanned, [&] { return store.hasScanned(); }));
        QVERIFY(h.measure.waitEntered(2)); // both measurements started at once
        QCOMPARE(paths(store.projects()).size(), size_t(2));
        QVERIFY(store.hasScanned());
        QCOMPARE(store.measuredCount(), 0);

        std::string first = store.projects()[0].folderPath;
        std::string second = store.projects()[1].folderPath;
        h.measure.release(second);
        QVERIFY(waitForCount(measured, 1));
        QCOMPARE(measured[0][0].value<std::string>(), second);
        QCOMPARE(store.measuredCount(), 1);
        QVERIFY(store.isScanning());
        store.waitForSaved();
        QVERIFY(!QFile::exists(QString::fromStdString(h.savedPath)));

        h.measure.release(first);
        QVERIFY(waitForCount(finished, 1));
        QCOMPARE(measured.count(), 2);
        QVERIFY(!store.isScanning());
        QCOMPARE(store.lastScan(), std::optional<Date>(h.clock));
        QCOMPARE(sizes(store.projects()),
                 (std::vector<std::optional<int64_t>>{realSize(store.projects()[0].folderPath),
                                                      realSize(store.projects()[1].folderPath)}));
        QCOMPARE(store.totalSize(), *realSize(a) + *realSize(b));
        // The list, then one change per size (the scan's removal of nothing changes nothing).
        QCOMPARE(published.size(), size_t(3));
        QCOMPARE(published[0], (std::vector<std::optional<int64_t>>{std::nullopt, std::nullopt}));
        QCOMPARE(published[1],
                 (std::vector<std::optional<int64_t>>{std::nullopt, realSize(second)}));
        QCOMPARE(store.cache().entries.at(a).size, *realSize(a));
        QCOMPARE(store.cache().entries.at(a).measured, h.clock);
        store.waitForSaved();
        QCOMPARE(SavedState::read(h.savedPath)->projects, store.projects());
    }

    // Roots that discovery cannot walk are named, so that an empty list is not taken for
    // "nothing there"; one that can be walked again leaves the list at the next scan.
    void namesTheRootsItCannotWalk() {
        Harness h;
        const std::string good = h.dir.mkdirs("code");
        makeProject(h.dir, "code/a");
        const std::string missing = h.dir / "missing";
        const std::string file = h.dir.file("file", 10);
        h.dir.symlink(good, "link");
        const std::string link = h.dir / "link";
        CleanupStore::Options options = h.options();
        options.roots = {missing, file, link, good};
        CleanupStore& store = h.make(std::move(options));
        QSignalSpy changed(&store, &CleanupStore::unreadableRootsChanged);
        QVERIFY(h.scanToEnd());
        QCOMPARE(store.unreadableRoots(), (PathList{missing, file, link}));
        QCOMPARE(store.unreadableRootList(),
                 (QStringList{QString::fromStdString(missing), QString::fromStdString(file),
                              QString::fromStdString(link)}));
        QCOMPARE(store.projectCount(), 1);
        QCOMPARE(changed.count(), 1);

        h.dir.mkdirs("missing");
        QVERIFY(h.scanToEnd());
        QCOMPARE(store.unreadableRoots(), (PathList{file, link}));
        QCOMPARE(changed.count(), 2);
        QVERIFY(h.scanToEnd());
        QCOMPARE(changed.count(), 2);
    }

    // Five at a time, in discovery order; the sixth starts when one ends.
    void measuresFiveAtATime() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        for (int i = 0; i < 7; ++i)
            makeProject(h.dir, "code/p" + std::to_string(i));
        h.prefs.addFolders({root});
        h.gateMeasure = true;
        CleanupStore::Options options = h.options();
        std::atomic<int> lowestNice = 100;
        std::mutex threadsMutex;
        std::set<std::thread::id> threads; // that measured
        options.measure = [&, inner = options.measure](const std::string& path,
                                                       const IsCancelled& c,
                                                       const DiskUsage::Helpers& helpers) {
            errno = 0;
            lowestNice = std::min(lowestNice.load(), ::getpriority(PRIO_PROCESS, ::gettid()));
            {
                std::lock_guard lock(threadsMutex);
                threads.insert(std::this_thread::get_id());
            }
            return inner(path, c, helpers);
        };
        const auto threadCount = [&] {
            std::lock_guard lock(threadsMutex);
            return threads.size();
        };
        CleanupStore& store = h.make(std::move(options));
        QSignalSpy measured(&store, &CleanupStore::sizeMeasured);
        QSignalSpy finished(&store, &CleanupStore::scanFinished);
        QSignalSpy hasScanned(&store, &CleanupStore::hasScannedChanged);
        store.scan();
        QVERIFY(waitUntil(hasScanned, [&] { return store.hasScanned(); }));
        QVERIFY(h.measure.waitEntered(5));
        PathList order = paths(store.projects());
        // Started in discovery order; the threads may reach the hook in any order.
        PathList started = h.measure.entered();
        std::sort(started.begin(), started.end());
        PathList firstFive(order.begin(), order.begin() + 5);
        std::sort(firstFive.begin(), firstFive.end());
        QCOMPARE(started, firstFive);

        h.measure.release(order[3]);
        QVERIFY(waitForCount(measured, 1));
        QVERIFY(h.measure.waitEntered(6));
        QCOMPARE(h.measure.entered().back(), order[5]);
        QCOMPARE(h.measure.entered().size(), size_t(6));

        h.measure.openAll();
        QVERIFY(waitForCount(finished, 1));
        QCOMPARE(h.measure.entered().size(), size_t(7));
        QCOMPARE(store.measuredCount(), 7);
        // Someone waits for this scan: the normal priority.
        const int mainNice = ::getpriority(PRIO_PROCESS, ::gettid());
        QCOMPARE(lowestNice.load(), mainNice);
        // No more threads than the window: a thread is not added for the sixth while the one
        // that measured the fourth is still on its way back to the pool.
        QVERIFY(threadCount() <= 5);

        // A scan of the folder watcher's measures at a low one.
        makeProject(h.dir, "code/p7");
        lowestNice = 100;
        h.prefs.addFolders({h.dir.mkdirs("other")});
        QVERIFY(waitForCount(finished, 2));
        if (mainNice <= 19 - 10) QCOMPARE(lowestNice.load(), mainNice + 10);
        QVERIFY(threadCount() <= 5 + 5);
    }

    // A scan cancelled while discovering publishes nothing when its discovery ends, and
    // starts no measurement.
    void aScanCancelledWhileDiscoveringPublishesNothing() {
        Harness h;
        std::string code = h.dir.mkdirs("code"), other = h.dir.mkdirs("other");
        std::string a = makeProject(h.dir, "code/a");
        h.prefs.addFolders({code});
        h.gateDiscovery = true;
        CleanupStore& store = h.make();
        QSignalSpy finished(&store, &CleanupStore::scanFinished);

        store.scan(); // walks "code" and blocks there
        QVERIFY(h.discovery.waitEntered(1));
        h.discovery.release(Harness::key({code, other}));
        h.prefs.addFolders({other});
        drainPosted(); // the newer scan, which runs through
        QVERIFY(waitForCount(finished, 1));
        const std::vector<Project> done = store.projects();
        QCOMPARE(done.at(0).size, realSize(a));

        QSignalSpy projects(&store, &CleanupStore::projectsChanged);
        QSignalSpy hasScanned(&store, &CleanupStore::hasScannedChanged);
        h.discovery.release(code);
        store.waitForBackgroundWork();
        drainPosted();
        QCOMPARE(projects.count(), 0);
        QCOMPARE(hasScanned.count(), 0);
        QCOMPARE(store.projects(), done);
        QCOMPARE(h.measure.entered(), PathList{a});
        QCOMPARE(finished.count(), 1);
    }

    // A scan cancelled while measuring still applies the sizes it gets, but only the
    // newest scan ends the scanning, sets lastScan and saves.
    void aScanCancelledWhileMeasuringNeverEnds() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        std::string a = makeProject(h.dir, "code/a");
        h.prefs.addFolders({root});
        // Both scans measure `a`: each call gets its own key, a#1 and a#2.
        std::atomic<int> measureCalls = 0;
        CleanupStore::Options options = h.options();
        options.measure = [&](const std::string& path, const IsCancelled& c,
                              const DiskUsage::Helpers& helpers) {
            int call = ++measureCalls;
            h.measure.enter(path + "#" + std::to_string(call), true);
            return DiskUsage::measure(path, c, helpers);
        };
        CleanupStore& store = h.make(std::move(options));
        QSignalSpy measured(&store, &CleanupStore::sizeMeasured);
        QSignalSpy finished(&store, &CleanupStore::scanFinished);
        QSignalSpy hasScanned(&store, &CleanupStore::hasScannedChanged);

        store.scan();
        QVERIFY(waitUntil(hasScanned, [&] { return store.hasScanned(); }));
        QVERIFY(h.measure.waitEntered(1));
        // The project's dates move, so the second scan publishes a list of its own.
        for (const char* item : {"code/a", "code/a/package.json", "code/a/node_modules"})
            TempDir::setModified(h.dir / item, 1);
        QSignalSpy projects(&store, &CleanupStore::projectsChanged);
        store.scan();
        QVERIFY(store.isScanning());
        QVERIFY(waitForCount(projects, 1)); // its list
        QVERIFY(h.measure.waitEntered(2));

        h.measure.release(a + "#1"); // the older scan's measurement
        QVERIFY(waitForCount(measured, 1));
        QCOMPARE(store.projects().at(0).size, realSize(a));
        QCOMPARE(store.cache().entries.at(a).size, *realSize(a));
        QVERIFY(store.isScanning());
        QVERIFY(!store.lastScan());
        QCOMPARE(finished.count(), 0);
        store.waitForSaved();
        QVERIFY(!QFile::exists(QString::fromStdString(h.savedPath)));

        h.measure.release(a + "#2");
        QVERIFY(waitForCount(finished, 1));
        QVERIFY(!store.isScanning());
        QCOMPARE(store.lastScan(), std::optional<Date>(h.clock));
        store.waitForSaved();
        QVERIFY(QFile::exists(QString::fromStdString(h.savedPath)));
    }

    void panelOpenedScansAfterFiveMinutes() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        makeProject(h.dir, "code/a");
        h.prefs.addFolders({root});
        CleanupStore& store = h.make();
        QSignalSpy finished(&store, &CleanupStore::scanFinished);

        store.panelOpened(); // no scan yet since launch
        QVERIFY(store.isScanning());
        QVERIFY(waitForCount(finished, 1));
        const Date scanned = h.clock;

        struct Case {
            double after;
            bool scans;
        };
        for (Case c : {Case{299.999, false}, Case{-10, false}, Case{300, true}}) {
            h.clock = scanned + c.after;
            size_t before = h.discovery.entered().size();
            store.panelOpened();
            QCOMPARE(store.isScanning(), c.scans);
            if (c.scans) {
                QVERIFY(waitForCount(finished, 2));
                QCOMPARE(h.discovery.entered().size(), before + 1);
            }
        }
    }

    // The first scan after launch is still running: opening again cancels and restarts it.
    void panelOpenedWhileTheFirstScanRunsStartsAnother() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        h.prefs.addFolders({root});
        h.gateDiscovery = true;
        CleanupStore& store = h.make();
        QSignalSpy finished(&store, &CleanupStore::scanFinished);
        store.panelOpened();
        QVERIFY(h.discovery.waitEntered(1));
        store.panelOpened();
        QVERIFY(h.discovery.waitEntered(2));
        h.discovery.openAll();
        QVERIFY(waitForCount(finished, 1));
        QCOMPARE(h.discovery.entered().size(), size_t(2));
        QVERIFY(!store.isScanning());
    }

    // While a delete run is under way opening the panel changes nothing, not even the
    // result of another run that ended meanwhile.
    void panelOpenedDuringADeleteChangesNothing() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        std::string slow = makeProject(h.dir, "code/slow");
        std::string quick = makeProject(h.dir, "code/quick");
        h.prefs.addFolders({root});
        h.gateRemove = true;
        CleanupStore& store = h.make();
        QVERIFY(h.scanToEnd());
        QSignalSpy deleted(&store, &CleanupStore::deleteFinished);
        QSignalSpy removed(&store, &CleanupStore::removalFinished);

        h.clock = h.clock + 1000;
        store.deleteProjects({Project{slow, "slow", Date{}, 1}});
        QVERIFY(h.removal.waitEntered(1));
        store.deleteProjects({Project{quick, "quick", Date{}, 1}});
        QVERIFY(h.removal.waitEntered(2));
        h.removal.release(quick);
        QVERIFY(waitForCount(deleted, 1));
        QVERIFY(store.lastCleanup());

        const size_t discoveries = h.discovery.entered().size();
        store.panelOpened();
        QVERIFY(store.lastCleanup());
        QVERIFY(!store.isScanning());
        QCOMPARE(h.discovery.entered().size(), discoveries);

        h.removal.release(slow);
        QVERIFY(waitForCount(deleted, 2));
        store.panelOpened();
        QVERIFY(!store.lastCleanup());
        QVERIFY(store.isScanning());
    }

    // No roots: the list and the selection empty at once; nothing else changes.
    void scanWithoutFolders() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        std::string a = makeProject(h.dir, "code/a");
        h.prefs.addFolders({root});
        CleanupStore& store = h.make();
        QVERIFY(h.scanToEnd());
        store.selectAll();
        const SizeCache cache = store.cache();
        const QByteArray saved = [&] {
            QFile file(QString::fromStdString(h.savedPath));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        QVERIFY(!saved.isEmpty());

        h.clock = h.clock + 5;
        h.prefs.removeFolder(root);
        QSignalSpy scanning(&store, &CleanupStore::isScanningChanged);
        drainPosted();
        QCOMPARE(scanning.count(), 0); // false already
        QVERIFY(!store.isScanning());
        QVERIFY(store.projects().empty());
        QVERIFY(store.selection().empty());
        QVERIFY(store.hasScanned());
        QCOMPARE(store.lastScan(), std::optional<Date>(h.clock + -5));
        QCOMPARE(store.cache(), cache);
        QCOMPARE(h.discovery.entered().size(), size_t(1));
        store.waitForSaved();
        QFile file(QString::fromStdString(h.savedPath));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), saved);
    }

    // Projects outside the new folder list go at once, before discovery: root + "/" must
    // prefix the path. With nothing left, hasScanned is false until the new list arrives.
    void removedFolderDropsItsProjectsAtOnce() {
        Harness h;
        std::string code = h.dir.mkdirs("code"), code2 = h.dir.mkdirs("code2");
        std::string empty = h.dir.mkdirs("empty");
        std::string a = makeProject(h.dir, "code/a");
        std::string b = makeProject(h.dir, "code2/b");
        h.prefs.addFolders({code, code2});
        CleanupStore& store = h.make();
        QVERIFY(h.scanToEnd());
        QCOMPARE(paths(store.projects()), (PathList{a, b}));

        h.gateDiscovery = true;
        h.prefs.removeFolder(code2);
        drainPosted();
        QVERIFY(store.isScanning());
        QCOMPARE(paths(store.projects()), PathList{a});
        QVERIFY(store.hasScanned());

        h.prefs.addFolders({empty});
        h.prefs.removeFolder(code);
        drainPosted();
        QVERIFY(store.projects().empty());
        QVERIFY(!store.hasScanned());
        QVERIFY(store.isScanning());
        h.discovery.openAll();
        QSignalSpy finished(&store, &CleanupStore::scanFinished);
        QVERIFY(waitForCount(finished, 1));
        QVERIFY(store.hasScanned());
        QVERIFY(store.projects().empty());
    }

    // The list present at construction starts nothing; the first later value always scans,
    // even if equal; a value equal to the one delivered just before it does not. Each scan
    // runs on a later turn of the event loop, and not at all once the store is gone.
    void followsTheFolderList() {
        Harness h;
        std::string a = h.dir.mkdirs("a"), b = h.dir.mkdirs("b");
        h.prefs.addFolders({a});
        CleanupStore& store = h.make();
        drainPosted();
        QVERIFY(!store.isScanning());

        struct Step {
            std::function<void()> change;
            bool scans;
        };
        std::vector<Step> steps{
            {[&] { h.prefs.addFolders({a}); }, true},  // equal to the start, but the first
            {[&] { h.prefs.addFolders({a}); }, false}, // equal to the one delivered before
            {[&] { h.prefs.removeFolder(b); }, false}, {[&] { h.prefs.addFolders({b}); }, true},
            {[&] { h.prefs.removeFolder(b); }, true}, // back to an earlier value
        };
        QSignalSpy finished(&store, &CleanupStore::scanFinished);
        size_t discoveries = 0;
        for (size_t i = 0; i < steps.size(); ++i) {
            steps[i].change();
            QVERIFY(!store.isScanning()); // not yet: posted
            drainPosted();
            QCOMPARE(store.isScanning(), steps[i].scans);
            if (steps[i].scans) {
                ++discoveries;
                QVERIFY(waitForCount(finished, qsizetype(discoveries)));
                QCOMPARE(h.discovery.entered().back(), Harness::key(h.prefs.folders()));
            }
            QCOMPARE(h.discovery.entered().size(), discoveries);
        }

        h.prefs.addFolders({b});
        h.store.reset();
        drainPosted();
        QCOMPARE(h.discovery.entered().size(), discoveries);
    }

    // Folders being deleted stay out of the published list, but are still measured.
    void projectsBeingDeletedAreLeftOutButMeasured() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        std::string a = makeProject(h.dir, "code/a");
        std::string b = makeProject(h.dir, "code/b");
        h.prefs.addFolders({root});
        h.gateRemove = true;
        h.failRemoval = {b};
        CleanupStore& store = h.make();
        QVERIFY(h.scanToEnd());
        std::vector<Project> all = store.projects();
        store.deleteProjects({*std::find_if(all.begin(), all.end(),
                                            [&](const Project& p) { return p.folderPath == b; })});
        QVERIFY(h.removal.waitEntered(1));

        QSignalSpy finished(&store, &CleanupStore::scanFinished);
        h.clock = h.clock + SizeCache::validity; // every cached size is stale now
        store.scan();
        QVERIFY(waitForCount(finished, 1));
        QCOMPARE(paths(store.projects()), PathList{a});
        PathList measured = h.measure.entered();
        QCOMPARE(std::count(measured.begin(), measured.end(), b), 2);
        QCOMPARE(store.cache().entries.at(b).measured, h.clock);
    }
};

TIDBIN_STORE_TEST_MAIN(CleanupStoreTest)
#include "CleanupStoreTest.moc"

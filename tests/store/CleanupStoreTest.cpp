#include "StoreHarness.h"

#include <sys/resource.h>
#include <unistd.h>

using namespace tidbin;
using namespace tidbin::test;

namespace {

using Paths = std::vector<std::string>;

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

        std::string first = store.projects()[0].modulesPath;
        std::string second = store.projects()[1].modulesPath;
        h.measure.release(second);
        QVERIFY(waitForCount(measured, 1));
        QCOMPARE(measured[0][0].value<std::string>(), second);
        QCOMPARE(store.measuredCount(), 1);
        QVERIFY(store.isScanning());
        QVERIFY(!QFile::exists(QString::fromStdString(h.savedPath)));

        h.measure.release(first);
        QVERIFY(waitForCount(finished, 1));
        QCOMPARE(measured.count(), 2);
        QVERIFY(!store.isScanning());
        QCOMPARE(store.lastScan(), std::optional<Date>(h.clock));
        QCOMPARE(sizes(store.projects()),
                 (std::vector<std::optional<int64_t>>{realSize(store.projects()[0].modulesPath),
                                                      realSize(store.projects()[1].modulesPath)}));
        QCOMPARE(store.totalSize(), *realSize(a) + *realSize(b));
        // The scan's removal of nothing, the list, then one change per size.
        QCOMPARE(published.size(), size_t(4));
        QCOMPARE(published[1], (std::vector<std::optional<int64_t>>{std::nullopt, std::nullopt}));
        QCOMPARE(published[2],
                 (std::vector<std::optional<int64_t>>{std::nullopt, realSize(second)}));
        QCOMPARE(store.cache().entries.at(a).size, *realSize(a));
        QCOMPARE(store.cache().entries.at(a).measured, h.clock);
        QCOMPARE(SavedState::read(h.savedPath)->projects, store.projects());
    }

    // Five at a time, in discovery order, at low priority; the sixth starts when one ends.
    void measuresFiveAtATime() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        for (int i = 0; i < 7; ++i)
            makeProject(h.dir, "code/p" + std::to_string(i));
        h.prefs.addFolders({root});
        h.gateMeasure = true;
        CleanupStore::Options options = h.options();
        std::atomic<int> lowestNice = 100;
        options.measure = [&, inner = options.measure](const std::string& path,
                                                       const CleanupStore::IsCancelled& c) {
            errno = 0;
            lowestNice = std::min(lowestNice.load(), ::getpriority(PRIO_PROCESS, ::gettid()));
            return inner(path, c);
        };
        CleanupStore& store = h.make(std::move(options));
        QSignalSpy measured(&store, &CleanupStore::sizeMeasured);
        QSignalSpy finished(&store, &CleanupStore::scanFinished);
        QSignalSpy hasScanned(&store, &CleanupStore::hasScannedChanged);
        store.scan();
        QVERIFY(waitUntil(hasScanned, [&] { return store.hasScanned(); }));
        QVERIFY(h.measure.waitEntered(5));
        Paths order = paths(store.projects());
        // Started in discovery order; the threads may reach the hook in any order.
        Paths started = h.measure.entered();
        std::sort(started.begin(), started.end());
        Paths firstFive(order.begin(), order.begin() + 5);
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
        int mainNice = ::getpriority(PRIO_PROCESS, ::gettid());
        if (mainNice <= 19 - 10) QCOMPARE(lowestNice.load(), mainNice + 10);
    }
};

TIDBIN_STORE_TEST_MAIN(CleanupStoreTest)
#include "CleanupStoreTest.moc"

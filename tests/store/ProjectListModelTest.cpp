/*
 * Checks that the store's list model reports each change with the narrowest signal that describes
 * it, instead of resetting the view. A test fills a Harness with folders and preferences, makes
 * the store, attaches spies once the starting state is reached, and then causes one change at a
 * time. Measurements and removals can be held at gates in the harness, so a test decides which
 * result arrives first and can look at the state in between. What the rows show is compared with
 * the store's own project list, and the signal counts show how the model got there.
 */
#include "StoreHarness.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>

using namespace tidbin;
using namespace tidbin::test;

namespace {

using PathList = std::vector<std::string>;

// The model's rows as the store's path bytes.
PathList rowPaths(const CleanupStore& store) {
    // The model's rows are positions into store.projects(), whose order need not be the order
    // shown, so each row is translated with positionAt before the path is read. Reading the
    // store's own string instead of a role keeps the comparison exact, byte for byte, even for a
    // name that is not UTF-8.
    PathList result;
    const ProjectListModel& model = *store.rows();
    for (int row = 0; row < model.rowCount(); ++row)
        result.push_back(store.projects()[model.positionAt(row)].folderPath);
    return result;
}

// The index is built anew for each call, so the row number means whatever project is there at that
// moment. Tests that must follow one project across changes hold a QPersistentModelIndex instead.
QVariant roleAt(const CleanupStore& store, int row, ProjectListModel::Role role) {
    return store.rows()->data(store.rows()->index(row), role);
}

// Every kind of notification the model can send, counted.
struct ModelSpies {
    // A spy records only what is sent after it is made. Tests therefore construct this after the
    // setup, so that signals from the first scan or selection do not enter the counts.
    explicit ModelSpies(ProjectListModel* model)
        : reset(model, &QAbstractItemModel::modelReset)
        , changed(model, &QAbstractItemModel::dataChanged)
        , moved(model, &QAbstractItemModel::rowsMoved)
        , removed(model, &QAbstractItemModel::rowsRemoved)
        , inserted(model, &QAbstractItemModel::rowsInserted)
        , layout(model, &QAbstractItemModel::layoutChanged) {}

    // The rows named by dataChanged signals, each signal's range in full.
    std::vector<int> changedRows(int role) const {
        // Signals are filtered by role, so a size change and a tick on the same row can be told
        // apart. Only roles named in the signal count: one sent with an empty role list, which in
        // Qt stands for all roles, would be passed over here.
        std::vector<int> rows;
        for (const QList<QVariant>& args : changed) {
            const auto roles = args[2].value<QList<int>>();
            if (!roles.contains(role)) continue;
            // Both ends of the range belong to it: a signal from row 0 to row 2 adds 0, 1 and 2.
            // The row numbers are those of the moment of sending and do not follow later moves.
            for (int row = args[0].toModelIndex().row(); row <= args[1].toModelIndex().row(); ++row)
                rows.push_back(row);
        }
        // Sorting makes the result independent of the order of the signals, while duplicates stay.
        // A row that changed twice appears twice, which lets a test notice a superfluous signal.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    QSignalSpy reset, changed, moved, removed, inserted, layout;
};

// The store's derived values' change signals, counted.
struct TotalSpies {
    explicit TotalSpies(CleanupStore* store)
        : projectCount(store, &CleanupStore::projectCountChanged)
        , measuredCount(store, &CleanupStore::measuredCountChanged)
        , totalSize(store, &CleanupStore::totalSizeChanged)
        , largestSize(store, &CleanupStore::largestSizeChanged)
        , selectedCount(store, &CleanupStore::selectedCountChanged)
        , selectedSize(store, &CleanupStore::selectedSizeChanged) {}

    // The position in the list carries the meaning: project count, measured count, total size,
    // largest size, selected count, selected size. Counts{0, 1, 1, 1, 0, 0} thus says that the
    // three size values each announced one change and the others none. A new spy must be added at
    // the same place in every expected list.
    std::vector<qsizetype> counts() const {
        return {projectCount.count(), measuredCount.count(), totalSize.count(),
                largestSize.count(),  selectedCount.count(), selectedSize.count()};
    }

    QSignalSpy projectCount, measuredCount, totalSize, largestSize, selectedCount, selectedSize;
};

using Counts = std::vector<qsizetype>;

} // namespace

// Qt Test runs each private slot as a test, once for every row of the slot with the same name and
// the suffix _data where there is one. Each test builds its own Harness, so no folder, preference
// or store carries over from one to the next.
class ProjectListModelTest : public QObject {
    Q_OBJECT

private slots:
    // A size that arrives updates its one row: in Oldest order in place, in Largest order
    // after moving it to where the sort puts it. No reset either way.
    void aMeasurementUpdatesOneRow_data() {
        QTest::addColumn<SortOrder>("sort");
        QTest::newRow("oldest") << SortOrder::Oldest;
        QTest::newRow("largest") << SortOrder::Largest;
    }
    void aMeasurementUpdatesOneRow() {
        QFETCH(SortOrder, sort);
        Harness h;
        std::string root = h.dir.mkdirs("code");
        for (const char* name : {"a", "b", "c"})
            makeProject(h.dir, std::string("code/") + name, 20000);
        h.prefs.addFolders({root});
        h.prefs.setSort(sort);
        // The gate is closed before the store is made, so measurements wait until release or
        // openAll. That leaves time to look at a list that is already published but has no sizes
        // yet.
        h.gateMeasure = true;
        CleanupStore& store = h.make();
        // The tester listens to the model's signals and checks after each one that row counts and
        // indexes agree with it. In QtTest mode an inconsistency fails the running test, so it
        // guards the steps that have no comparison of their own.
        QAbstractItemModelTester tester(store.rows(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);

        // Both spies exist before the scan starts, so a signal sent early in it cannot be missed
        // by the waits below.
        QSignalSpy hasScanned(&store, &CleanupStore::hasScannedChanged);
        QSignalSpy measured(&store, &CleanupStore::sizeMeasured);
        store.scan();
        QVERIFY(waitUntil(hasScanned, [&] { return store.hasScanned(); }));
        QCOMPARE(store.rows()->rowCount(), 3);
        QCOMPARE(rowPaths(store), paths(store.sortedProjects()));
        // An unmeasured project answers 0 for its size, the same number a measured empty one would
        // give. HasSizeRole is what tells the two apart, so the pair is checked together.
        QCOMPARE(roleAt(store, 2, ProjectListModel::HasSizeRole), QVariant(false));
        QCOMPARE(roleAt(store, 2, ProjectListModel::SizeRole), QVariant(qint64(0)));

        ModelSpies spies(store.rows());
        TotalSpies totals(&store);
        // The last row is the telling choice: in Largest order the first known size has to travel
        // the whole way from row 2 to row 0, while in Oldest order the same project must stay at
        // row 2.
        const std::string last = rowPaths(store).back();
        // All three measurements must be waiting at the gate before one is let through. The
        // signals counted next then belong to that single size.
        QVERIFY(h.measure.waitEntered(3));
        h.measure.release(last);
        QVERIFY(waitForCount(measured, 1));

        const bool moves = sort == SortOrder::Largest;
        const int row = moves ? 0 : 2;
        QCOMPARE(spies.reset.count(), 0);
        QCOMPARE(spies.moved.count(), moves ? 1 : 0);
        QCOMPARE(spies.changed.count(), 1);
        // The change is reported at the row where the project ends up: row 0 after the move in
        // Largest order, row 2 in Oldest. A signal naming the old row would refresh the wrong line
        // in a view.
        QCOMPARE(spies.changedRows(ProjectListModel::SizeRole), std::vector<int>{row});
        QCOMPARE(rowPaths(store)[size_t(row)], last);
        QCOMPARE(rowPaths(store), paths(store.sortedProjects()));
        QCOMPARE(roleAt(store, row, ProjectListModel::HasSizeRole), QVariant(true));
        const qint64 size = roleAt(store, row, ProjectListModel::SizeRole).toLongLong();
        QVERIFY(size > 0);
        // The totals that changed announce it once; the project count did not change.
        QCOMPARE(totals.counts(), (Counts{0, 1, 1, 1, 0, 0}));
        // With a single project measured, the total and the largest size are both that project's
        // size, so one number checks them both.
        QCOMPARE(store.totalSize(), size);
        QCOMPARE(store.largestSize(), size);

        h.measure.openAll();
        QSignalSpy finished(&store, &CleanupStore::scanFinished);
        QVERIFY(waitForCount(finished, 1));
        QCOMPARE(spies.reset.count(), 0);
        // The count runs on from the first size: one change for each of the three projects, and
        // none extra when the scan ends.
        QCOMPARE(spies.changed.count(), 3);
        QCOMPARE(rowPaths(store), paths(store.sortedProjects()));
        QCOMPARE(store.measuredCount(), 3);

        // The same list found again keeps every row as it is.
        store.scan();
        // The spy was not cleared, so 2 stands for both scans together. The change count staying
        // at 3 shows that sizes already known are not announced a second time.
        QVERIFY(waitForCount(finished, 2));
        QCOMPARE(spies.reset.count(), 0);
        QCOMPARE(spies.changed.count(), 3);
    }

    // Deleting marks the row, a finished removal takes out exactly that row, and a failed
    // one brings its row back to normal.
    void aRemovalRemovesExactlyOneRow() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        std::string a = makeProject(h.dir, "code/a", 10000);
        std::string b = makeProject(h.dir, "code/b", 30000);
        std::string c = makeProject(h.dir, "code/c", 60000);
        h.prefs.addFolders({root});
        // The sizes 10000, 30000 and 60000 put c in row 0, b in row 1 and a in row 2. The row
        // numbers below depend on this order.
        h.prefs.setSort(SortOrder::Largest);
        // Removals wait at the gate, so the time between asking for one and its end can be
        // inspected. The one for c is set to fail when it is let through.
        h.gateRemove = true;
        h.failRemoval = {c};
        CleanupStore& store = h.make();
        QAbstractItemModelTester tester(store.rows(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(h.scanToEnd());
        QCOMPARE(rowPaths(store), (PathList{c, b, a}));
        // Everything is ticked before the spies are made, so what they count on the selection
        // comes from the deletion alone.
        store.selectAll();

        ModelSpies spies(store.rows());
        TotalSpies totals(&store);
        QSignalSpy removed(&store, &CleanupStore::removalFinished);
        // Rows 1 and 0 are asked for, that is b and c, leaving a as the only project not being
        // deleted.
        store.deleteProjects({store.projects()[store.rows()->positionAt(1)],
                              store.projects()[store.rows()->positionAt(0)]});
        QCOMPARE(spies.changedRows(ProjectListModel::IsDeletingRole), (std::vector<int>{0, 1}));
        // A project being deleted also leaves the selection, so both of its roles change. Of the
        // three ticked projects only a in row 2 remains, which moves the selected count from 3 to
        // 1 in one announcement. The project count is still silent, because the rows stay until
        // their folders are gone.
        QCOMPARE(spies.changedRows(ProjectListModel::IsSelectedRole), (std::vector<int>{0, 1}));
        QCOMPARE(roleAt(store, 0, ProjectListModel::IsDeletingRole), QVariant(true));
        QCOMPARE(roleAt(store, 2, ProjectListModel::IsSelectedRole), QVariant(true));
        QCOMPARE(totals.counts(), (Counts{0, 0, 0, 0, 1, 1}));
        QCOMPARE(store.selectedCount(), 1);

        // This index is put on a in row 2. When b goes from the row above, it must move to row 1
        // and still answer for a.
        QPersistentModelIndex keptA(store.rows()->index(2));
        spies.changed.clear();
        h.removal.release(b);
        QVERIFY(waitForCount(removed, 1));
        QCOMPARE(spies.reset.count(), 0);
        QCOMPARE(spies.removed.count(), 1);
        // The arguments of rowsRemoved are the parent, the first row and the last row. First and
        // last both being 1 means that b's row went and nothing beside it.
        QCOMPARE(spies.removed[0][1].toInt(), 1);
        QCOMPARE(spies.removed[0][2].toInt(), 1);
        QCOMPARE(rowPaths(store), (PathList{c, a}));
        QCOMPARE(keptA.row(), 1);
        QCOMPARE(keptA.data(ProjectListModel::FolderPathRole).toString(),
                 QString::fromStdString(a));
        QCOMPARE(totals.projectCount.count(), 1);
        QCOMPARE(store.projectCount(), 2);

        h.removal.release(c); // refused: the folder stays
        QVERIFY(waitForCount(removed, 2));
        // removalFinished comes for the refused removal too, which is why the wait above counts to
        // 2, but no second row is taken out. c is still in row 0 and no longer marked as being
        // deleted.
        QCOMPARE(spies.removed.count(), 1);
        QCOMPARE(rowPaths(store), (PathList{c, a}));
        QCOMPARE(roleAt(store, 0, ProjectListModel::IsDeletingRole), QVariant(false));
        QCOMPARE(spies.reset.count(), 0);
    }

    // Removing one of two folders takes its rows out in one pass: each run of adjacent rows
    // with its own removal, from the bottom up, persistent indexes following the rows that
    // stay; rows scattered in more runs than maxRemovalRuns go in one reset, the remaining
    // rows keeping their order.
    void removingAFolderTakesItsRowsAtOnce_data() {
        QTest::addColumn<int>("perFolder");
        QTest::newRow("a few runs") << 3;
        // Each of the removed folder's rows forms a run of its own, so perFolder is also the
        // number of runs. Two more than the limit is certain to take the path with the reset.
        QTest::newRow("more runs than removals") << int(ProjectListModel::maxRemovalRuns) + 2;
    }
    void removingAFolderTakesItsRowsAtOnce() {
        QFETCH(int, perFolder);
        Harness h;
        const std::string code = h.dir.mkdirs("code"), work = h.dir.mkdirs("work");
        h.prefs.addFolders({code, work});
        h.prefs.setSort(SortOrder::Name);
        // By name the two folders' rows alternate: code's p000, work's p001, code's p002...
        std::vector<Project> saved;
        PathList kept;
        for (int i = 0; i < 2 * perFolder; ++i) {
            char name[16];
            // Padding to three digits gives names of equal length, so that name order is the order
            // of i. The two folders' rows then alternate strictly and no two rows of one folder
            // are adjacent.
            std::snprintf(name, sizeof name, "p%03d", i);
            const std::string& root = i % 2 ? work : code;
            saved.push_back({root + "/" + name + "/node_modules", name, Date::fromUnix(i), i});
            if (i % 2 == 0) kept.push_back(saved.back().folderPath);
        }
        // The list comes from a saved file instead of a scan, so the model has all its rows as
        // soon as the store is made.
        h.writeSaved(saved);
        CleanupStore& store = h.make();
        QAbstractItemModelTester tester(store.rows(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(store.rows()->rowCount(), 2 * perFolder);
        // This is code's last project, with one row of work below it. With three projects per
        // folder it starts at row 4, and once work's rows 1 and 3 above it are gone it must be at
        // row 2.
        QPersistentModelIndex last(store.rows()->index(2 * perFolder - 2));
        // One ticked project from each folder: the first must still be ticked after the removal,
        // while the second belongs to the folder that goes.
        store.setSelection({saved[0].folderPath, saved[1].folderPath});
        ModelSpies spies(store.rows());
        TotalSpies totals(&store);

        h.prefs.removeFolder(work);
        drainPosted(); // the rescan the folder list asks for drops the rows at once
        QCOMPARE(rowPaths(store), kept);
        QCOMPARE(paths(store.projects()), kept);
        QCOMPARE(rowPaths(store), paths(store.sortedProjects()));
        QCOMPARE(store.rows()->rowOf(kept.back()), perFolder - 1);
        // A path that is no longer listed gives -1 instead of a stale row, so the lookup from path
        // to row has to be renewed along with the rows.
        QCOMPARE(store.rows()->rowOf(saved[1].folderPath), -1);
        QCOMPARE(totals.projectCount.count(), 1);
        QCOMPARE(store.projectCount(), perFolder);
        // Both paths end with the same rows, checked above, and differ only in how they are
        // announced. The persistent index is looked at only in the first case, since a reset
        // invalidates such indexes.
        if (perFolder <= int(ProjectListModel::maxRemovalRuns)) {
            QCOMPARE(spies.reset.count(), 0);
            QCOMPARE(spies.removed.count(), perFolder);
            // From the bottom up: the last of work's rows first.
            QCOMPARE(spies.removed.first()[1].toInt(), 2 * perFolder - 1);
            // With three projects per folder the removals name rows 5, 3 and 1. Working upwards
            // keeps the numbers of the runs still to be removed valid; from the top down each
            // removal would shift those that follow.
            QCOMPARE(spies.removed.last()[1].toInt(), 1);
            QCOMPARE(last.row(), perFolder - 1);
        } else {
            QCOMPARE(spies.reset.count(), 1);
            QCOMPARE(spies.removed.count(), 0);
        }
        // The rows that stay still answer for their own projects.
        for (int row = 0; row < perFolder; ++row)
            QCOMPARE(roleAt(store, row, ProjectListModel::FolderPathRole).toString(),
                     QString::fromStdString(kept[size_t(row)]));
        QCOMPARE(roleAt(store, 0, ProjectListModel::IsSelectedRole), QVariant(true));
    }

    // A saved list may name one folder twice: a selection change marks both of its rows.
    void aFolderListedTwiceChangesBothRows() {
        Harness h;
        const std::string code = h.dir.mkdirs("code");
        h.prefs.addFolders({code});
        const Project twice{code + "/a/node_modules", "a", Date::fromUnix(1), 1};
        const Project other{code + "/b/node_modules", "b", Date::fromUnix(2), 2};
        // The doubled project is written around the other one. It has the older date, so in the
        // order shown its two entries are adjacent in rows 0 and 1, and the other is in row 2.
        h.writeSaved({twice, other, twice});
        CleanupStore& store = h.make();
        QAbstractItemModelTester tester(store.rows(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(rowPaths(store),
                 (PathList{twice.folderPath, twice.folderPath, other.folderPath}));
        ModelSpies spies(store.rows());
        store.setSelection({twice.folderPath});
        QCOMPARE(spies.changedRows(ProjectListModel::IsSelectedRole), (std::vector<int>{0, 1}));
        store.selectAll();
        store.selectNone();
        // The spy holds all three steps. setSelection changed rows 0 and 1, selectAll only row 2
        // because the others were ticked already, and selectNone all three, so each row appears
        // exactly twice.
        QCOMPARE(spies.changedRows(ProjectListModel::IsSelectedRole),
                 (std::vector<int>{0, 0, 1, 1, 2, 2}));
    }

    // While the view holds the order, an arriving size changes its row in place; released,
    // the rows settle into the order in one layout change, persistent indexes following.
    void aHeldOrderMovesNoRowUntilReleased() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        for (const char* name : {"a", "b", "c"})
            makeProject(h.dir, std::string("code/") + name, 20000);
        h.prefs.addFolders({root});
        h.prefs.setSort(SortOrder::Largest);
        h.gateMeasure = true;
        CleanupStore& store = h.make();
        QAbstractItemModelTester tester(store.rows(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy hasScanned(&store, &CleanupStore::hasScannedChanged);
        QSignalSpy measured(&store, &CleanupStore::sizeMeasured);
        QSignalSpy finished(&store, &CleanupStore::scanFinished);
        QSignalSpy held(store.rows(), &ProjectListModel::holdOrderChanged);
        store.scan();
        QVERIFY(waitUntil(hasScanned, [&] { return store.hasScanned(); }));
        // The order before any size has arrived; it has to stay on screen for as long as the hold
        // lasts.
        const PathList before = rowPaths(store);

        store.rows()->setHoldOrder(true);
        QCOMPARE(held.count(), 1);
        ModelSpies spies(store.rows());
        QPersistentModelIndex last(store.rows()->index(2));
        QVERIFY(h.measure.waitEntered(3));
        // The same release as in aMeasurementUpdatesOneRow, where it moves the last row to the
        // top. Here the hold must keep that project in row 2.
        h.measure.release(before.back());
        QVERIFY(waitForCount(measured, 1));
        QCOMPARE(spies.moved.count(), 0);
        QCOMPARE(spies.changedRows(ProjectListModel::SizeRole), std::vector<int>{2});
        QCOMPARE(rowPaths(store), before);
        h.measure.openAll();
        QVERIFY(waitForCount(finished, 1));
        QCOMPARE(rowPaths(store), before);
        // The counts cannot be negative, so a sum of 0 proves that each of them is 0.
        QCOMPARE(spies.moved.count() + spies.layout.count() + spies.reset.count(), 0);

        store.rows()->setHoldOrder(false);
        QCOMPARE(spies.layout.count(), 1);
        QCOMPARE(rowPaths(store), paths(store.sortedProjects()));
        // The index was put on the last row before the sizes came. Wherever the sort has now
        // placed that project, the index must lead back to it.
        QCOMPARE(store.projects()[store.rows()->positionAt(last.row())].folderPath, before.back());
        store.rows()->setHoldOrder(false);
        // Setting the value it already has does nothing: the two signals are the one hold and the
        // one release, and the rows are not arranged again.
        QCOMPARE(held.count(), 2);
        QCOMPARE(spies.layout.count(), 1);
    }

    // A new sort order rearranges the rows with a layout change: every row stays, and
    // persistent indexes follow their projects.
    void aSortChangeKeepsEveryRow() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        // The values are picked so that each order differs and has a special case: alpha has no
        // size and goes last by Largest, app2 and app10 tie at 20, Beta tests that case is ignored
        // by Name, and app2 before app10 tests that digits compare as numbers.
        std::vector<Project> projects{
            {root + "/zeta/node_modules", "zeta", Date::fromUnix(1), 10},
            {root + "/alpha/node_modules", "alpha", Date::fromUnix(3), std::nullopt},
            {root + "/Beta/node_modules", "Beta", Date::fromUnix(2), 30},
            {root + "/app10/node_modules", "app10", Date::fromUnix(5), 20},
            {root + "/app2/node_modules", "app2", Date::fromUnix(4), 20},
        };
        h.prefs.addFolders({root});
        h.writeSaved(projects);
        CleanupStore& store = h.make();
        QAbstractItemModelTester tester(store.rows(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto path = [&](size_t i) { return projects[i].folderPath; };
        QCOMPARE(rowPaths(store), (PathList{path(0), path(2), path(1), path(4), path(3)}));

        // One index for each row in the first order. Index i must lead to original[i] after every
        // sort change, wherever that row has gone.
        std::vector<QPersistentModelIndex> kept;
        for (int row = 0; row < 5; ++row)
            kept.emplace_back(store.rows()->index(row));
        ModelSpies spies(store.rows());
        // The list starts in Oldest order, so beginning with Largest makes each step a real
        // change. Ending with Oldest sets up the repeated assignment after the loop.
        const struct {
            SortOrder sort;
            PathList expected;
        } cases[] = {
            {SortOrder::Largest, {path(2), path(4), path(3), path(0), path(1)}},
            {SortOrder::Name, {path(1), path(4), path(3), path(2), path(0)}},
            {SortOrder::Oldest, {path(0), path(2), path(1), path(4), path(3)}},
        };
        const PathList original = rowPaths(store);
        int layouts = 0;
        for (const auto& c : cases) {
            h.prefs.setSort(c.sort);
            QCOMPARE(spies.layout.count(), ++layouts);
            QCOMPARE(rowPaths(store), c.expected);
            QCOMPARE(rowPaths(store), paths(store.sortedProjects()));
            for (size_t i = 0; i < kept.size(); ++i)
                QCOMPARE(store.projects()[store.rows()->positionAt(kept[i].row())].folderPath,
                         original[i]);
        }
        h.prefs.setSort(SortOrder::Oldest); // no change, no layout change
        QCOMPARE(spies.layout.count(), layouts);
        QCOMPARE(spies.reset.count(), 0);
        QCOMPARE(spies.removed.count() + spies.inserted.count() + spies.moved.count(), 0);
    }

    // Rows hand back the exact bytes of their folder, even when the name is not UTF-8.
    void selectionThroughTheModelKeepsThePathBytes() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        const std::string plain = makeProject(h.dir, "code/plain");
        // The byte 0xff can never occur in UTF-8, so this name cannot pass through a QString and
        // come back unchanged.
        const std::string odd = makeProject(h.dir, "code/odd\xff");
        h.prefs.addFolders({root});
        h.prefs.setSort(SortOrder::Name);
        CleanupStore& store = h.make();
        QAbstractItemModelTester tester(store.rows(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(h.scanToEnd());
        QCOMPARE(rowPaths(store), (PathList{odd, plain}));
        // Shown decoded, the bad byte replaced.
        QCOMPARE(roleAt(store, 0, ProjectListModel::NameRole).toString(),
                 QString::fromUtf8("odd\xef\xbf\xbd"));
        QCOMPARE(roleAt(store, 0, ProjectListModel::DisplayPathRole).toString(),
                 QString::fromUtf8("~/code/odd\xef\xbf\xbd"));
        // ProjectPathRole gives the project's own folder, while FolderPathRole gives the path
        // makeProject returned, the one the store lists and selects by.
        QCOMPARE(roleAt(store, 1, ProjectListModel::ProjectPathRole).toString(),
                 QString::fromStdString(h.dir / "code/plain"));
        QCOMPARE(roleAt(store, 1, ProjectListModel::FolderPathRole).toString(),
                 QString::fromStdString(plain));

        ModelSpies spies(store.rows());
        store.rows()->toggle(0);
        // The selection holds the raw byte although the row shows a replacement character, so the
        // tick must have gone through the store's path and not through the displayed text.
        QCOMPARE(store.selection(), std::set<std::string>{odd});
        QCOMPARE(spies.changedRows(ProjectListModel::IsSelectedRole), std::vector<int>{0});
        QCOMPARE(roleAt(store, 0, ProjectListModel::IsSelectedRole), QVariant(true));

        // The ends of the range may come in either order, as when a range is dragged upwards. Row
        // 0 is ticked already and sends nothing more, so the changes recorded so far are rows 0
        // and 1, once each.
        store.rows()->tickRange(1, 0);
        QCOMPARE(store.selection(), (std::set<std::string>{odd, plain}));
        QCOMPARE(spies.changedRows(ProjectListModel::IsSelectedRole), (std::vector<int>{0, 1}));
        store.rows()->toggle(1);
        QCOMPARE(store.selection(), std::set<std::string>{odd});
        QSignalSpy deleted(&store, &CleanupStore::deleteFinished);
        store.deleteSelected();
        QVERIFY(waitForCount(deleted, 1));
        QVERIFY(!exists(odd));
        QVERIFY(exists(plain));

        // Rows out of range change nothing.
        store.rows()->toggle(5);
        store.rows()->tickRange(-3, -1);
        QCOMPARE(store.selection(), std::set<std::string>{plain});
    }

    // A question about one row ticks nothing, follows its project as rows move and go, and
    // ends when that project leaves the list; deleteAsked removes that folder alone.
    void theAskedRowFollowsItsProject() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        const std::string a = makeProject(h.dir, "code/a"), b = makeProject(h.dir, "code/b"),
                          c = makeProject(h.dir, "code/c");
        h.prefs.addFolders({root});
        h.prefs.setSort(SortOrder::Name);
        CleanupStore& store = h.make();
        QVERIFY(h.scanToEnd());
        ProjectListModel& rows = *store.rows();
        QSignalSpy asked(&rows, &ProjectListModel::askedChanged);
        // Ticking a while asking about c keeps the two apart: the selection must hold a alone
        // after the question.
        rows.toggle(0);
        rows.ask(2);
        QCOMPARE(rows.askedRow(), 2);
        QCOMPARE(rows.asked().value("name").toString(), QStringLiteral("c"));
        QCOMPARE(rows.asked().value("commands").toStringList(), QStringList{"npm install"});
        QCOMPARE(store.selection(), std::set<std::string>{a});

        // Another removal takes a row above it: it moves up with its project.
        QSignalSpy deleted(&store, &CleanupStore::deleteFinished);
        store.deleteSelected();
        QVERIFY(waitForCount(deleted, 1));
        // a was in row 0, so its removal shifts c from row 2 to row 1. The question has to follow
        // the project, not keep the number.
        QCOMPARE(rows.askedRow(), 1);
        QCOMPARE(rows.asked().value("name").toString(), QStringLiteral("c"));
        // A tick range passes over a row being deleted.
        rows.tickRange(0, 1);
        QCOMPARE(store.selection(), (std::set<std::string>{b, c}));
        store.selectNone();

        const qsizetype before = asked.count();
        rows.deleteAsked();
        // The question ends as soon as the deletion is asked for, before the folder is gone.
        // askedChanged must be sent for it, or a dialog bound to the row would stay open.
        QCOMPARE(rows.askedRow(), -1);
        QVERIFY(asked.count() > before);
        QVERIFY(waitForCount(deleted, 2));
        QVERIFY(!exists(c));
        QVERIFY(exists(b));
        QVERIFY(store.selection().empty());
        // With no row asked about, there is nothing to delete, and a second call must not start
        // another removal.
        rows.deleteAsked();
        QCOMPARE(deleted.count(), 2);

        // The asked row's project goes from the list: the question ends.
        rows.ask(0);
        QCOMPARE(rows.askedRow(), 0);
        // Here the project leaves because its folder is no longer searched, not because it was
        // deleted. Row 0 was b, and both the row and the details of the question must be cleared.
        h.prefs.removeFolder(root);
        store.scan();
        QCOMPARE(rows.rowCount(), 0);
        QCOMPARE(rows.askedRow(), -1);
        QVERIFY(rows.asked().isEmpty());
    }

    // Every derived value, and every published field, announces real changes only.
    void signalsFireOnRealChangesOnly() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        std::string a = makeProject(h.dir, "code/a"), b = makeProject(h.dir, "code/b");
        h.prefs.addFolders({root});
        CleanupStore& store = h.make();
        QVERIFY(h.scanToEnd());
        // The spies come after the first scan, so its signals do not count and the numbers below
        // start from 0.
        TotalSpies totals(&store);
        QSignalSpy selection(&store, &CleanupStore::selectionChanged);
        QSignalSpy scanning(&store, &CleanupStore::isScanningChanged);
        QSignalSpy scanned(&store, &CleanupStore::hasScannedChanged);
        QSignalSpy projects(&store, &CleanupStore::projectsChanged);
        ModelSpies spies(store.rows());

        store.selectAll();
        store.selectAll();
        QCOMPARE(selection.count(), 1);
        QCOMPARE(totals.counts(), (Counts{0, 0, 0, 0, 1, 1}));
        store.setSelection(store.selection());
        QCOMPARE(selection.count(), 1);
        // A path that names no listed project changes the selection, not its totals.
        store.setSelection({a, b, h.dir / "code/gone/node_modules"});
        QCOMPARE(selection.count(), 2);
        QCOMPARE(totals.counts(), (Counts{0, 0, 0, 0, 1, 1}));
        store.selectNone();
        store.selectNone();
        QCOMPARE(selection.count(), 3);
        QCOMPARE(totals.counts(), (Counts{0, 0, 0, 0, 2, 2}));
        QCOMPARE(store.selectedCount(), 0);
        QCOMPARE(store.selectedSize(), qint64(0));

        QSignalSpy sort(&h.prefs, &Preferences::sortChanged);
        QSignalSpy trash(&h.prefs, &Preferences::useTrashChanged);
        QSignalSpy folders(&h.prefs, &Preferences::foldersChanged);
        // Each of these four calls asks for what is already so: the current order, the current
        // trash setting, a folder already listed, and the removal of one that is not listed. The
        // sum of 0 covers all three signals.
        h.prefs.setSort(SortOrder::Oldest);
        h.prefs.setUseTrash(false);
        h.prefs.addFolders({root});
        h.prefs.removeFolder(h.dir / "elsewhere");
        QCOMPARE(sort.count() + trash.count() + folders.count(), 0);
        h.prefs.setUseTrash(true);
        QCOMPARE(trash.count(), 1);

        // The first assignment of the folder list still rescans (the watcher's rule); the
        // same list found again changes nothing that is published but isScanning.
        QSignalSpy finished(&store, &CleanupStore::scanFinished);
        drainPosted();
        QVERIFY(waitForCount(finished, 1));
        // One change when the scan starts and one when it ends.
        QCOMPARE(scanning.count(), 2);
        QCOMPARE(scanned.count() + projects.count(), 0);
        QCOMPARE(totals.counts(), (Counts{0, 0, 0, 0, 2, 2}));
        QCOMPARE(spies.reset.count() + spies.moved.count() + spies.layout.count(), 0);
    }
};

TIDBIN_STORE_TEST_MAIN(ProjectListModelTest)
#include "ProjectListModelTest.moc"

/*
 * Exercises how a CleanupStore orders, selects and totals its projects. Most tests write a list of
 * rows as saved state, let the store restore it on construction, then change the sort or selection
 * and compare short folder keys instead of full paths; the last test scans real folders. Deletions
 * are held part way by gating the removal hook, which must be switched on before the store starts
 * work. The tests share only process-wide settings: the time zone and the default locale.
 */
#include "StoreHarness.h"

#include <QLocale>
#include <QTimeZone>
#include <ctime>

using namespace tidbin;
using namespace tidbin::test;

namespace {

using Keys = std::vector<std::string>;

// Keys must differ within one list, because the lookups below return the first project whose
// folder matches. An empty `size` means not measured, which is distinct from a measured 0.
struct Row {
    std::string key; // the project's folder below the root
    std::string name;
    double lastUsed; // seconds since 1970
    std::optional<int64_t> size;
};

// A store whose list is `rows`, in that order, restored from the saved state.
CleanupStore& storeWith(Harness& h, const std::vector<Row>& rows) {
    std::string root = h.dir.mkdirs("code");
    // Must come before writeSaved(), which stores the current preference folders beside the
    // projects.
    h.prefs.addFolders({root});
    std::vector<Project> projects;
    for (const Row& row : rows)
        projects.push_back({root + "/" + row.key + "/node_modules", row.name,
                            Date::fromUnix(row.lastUsed), row.size});
    h.writeSaved(projects);
    // The harness turns background restoring off, so the list can be read as soon as make()
    // returns.
    CleanupStore& store = h.make();
    if (store.projects().size() != rows.size()) qFatal("the saved list was not restored");
    return store;
}

Keys keys(const std::vector<Project>& projects) {
    Keys result;
    for (const Project& project : projects)
        result.push_back(Paths::lastComponent(project.projectPath()));
    return result;
}

// A set iterates in path order, so these keys come out sorted by path, whatever order they were
// selected in. Expected values have to be written that way.
Keys keys(const std::set<std::string>& selection) {
    Keys result;
    for (const std::string& path : selection)
        result.push_back(Paths::lastComponent(Paths::deletingLastComponent(path)));
    return result;
}

// An unknown key gives an empty string, whereas projectOf() aborts the run.
std::string pathOf(const CleanupStore& store, const std::string& key) {
    for (const Project& project : store.projects())
        if (Paths::lastComponent(project.projectPath()) == key) return project.folderPath;
    return {};
}

const Project& projectOf(const CleanupStore& store, const std::string& key) {
    for (const Project& project : store.projects())
        if (Paths::lastComponent(project.projectPath()) == key) return project;
    qFatal("no project %s", key.c_str());
}

// Seconds since 1970 for a wall-clock hour in the process's zone, so the result depends on
// initTestCase() having set that zone.
double localTime(int year, int month, int day, int hour) {
    return double(QDateTime(QDate(year, month, day), QTime(hour, 0)).toMSecsSinceEpoch()) / 1000;
}

} // namespace

class SelectionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A zone whose clocks change between the end of February and the end of March:
        // month arithmetic must keep the wall-clock time, not count days.
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
        // Proves the zone took effect: UTC+2 on 31 March, UTC+1 on 29 February. Going back 31 days
        // of 86400 seconds from 31 March 10:00 would land on 29 February at 09:00, an hour off the
        // calendar answer.
        QCOMPARE(QDateTime(QDate(2024, 3, 31), QTime(10, 0)).offsetFromUtc(), 7200);
        QCOMPARE(QDateTime(QDate(2024, 2, 29), QTime(10, 0)).offsetFromUtc(), 3600);
    }

    void sortOrders() {
        struct Case {
            const char* what;
            SortOrder sort;
            std::vector<Row> rows;
            Keys expected;
        };
        // Keys and names differ on purpose in the name case: a2 and a1 are both called "alpha", so
        // a2 stays first because it is listed first, not because of its folder. In the second case
        // a measured 0 still ranks ahead of every unmeasured project.
        const std::vector<Case> cases{
            {"oldest, equal dates keep the list order",
             SortOrder::Oldest,
             {{"x", "x", 30, 1}, {"y", "y", 10, 2}, {"z", "z", 10, 3}, {"w", "w", 20, {}}},
             {"y", "z", "w", "x"}},
            {"largest: measured first, then unmeasured oldest first",
             SortOrder::Largest,
             {{"zero", "zero", localTime(2022, 1, 1, 0), 0},
              {"u2021", "u2021", localTime(2021, 1, 1, 0), {}},
              {"five", "five", localTime(2022, 1, 1, 0), 5},
              {"u2020", "u2020", localTime(2020, 1, 1, 0), {}}},
             {"five", "zero", "u2020", "u2021"}},
            {"largest: equal sizes by date, then list order",
             SortOrder::Largest,
             {{"new", "new", 50, 7},
              {"old", "old", 10, 7},
              {"old2", "old2", 10, 7},
              {"big", "big", 99, 8}},
             {"big", "old", "old2", "new"}},
            {"name: case-insensitive, digits by value, equal names keep the list order",
             SortOrder::Name,
             {{"b10", "beta10", 1, {}},
              {"a2", "alpha", 2, {}},
              {"B", "Beta", 3, {}},
              {"b9", "beta9", 4, {}},
              {"a1", "alpha", 5, {}},
              {"app10", "app10", 6, {}},
              {"app2", "app2", 7, {}}},
             {"a2", "a1", "app2", "app10", "B", "b9", "b10"}},
        };
        for (const Case& c : cases) {
            Harness h;
            CleanupStore& store = storeWith(h, c.rows);
            // Set after the store exists, so the new order has to reach a store that is already
            // running.
            h.prefs.setSort(c.sort);
            Keys before = keys(store.projects());
            QVERIFY2(keys(store.sortedProjects()) == c.expected, c.what);
            QVERIFY2(keys(store.projects()) == before, "projects is never sorted in place");
            // The rows the views show keep the same order.
            QCOMPARE(store.rows()->rowCount(), int(c.expected.size()));
            // positionAt() turns a shown row into an index in the unsorted list. In the first case
            // row 0 is "y", which sits at index 1.
            QCOMPARE(store.projects()[store.rows()->positionAt(0)].folderPath,
                     pathOf(store, c.expected.front()));
        }
    }

    // Under the C locale Qt's collator ignores numeric mode; the order must not change.
    void nameOrderUnderTheCLocale() {
        const QLocale saved;
        QLocale::setDefault(QLocale::c());
        Harness h;
        CleanupStore& store = storeWith(h, {{"b10", "beta10", 1, {}},
                                            {"b9", "beta9", 2, {}},
                                            {"B", "Beta", 3, {}},
                                            {"a", "alpha", 4, {}}});
        h.prefs.setSort(SortOrder::Name);
        Keys sorted = keys(store.sortedProjects());
        // Restored before the comparison, since a failing QCOMPARE returns at once and would leave
        // the C locale set for later tests.
        QLocale::setDefault(saved);
        QCOMPARE(sorted, (Keys{"a", "B", "b9", "b10"}));
    }

    // One month before 31 March 10:00 is the last day of February at 10:00 (local time);
    // a project last used exactly then is not selected.
    void selectByMonthsUsesCalendarMonths() {
        const double cutoff = localTime(2024, 2, 29, 10);
        Harness h;
        h.gateRemove = true;
        // "before" is one millisecond older than the cutoff and "at" is exactly on it, which pins
        // the comparison as strict.
        CleanupStore& store = storeWith(h, {{"at", "at", cutoff, 1},
                                            {"before", "before", cutoff - 0.001, 2},
                                            {"deleting", "deleting", cutoff - 86400 * 100, 3},
                                            {"newer", "newer", cutoff + 3600, 4},
                                            {"dec", "dec", localTime(2023, 12, 31, 9), 5}});
        // The gated removal blocks in its hook, so this project remains in deletion for the rest
        // of the test. It is old enough to match, yet must not be selected.
        store.deleteProjects({projectOf(store, "deleting")});
        QVERIFY(h.removal.waitEntered(1));
        // Selected beforehand to show that select() replaces the selection instead of adding to
        // it.
        store.toggle(projectOf(store, "newer"));

        const Date now = Date::fromUnix(localTime(2024, 3, 31, 10));
        store.select(1, now);
        QCOMPARE(keys(store.selection()), (Keys{"before", "dec"}));
        // Three months back is 31 December 10:00; "dec" was used at 09:00 that day, so it alone
        // qualifies.
        store.select(3, QDateTime::fromMSecsSinceEpoch(qint64(now.toUnix()) * 1000));
        QCOMPARE(keys(store.selection()), Keys{"dec"});
        // Created only now, so it counts just the next call. Ten years back matches nothing, and
        // going from one selected project to none must signal once.
        QSignalSpy changed(&store, &CleanupStore::selectionChanged);
        store.select(120, now);
        QVERIFY(store.selection().empty());
        QCOMPARE(changed.count(), 1);
    }

    void selectAllSkipsDeletingButToggleDoesNot() {
        Harness h;
        h.gateRemove = true;
        CleanupStore& store = storeWith(h, {{"a", "a", 1, 1}, {"b", "b", 2, 2}, {"c", "c", 3, 3}});
        store.deleteProjects({projectOf(store, "b")});
        QVERIFY(h.removal.waitEntered(1));

        store.selectAll();
        QCOMPARE(keys(store.selection()), (Keys{"a", "c"}));
        // Unlike selectAll(), an explicit toggle accepts a project whose removal is still running.
        store.toggle(projectOf(store, "b"));
        QCOMPARE(keys(store.selection()), (Keys{"a", "b", "c"}));
        store.toggle(projectOf(store, "a"));
        QCOMPARE(keys(store.selection()), (Keys{"b", "c"}));
        QCOMPARE(store.deletingList(), QStringList{QString::fromStdString(pathOf(store, "b"))});
    }

    void totalsAndTheSelected() {
        Harness h;
        h.prefs.setSort(SortOrder::Largest);
        CleanupStore& store = storeWith(
            h, {{"a", "a", 1, 100}, {"b", "b", 2, {}}, {"c", "c", 3, 0}, {"d", "d", 4, 2000}});
        QCOMPARE(store.totalSize(), qint64(2100));
        // The measured 0 of "c" counts here; only "b" has no size.
        QCOMPARE(store.measuredCount(), 3);

        // Selected in the order of the list, not the sorted order; a selected path no
        // longer listed counts nowhere.
        store.setSelection({pathOf(store, "d"), pathOf(store, "b"), pathOf(store, "a"),
                            h.dir / "code/gone/node_modules"});
        QCOMPARE(keys(store.selectedProjects()), (Keys{"a", "b", "d"}));
        // 100 + 2000, with the unmeasured "b" adding nothing although it is counted as selected.
        QCOMPARE(store.selectedSize(), qint64(2100));
        QCOMPARE(store.selectedCount(), 3);

        Harness unmeasured;
        CleanupStore& none = storeWith(unmeasured, {{"a", "a", 1, {}}, {"b", "b", 2, {}}});
        none.selectAll();
        QCOMPARE(none.totalSize(), qint64(0));
        QCOMPARE(none.selectedSize(), qint64(0));
        QCOMPARE(none.measuredCount(), 0);
    }

    // 1,100 folders of 2^53 bytes each (the largest size read from disk) add up to more
    // than an int64_t holds: the totals stay at its largest value instead of wrapping.
    void totalsSaturate() {
        Harness h;
        std::vector<Row> rows;
        // 1024 folders of 2^53 bytes already make 2^63, one more than the largest int64_t, so 1100
        // are clearly past the limit.
        for (int i = 0; i < 1100; ++i)
            rows.push_back({std::to_string(i), "p", 1, int64_t(1) << 53});
        CleanupStore& store = storeWith(h, rows);
        store.selectAll();
        QCOMPARE(store.totalSize(), std::numeric_limits<qint64>::max());
        QCOMPARE(store.selectedSize(), std::numeric_limits<qint64>::max());
    }

    // What the views read is decoded for display; what they hand back (a row) names exactly
    // the same folder, odd bytes included.
    void viewValuesKeepThePathBytes() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        h.prefs.addFolders({root});
        // Folder, manifest and project directory all get the time of 1 second, which LastUsedRole
        // must later report as 1000 ms.
        TempDir::setModified(makeProject(h.dir, "code/plain"), 1);
        TempDir::setModified(h.dir / "code/plain/package.json", 1);
        TempDir::setModified(h.dir / "code/plain", 1);
        // A lone 0xff byte is never valid UTF-8, so decoding this path loses information and the
        // decoded text can't lead back to the folder.
        const std::string odd = makeProject(h.dir, "code/odd\xff");
        CleanupStore& store = h.make();
        QVERIFY(h.scanToEnd());
        h.prefs.setSort(SortOrder::Name);
        // Fixes the row numbers used below: row 0 is the odd folder, row 1 is "plain".
        QCOMPARE(keys(store.sortedProjects()), (Keys{"odd\xff", "plain"}));

        ProjectListModel& rows = *store.rows();
        rows.toggle(0);
        QCOMPARE(store.selection(), std::set<std::string>{odd});
        // Shown decoded, the bad byte replaced.
        QCOMPARE(store.selectionList(), QStringList{QString::fromUtf8(odd.c_str())});
        QVERIFY(store.selectionList().front().contains(QChar(0xFFFD)));

        const QModelIndex plain = rows.index(1);
        QCOMPARE(plain.data(ProjectListModel::NameRole).toString(), QString("plain"));
        QCOMPARE(plain.data(ProjectListModel::SizeRole).toLongLong(),
                 qint64(*projectOf(store, "plain").size));
        QVERIFY(plain.data(ProjectListModel::HasSizeRole).toBool());
        QCOMPARE(plain.data(ProjectListModel::LastUsedRole).toDateTime().toMSecsSinceEpoch(),
                 qint64(1000));
        // The harness passes its temporary folder as home, hence the "~"; the path shown is the
        // project's, without node_modules.
        QCOMPARE(plain.data(ProjectListModel::DisplayPathRole).toString(), QString("~/code/plain"));
        QVERIFY(store.lastCleanupValue().isNull());
    }
};

TIDBIN_STORE_TEST_MAIN(SelectionTest)
#include "SelectionTest.moc"

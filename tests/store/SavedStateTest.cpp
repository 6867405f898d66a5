/*
 * Checks how the list of projects and sizes is written to disk and read back, and what a store
 * makes of the file when it starts. The first tests call encode, decode, write and read directly,
 * with exact bytes or with JSON that is spoiled in one place. The later ones write a file through
 * the Harness, make a store on it and look at the list, the size cache and what the next scan
 * still measures. A file that cannot be used as a whole gives an empty start, while a single
 * cached size is reused only where its fingerprint still matches.
 */
#include "StoreHarness.h"

#include <QFile>
#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace tidbin;
using namespace tidbin::test;

namespace {

// A file that cannot be opened gives the same empty result as an empty one. Callers use it on
// files they have just written.
QByteArray readFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY returns from this helper only: a failed open marks the test as failed, but the caller
// carries on. The bytes reach the disk when the QFile is destroyed at the end.
void writeFile(const std::string& path, const QByteArray& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// One project with a size and one without, a name beyond ASCII, and a fractional and a negative
// date, so that one round trip covers the optional and the unusual values.
SavedState::Saved sample() {
    SavedState::Saved saved;
    saved.projects = {Project{"/r/a/node_modules", "a", Date{1.5}, 4096},
                      Project{"/r/b/node_modules", "r › b", Date{-2}, std::nullopt}};
    // The literal has more digits than a double can hold. Near 1.7e9 neighbouring doubles lie
    // about 2.4e-7 apart, so it is written as 1700000000.1234567, the shortest form that reads
    // back as the same value.
    saved.sizes.store(4096, "/r/a/node_modules", 1700000000.123456789, Date{2.25});
    saved.folders = {"/r"};
    return saved;
}

} // namespace

class SavedStateTest : public QObject {
    Q_OBJECT

private slots:
    void encodesCompactMembersInOrder() {
        std::optional<std::string> bytes = SavedState::encode(sample());
        QVERIFY(bytes);
        // The exact text fixes the format: no spaces, members in a set order, and text beyond
        // ASCII written as it is. The second project has no size and so no "size" member at all,
        // and its whole-numbered date is written as -2.0.
        QCOMPARE(QByteArray::fromStdString(*bytes),
                 QByteArray(R"({"projects":[{"modulesPath":"/r/a/node_modules","name":"a",)"
                            R"("lastUsed":1.5,"size":4096},{"modulesPath":"/r/b/node_modules",)"
                            R"("name":"r › b","lastUsed":-2.0}],"sizes":{"entries":{)"
                            R"("/r/a/node_modules":{"fingerprint":1700000000.1234567,)"
                            R"("size":4096,"measured":2.25}}},"folders":["/r"]})"));
        QCOMPARE(SavedState::decode(*bytes), sample());
    }

    // The folders being removed, after the other members and only when there are any;
    // files without them (all older ones) read as none, malformed ones not at all.
    void removingIsAnOptionalLastMember() {
        SavedState::Saved saved = sample();
        saved.removing = {"/r/a/node_modules", "/r/c/node_modules"};
        const std::optional<std::string> bytes = SavedState::encode(saved);
        QVERIFY(bytes);
        QVERIFY(bytes->ends_with(
            R"("folders":["/r"],"removing":["/r/a/node_modules","/r/c/node_modules"]})"));
        QCOMPARE(SavedState::decode(*bytes), saved);
        // With nothing being removed the member is left out, not written as an empty list, so the
        // text ends with the folders.
        QVERIFY(SavedState::encode(sample())->ends_with(R"("folders":["/r"]})"));
        QCOMPARE(SavedState::decode(*SavedState::encode(sample()))->removing,
                 std::vector<std::string>{});
        // One value is not a list, the other a list holding something that is no string. The rest
        // of the JSON is valid, so only this member can be the cause of the refusal.
        for (const char* bad : {R"("removing":"/r/a/node_modules")", R"("removing":[1])"}) {
            const std::string json =
                std::string(R"({"projects":[],"sizes":{"entries":{}},"folders":[],)") + bad + "}";
            QVERIFY2(!SavedState::decode(json), bad);
        }
    }

    void refusesNumbersJsonCannotHold() {
        // JSON has no notation for NaN or infinity. encode must therefore give up on the whole
        // state instead of writing text that decode could not read.
        for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
            SavedState::Saved project = sample();
            project.projects[0].lastUsed = Date{bad};
            QVERIFY(!SavedState::encode(project));
            // A fresh sample for the second case, so that the fingerprint is the only bad number
            // in it and the refusal cannot come from the date.
            SavedState::Saved fingerprint = sample();
            fingerprint.sizes.store(1, "/r/x/node_modules", bad, Date{0});
            QVERIFY(!SavedState::encode(fingerprint));
        }
    }

    // A file that cannot be encoded leaves the old one in place.
    void writeIsAtomicAndMakesItsFolder() {
        TempDir dir;
        // Several levels of this path do not exist yet; write has to make them all.
        std::string path = dir / "deep/er/dev.tidbin.Tidbin/projects.json";
        QVERIFY(SavedState::write(path, sample()));
        QCOMPARE(SavedState::read(path), sample());

        SavedState::Saved bad = sample();
        bad.projects[1].lastUsed = Date{std::nan("")};
        // The contents are taken before the failing write and compared afterwards, so a file that
        // was emptied or cut short would be noticed as well as one that was replaced.
        QByteArray before = readFile(path);
        QVERIFY(!SavedState::write(path, bad));
        QCOMPARE(readFile(path), before);
        QCOMPARE(std::filesystem::directory_iterator(dir / "deep/er/dev.tidbin.Tidbin")->path(),
                 std::filesystem::path(path)); // no temporary left behind

        QVERIFY(!SavedState::write("", sample()));
        QVERIFY(!SavedState::read(""));
        QVERIFY(!SavedState::read(dir / "missing.json"));
    }

    // A folder name that is not UTF-8 must not stop the whole file from being written.
    void oddBytesInAPathStillSave() {
        TempDir dir;
        SavedState::Saved saved = sample();
        // Neither 0xff nor 0xfe can occur in UTF-8. The same path is also used as a key in the
        // size cache, so both places that write paths are tested.
        saved.projects[0].folderPath = "/r/\xff\xfe/node_modules";
        saved.sizes.store(1, "/r/\xff\xfe/node_modules", 1, Date{0});
        std::string path = dir / "projects.json";
        QVERIFY(SavedState::write(path, saved));
        std::optional<SavedState::Saved> read = SavedState::read(path);
        QVERIFY(read);
        QCOMPARE(read->projects.size(), size_t(2));
        // Each bad byte becomes one U+FFFD, so two of them come back. The path read no longer
        // names the folder on disk; what is kept is the rest of the file, as the second project
        // shows.
        QCOMPARE(read->projects[0].folderPath, std::string("/r/\uFFFD\uFFFD/node_modules"));
        QCOMPARE(read->projects[1], saved.projects[1]);
    }

    void decodeFailures_data() {
        QTest::addColumn<QByteArray>("json");
        // Each row from "no sizes" on is a state that would be valid but for one missing or
        // mistyped part. A test that fails here points straight at the check that was lost.
        QTest::newRow("garbage") << QByteArray("not json {");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("an array") << QByteArray("[]");
        QTest::newRow("no sizes") << QByteArray(R"({"projects":[],"folders":[]})");
        QTest::newRow("no projects") << QByteArray(R"({"sizes":{"entries":{}},"folders":[]})");
        QTest::newRow("no folders") << QByteArray(R"({"projects":[],"sizes":{"entries":{}}})");
        QTest::newRow("folders not an array")
            << QByteArray(R"({"projects":[],"sizes":{"entries":{}},"folders":"/r"})");
        QTest::newRow("a folder not a string")
            << QByteArray(R"({"projects":[],"sizes":{"entries":{}},"folders":["/r",3]})");
        QTest::newRow("projects not an array")
            << QByteArray(R"({"projects":{},"sizes":{"entries":{}},"folders":[]})");
        // The size may be left out as well, but that alone is allowed; the missing date is what
        // makes this entry invalid.
        QTest::newRow("a project without lastUsed")
            << QByteArray(R"({"projects":[{"modulesPath":"/r/a/node_modules","name":"a"}],)"
                          R"("sizes":{"entries":{}},"folders":[]})");
        QTest::newRow("a size entry without measured")
            << QByteArray(R"({"projects":[],"sizes":{"entries":{"/x":{"fingerprint":1,)"
                          R"("size":2}}},"folders":[]})");
        QTest::newRow("sizes without entries")
            << QByteArray(R"({"projects":[],"sizes":{},"folders":[]})");
    }
    void decodeFailures() {
        QFETCH(QByteArray, json);
        // Bad input has to come back as an empty optional. An exception escaping from the parser
        // would fail the test too.
        QVERIFY(!SavedState::decode(json.toStdString()));
    }

    void decodeIgnoresOrderAndUnknownMembers() {
        // The members stand in the reverse of the order encode uses, next to one it never writes.
        // The size given as null counts as no size, and the date is accepted without a decimal
        // point.
        auto saved = SavedState::decode(
            R"({"folders":["/r"],"extra":1,"sizes":{"entries":{}},"projects":[)"
            R"({"size":null,"lastUsed":3,"name":"n","modulesPath":"/r/n/node_modules"}]})");
        QVERIFY(saved);
        QCOMPARE(saved->projects, (std::vector<Project>{{"/r/n/node_modules", "n", Date{3}, {}}}));
    }

    void defaultPathIsInTheDataFolder() {
        QCOMPARE(SavedState::defaultPath(),
                 qgetenv("XDG_DATA_HOME").toStdString() + "/dev.tidbin.Tidbin/projects.json");
        // A store made with default options uses this same path, so a test that must not touch it
        // has to set savedPath itself.
        QCOMPARE(CleanupStore::Options{}.savedPath, SavedState::defaultPath());
    }

    // --- What the store makes of the file at construction ------------------------------

    void restoresTheListWhenTheFoldersMatch() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        h.prefs.addFolders({root});
        std::vector<Project> saved{{root + "/b/node_modules", "b", Date{10}, 300},
                                   {root + "/gone/node_modules", "gone", Date{11}, 7},
                                   {root + "/a/node_modules", "a", Date{12}, std::nullopt}};
        SizeCache sizes;
        // The fingerprint 1.25 is made up. The cache is still expected back unchanged, because
        // entries are compared with the folders on disk only when a scan wants to use them.
        sizes.store(300, saved[0].folderPath, 1.25, h.clock);
        h.writeSaved(saved, sizes);
        // This folder vanishes after the list was saved. The store must leave out its project when
        // restoring, and keep the other two in their saved order.
        std::filesystem::remove_all(h.dir / "code/gone");

        CleanupStore& store = h.make();
        QCOMPARE(store.projects(), (std::vector<Project>{saved[0], saved[2]}));
        // A restored list counts as scanned, so it can be shown at once, although no scan is
        // running and there is no last scan to report.
        QVERIFY(store.hasScanned());
        QVERIFY(store.selection().empty());
        QVERIFY(!store.isScanning());
        QVERIFY(!store.lastScan());
        QCOMPARE(store.cache(), sizes);
    }

    // A removal that was under way when the process ended left a folder smaller than its
    // saved size, with the same fingerprint: it is restored without a size, its cache entry
    // dropped, and the first scan measures what is left of it.
    void aRemovalCutShortIsMeasuredAfresh() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        const std::string cut = makeProject(h.dir, "code/cut", 3000);
        const std::string whole = makeProject(h.dir, "code/whole", 3000);
        h.prefs.addFolders({root});
        // Both entries carry the folder's real fingerprint and a size that is plainly wrong. By
        // its fingerprint each would be accepted, so only the mark in the removing list can cause
        // one to be measured again.
        SizeCache sizes;
        for (const std::string& path : {cut, whole})
            sizes.store(999999, path, Activity::installFingerprint(path), h.clock);
        // The last member names cut as a folder whose removal had begun when the state was saved;
        // whole is not in it and serves as the comparison.
        SavedState::Saved saved{
            {Project{cut, "cut", Date{1}, 999999}, Project{whole, "whole", Date{2}, 999999}},
            sizes,
            h.prefs.folders(),
            {cut}};
        QVERIFY(SavedState::write(h.savedPath, saved));

        CleanupStore& store = h.make();
        QCOMPARE(store.projects().at(0).size, std::nullopt);
        QCOMPARE(store.projects().at(1).size, std::optional<int64_t>(999999));
        QVERIFY(!store.cache().entries.contains(cut));
        QVERIFY(h.scanToEnd());
        // whole was never measured: its cached size was taken as it stands, which is why the wrong
        // 999999 is still expected for it at the end.
        QCOMPARE(h.measure.entered(), std::vector<std::string>{cut});
        // A path that is not listed gives -1, which differs from the empty optional of a project
        // that is listed but not measured. A missing project therefore cannot pass for an
        // unmeasured one.
        const auto sizeOf = [&](const std::string& path) {
            for (const Project& project : store.projects())
                if (project.folderPath == path) return project.size;
            return std::optional<int64_t>(-1);
        };
        // The expected size is measured here directly, with a callback that never cancels, so it
        // does not depend on how the store or its cache arrived at theirs.
        QCOMPARE(sizeOf(cut), DiskUsage::reclaimable(cut, [] { return false; }));
        QCOMPARE(sizeOf(whole), std::optional<int64_t>(999999));
    }

    void failedReadsRestoreNothing_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("missing") << QByteArray();
        // The length has to be given, because the text starts with a zero byte. Without it the
        // array would be empty and the row would repeat the "missing" case.
        QTest::newRow("garbage") << QByteArray("\x00\x01{{", 4);
        QTest::newRow("no sizes") << QByteArray(R"({"projects":[],"folders":["ROOT"]})");
        // ROOT is replaced by the test's real folder before writing, so the folders match and the
        // list would be restored. Only the size given as text stands in the way, and it costs the
        // whole file, the valid cache entry included.
        QTest::newRow("size of the wrong type") << QByteArray(
            R"({"projects":[{"modulesPath":"ROOT/a/node_modules","name":"a",)"
            R"("lastUsed":1,"size":"big"}],"sizes":{"entries":{"ROOT/a/node_modules":)"
            R"({"fingerprint":1,"size":2,"measured":3}}},)"
            R"("folders":["ROOT"]})");
    }
    void failedReadsRestoreNothing() {
        QFETCH(QByteArray, contents);
        Harness h;
        std::string root = h.dir.mkdirs("code");
        makeProject(h.dir, "code/a");
        h.prefs.addFolders({root});
        // Empty contents stand for the missing file: nothing is written, and the store finds no
        // file at its path.
        if (!contents.isEmpty())
            writeFile(h.savedPath, contents.replace("ROOT", QByteArray::fromStdString(root)));

        CleanupStore& store = h.make();
        QVERIFY(store.projects().empty());
        QVERIFY(!store.hasScanned());
        QVERIFY(store.cache().entries.empty());
    }

    // Only a regular file of bounded size and nesting is read. A FIFO (whose open would wait
    // for a writer forever), a device, a folder, links to them, a file past the size limit
    // and JSON nested past the depth limit all start empty, without blocking; the next save
    // replaces whatever is not a folder.
    void specialOrOversizedFilesStartEmpty_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to a FIFO") << "fifo-link";
        QTest::newRow("link to a device") << "device-link";
        QTest::newRow("folder") << "folder";
        QTest::newRow("past the size limit") << "large";
        QTest::newRow("nested too deep") << "deep";
    }
    void specialOrOversizedFilesStartEmpty() {
        QFETCH(QString, kind);
        Harness h;
        std::string root = h.dir.mkdirs("code");
        std::string project = makeProject(h.dir, "code/a");
        h.prefs.addFolders({root});
        // A valid file first, so that only what is done to it below makes the difference.
        h.writeSaved({Project{project, "a", Date{1}, 5}});
        // A reference to the harness's own path, so whatever is put there below is what the store
        // opens.
        const std::string& path = h.savedPath;
        const QByteArray valid = readFile(path);
        std::filesystem::remove(path);
        if (kind == "fifo") {
            // No process ever writes to this FIFO, so a reader that opened it in the ordinary
            // blocking way would hang the test instead of failing it.
            QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
        } else if (kind == "fifo-link") {
            QCOMPARE(::mkfifo((h.dir / "fifo").c_str(), 0600), 0);
            std::filesystem::create_symlink(h.dir / "fifo", path);
        } else if (kind == "device-link") {
            // A device of the fixture's own when root may make one: a writer that wrongly
            // followed the link then replaces that one, never the system's.
            std::string device = "/dev/zero";
            // The second call runs only for root. Where mknod is refused even then, for instance
            // in a container, the link goes to the system's device instead.
            if (::geteuid() == 0 &&
                ::mknod((h.dir / "zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0)
                device = h.dir / "zero";
            std::filesystem::create_symlink(device, path);
        } else if (kind == "folder") {
            std::filesystem::create_directories(path);
        } else if (kind == "large") {
            // Valid JSON, padded with spaces to one byte past the limit.
            writeFile(path,
                      valid + QByteArray(qsizetype(SavedState::maxBytes) + 1 - valid.size(), ' '));
        } else {
            // The closing brace is cut off, an unknown member is added and the brace put back.
            // Unknown members are otherwise ignored, as decodeIgnoresOrderAndUnknownMembers shows,
            // so the file is refused for its depth alone. A parser that recursed once per level
            // without a limit could run out of stack on 100000 levels.
            QByteArray deep = valid;
            deep.chop(1);
            const qsizetype levels = 100000;
            deep += ",\"x\":" + QByteArray(levels, '[') + QByteArray(levels, ']') + "}";
            writeFile(path, deep);
        }

        QVERIFY(!SavedState::read(path));
        CleanupStore& store = h.make();
        QVERIFY(store.projects().empty());
        QVERIFY(!store.hasScanned());
        QVERIFY(store.cache().entries.empty());

        // The store has to work normally after the refused file: it scans, finds the project and
        // saves, which is what puts a new file in place.
        QVERIFY(h.scanToEnd());
        if (kind == "folder") {
            QVERIFY(std::filesystem::is_directory(path)); // never removed to make room
        } else {
            // symlink_status looks at the entry itself and does not follow a link. The check thus
            // fails if the save went through the link to its target instead of replacing the link.
            QVERIFY(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
            QCOMPARE(paths(SavedState::read(path)->projects), std::vector<std::string>{project});
        }
    }

    // A regular file behind a symbolic link is read like the file itself.
    void aLinkToARegularFileIsRead() {
        TempDir dir;
        QVERIFY(SavedState::write(dir / "real.json", sample()));
        // The counterpart of the refused links above: what decides is the kind of file at the end
        // of the link, not the link.
        std::filesystem::create_symlink(dir / "real.json", dir / "projects.json");
        QCOMPARE(SavedState::read(dir / "projects.json"), sample());
    }

    // Sizes on disk are not trusted: a negative one or one above 2^53 bytes belongs to no
    // folder. Such a cache entry is dropped; such a project is restored unmeasured.
    void untrustedSizesAreDropped() {
        // The sizes stand on both sides of the limit: 9007199254740992 is 2^53 and still allowed,
        // 9007199254740993 is one more and refused. Read as a double the second would round to the
        // first and pass, so it has to be compared as an integer. In the cache, 1e300 is also
        // beyond what a 64-bit integer holds.
        auto saved = SavedState::decode(
            R"({"projects":[{"modulesPath":"/r/a/node_modules","name":"a","lastUsed":1,)"
            R"("size":-5},{"modulesPath":"/r/b/node_modules","name":"b","lastUsed":1,)"
            R"("size":9007199254740993},{"modulesPath":"/r/c/node_modules","name":"c",)"
            R"("lastUsed":1,"size":9007199254740992}],"sizes":{"entries":{)"
            R"("/r/a/node_modules":{"fingerprint":1,"size":-1,"measured":3},)"
            R"("/r/b/node_modules":{"fingerprint":1,"size":1e300,"measured":3},)"
            R"("/r/c/node_modules":{"fingerprint":1,"size":7,"measured":3}}},"folders":["/r"]})");
        QVERIFY(saved);
        QCOMPARE(saved->projects.size(), size_t(3));
        const auto withShared = SavedState::decode(
            R"({"projects":[{"modulesPath":"/r/a/node_modules","name":"a","lastUsed":1,)"
            R"("size":5,"shared":-1}],"sizes":{"entries":{}},"folders":["/r"]})");
        QVERIFY(withShared);
        // The size of 5 would be valid by itself, but it is dropped together with its negative
        // shared part: the two are kept or refused as a pair.
        QCOMPARE(withShared->projects[0].size, std::nullopt);
        QCOMPARE(withShared->projects[0].shared, int64_t(0));
        QCOMPARE(saved->projects[0].size, std::nullopt);
        QCOMPARE(saved->projects[1].size, std::nullopt);
        QCOMPARE(saved->projects[2].size, std::optional<int64_t>(SizeCache::largestSize));
        // Of the three cache entries only the one for c remains. A refused entry is left out
        // without making the rest of the file invalid.
        QCOMPARE(saved->sizes.entries.size(), size_t(1));
        QCOMPARE(saved->sizes.entries.at("/r/c/node_modules").size, 7);
    }

    // Other folders (here: the same ones in another order) restore no list, but the sizes
    // are taken over, and the next scan uses them where the cache accepts them.
    void otherFolderOrderKeepsOnlyTheSizes() {
        Harness h;
        std::string one = h.dir.mkdirs("one"), two = h.dir.mkdirs("two");
        std::string cached = makeProject(h.dir, "one/cached");
        std::string stale = makeProject(h.dir, "two/stale");
        h.prefs.addFolders({one, two});
        SizeCache sizes;
        // The first entry matches its folder. The second is given a fingerprint that is off by
        // one, so it looks as if the folder had been installed again since it was measured.
        sizes.store(123, cached, Activity::installFingerprint(cached), h.clock);
        sizes.store(456, stale, Activity::installFingerprint(stale) + 1, h.clock);
        h.writeSaved({Project{cached, "cached", Date{1}, 123}}, sizes);
        // Taking the first folder out and adding it again puts it at the end. The same two folders
        // are then searched, but the list no longer equals the saved one.
        h.prefs.removeFolder(one);
        h.prefs.addFolders({one}); // now two, one

        CleanupStore& store = h.make();
        QVERIFY(store.projects().empty());
        QVERIFY(!store.hasScanned());
        // Both entries are taken over, the outdated one too; that it does not fit its folder comes
        // out only in the scan.
        QCOMPARE(store.cache(), sizes);

        QVERIFY(h.scanToEnd());
        // Only the folder whose fingerprint differs is measured. The other keeps its cached 123, a
        // number no real measurement gave.
        QCOMPARE(h.measure.entered(), std::vector<std::string>{stale});
        QCOMPARE(paths(store.projects()), (std::vector<std::string>{stale, cached}));
        QCOMPARE(store.projects()[1].size, std::optional<int64_t>(123));
        QCOMPARE(store.projects()[0].size, DiskUsage::reclaimable(stale, [] { return false; }));
    }

    void savesAfterACompletedScanAndRestoresIt() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        makeProject(h.dir, "code/a");
        makeProject(h.dir, "code/b");
        h.prefs.addFolders({root});
        CleanupStore& store = h.make();
        QVERIFY(h.scanToEnd());

        std::optional<SavedState::Saved> saved = SavedState::read(h.savedPath);
        QVERIFY(saved);
        QCOMPARE(saved->projects, store.projects());
        QCOMPARE(saved->sizes, store.cache());
        QCOMPARE(saved->folders, std::vector<std::string>{root});
        QCOMPARE(saved->sizes.entries.size(), size_t(2));

        std::vector<Project> before = store.projects();
        // The first store is destroyed before the next one is made, so the second list can only
        // have come from the file.
        h.store.reset();
        QCOMPARE(h.make().projects(), before);
    }

    // The shared part beside a size is published with it, summed in the totals, kept in the
    // cache and the saved state, and comes back with both; a later scan reuses it.
    void sharedPartIsKeptWithTheSize() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        std::string a = makeProject(h.dir, "code/a");
        std::string b = makeProject(h.dir, "code/b");
        h.prefs.addFolders({root});
        CleanupStore::Options options = h.options();
        // The harness's own function is copied into the capture before options.measure is
        // replaced. Calling options.measure from inside the lambda instead would make it call
        // itself. An empty result, as from a cancelled measurement, is passed on unchanged.
        options.measure = [&, inner = options.measure](const std::string& path,
                                                       const IsCancelled& c,
                                                       const DiskUsage::Helpers& helpers) {
            std::optional<DiskUsage::Usage> usage = inner(path, c, helpers);
            // Only a gets a shared part, 1 << 20 or 1048576 bytes; b keeps 0. The total must
            // therefore be a's part alone.
            if (usage && path == a) usage->shared = 1 << 20;
            return usage;
        };
        // A pointer, because a second store takes its place further down and the lambda sharedOf
        // must then look at that one.
        CleanupStore* store = &h.make(std::move(options));
        QSignalSpy totalShared(store, &CleanupStore::totalSharedChanged);
        QVERIFY(h.scanToEnd());
        const auto sharedOf = [&](const std::string& path) {
            for (const Project& project : store->projects())
                if (project.folderPath == path) return project.shared;
            return int64_t(-1);
        };
        QCOMPARE(sharedOf(a), int64_t(1) << 20);
        QCOMPARE(sharedOf(b), int64_t(0));
        QCOMPARE(store->totalShared(), qint64(1) << 20);
        // The total goes from 0 to 1048576 once. The size of b adds a shared part of 0, which is
        // no change and must not be announced.
        QCOMPARE(totalShared.count(), 1);
        const int row = store->rows()->rowOf(a);
        QCOMPARE(store->rows()->data(store->rows()->index(row), ProjectListModel::SharedRole),
                 QVariant(qint64(1) << 20));
        QCOMPARE(store->cache().entries.at(a).shared, int64_t(1) << 20);
        QCOMPARE(SavedState::read(h.savedPath)->projects, store->projects());

        const std::vector<Project> before = store->projects();
        h.store.reset();
        store = &h.make(); // measures without sharing: a size from the cache keeps its part
        QCOMPARE(store->projects(), before);
        QCOMPARE(store->totalShared(), qint64(1) << 20);
        const size_t measuredBefore = h.measure.entered().size();
        QVERIFY(h.scanToEnd());
        // No further measurement means the scan took both sizes from the cache. The harness's
        // plain function reports no shared part, so a lost entry would also show as a changed
        // project below.
        QCOMPARE(h.measure.entered().size(), measuredBefore);
        QCOMPARE(store->projects(), before);
    }

    // Read off the store's thread: the store starts empty, a scan asked for meanwhile shows
    // as running at once and starts when the saved list and sizes are in, using them.
    void restoresInTheBackground() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        std::string cached = makeProject(h.dir, "code/cached");
        std::string fresh = makeProject(h.dir, "code/fresh");
        h.prefs.addFolders({root});
        SizeCache sizes;
        sizes.store(123, cached, Activity::installFingerprint(cached), h.clock);
        // The file knows only one of the two projects. The other can come only from the scan,
        // which makes the restored list and the scanned one easy to tell apart.
        const Project saved{cached, "cached", Date{1}, 123};
        h.writeSaved({saved}, sizes);

        CleanupStore::Options options = h.options();
        options.restoreInBackground = true;
        // With discovery held, the restored list stays as it is until openAll, so it can be
        // checked before the scan adds the second project.
        h.gateDiscovery = true;
        CleanupStore& store = h.make(std::move(options));
        QVERIFY(store.isRestoring());
        QVERIFY(store.projects().empty());
        QVERIFY(!store.hasScanned());
        QSignalSpy hasScanned(&store, &CleanupStore::hasScannedChanged);
        store.panelOpened();
        QVERIFY(store.isScanning());
        // The scan shows as running but has not begun to search. If it had, it would work without
        // the saved sizes and measure everything again.
        QVERIFY(h.discovery.entered().empty());

        // Here this signal comes from the restored list, not from a finished scan, which is still
        // waiting at the gate.
        QVERIFY(waitForCount(hasScanned, 1));
        QVERIFY(!store.isRestoring());
        QCOMPARE(store.projects(), std::vector<Project>{saved});
        QCOMPARE(store.rows()->rowCount(), 1);
        QVERIFY(h.discovery.waitEntered(1)); // the scan, right after
        h.discovery.openAll();
        QSignalSpy finished(&store, &CleanupStore::scanFinished);
        QVERIFY(waitForCount(finished, 1));
        // Only the project unknown to the file is measured, which shows that the waiting scan did
        // receive the restored cache.
        QCOMPARE(h.measure.entered(), std::vector<std::string>{fresh});
        const std::vector<Project>& found = store.projects();
        QCOMPARE(std::find_if(found.begin(), found.end(),
                              [&](const Project& project) { return project.folderPath == cached; })
                     ->size,
                 std::optional<int64_t>(123));
    }

    // Saves are written one after another on their own thread; the file ends with the
    // newest state, whatever was skipped on the way.
    void theNewestSaveWins() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        makeProject(h.dir, "code/a");
        h.prefs.addFolders({root});
        CleanupStore& store = h.make();
        QVERIFY(h.scanToEnd());
        // Each round makes the folder list one longer and asks for a save without waiting for the
        // one before. An older state written after a newer one would leave a shorter list in the
        // file.
        for (int i = 0; i < 40; ++i) {
            h.prefs.addFolders({h.dir / ("more" + std::to_string(i))});
            store.save();
        }
        // Blocks until the saves asked for are done. Reading the file earlier could find one of
        // the states in between.
        store.waitForSaved();
        std::optional<SavedState::Saved> saved = SavedState::read(h.savedPath);
        QVERIFY(saved);
        QCOMPARE(saved->folders, h.prefs.folders());
        QCOMPARE(saved->projects, store.projects());
    }

    // The command line reads the application's sizes but never writes its file.
    void readOnlySavedStateIsNeverWritten() {
        Harness h;
        std::string root = h.dir.mkdirs("code");
        std::string path = makeProject(h.dir, "code/a");
        SizeCache sizes;
        // 77 is not the folder's real size, so finding it in the list proves that it was read from
        // the file. The fingerprint is the real one, or the scan would measure afresh.
        sizes.store(77, path, Activity::installFingerprint(path), h.clock);
        h.writeSaved({}, sizes);
        QByteArray before = readFile(h.savedPath);

        CleanupStore::Options options = h.options();
        options.writeSaved = false;
        // No folder is added to the preferences in this test, so the scan finds its project
        // through these roots alone.
        options.roots = std::vector<std::string>{root};
        CleanupStore& store = h.make(std::move(options));
        QVERIFY(h.scanToEnd());
        QCOMPARE(store.projects().at(0).size, std::optional<int64_t>(77));
        QVERIFY(h.measure.entered().empty());
        QSignalSpy done(&store, &CleanupStore::deleteFinished);
        // A scan and a deletion both change what would be saved: the scan adds a project to the
        // empty list, the deletion takes it away again. Waiting for saves before the comparison
        // makes sure that a late write would be noticed.
        store.deleteProjects(store.projects());
        QVERIFY(waitForCount(done, 1));
        store.waitForSaved();
        QCOMPARE(readFile(h.savedPath), before);
    }
};

TIDBIN_STORE_TEST_MAIN(SavedStateTest)
#include "SavedStateTest.moc"

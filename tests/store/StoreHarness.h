#pragma once

// A store on real temporary folders with hooks that tests can block in, and a test main
// that keeps the process away from the user's own folders.

#include "app/store/CleanupStore.h"
#include "app/store/Preferences.h"
#include "app/store/SavedState.h"
#include "core/Activity.h"
#include "core/Cleaner.h"
#include "core/DiskUsage.h"
#include "core/Paths.h"
#include "core/ProjectFinder.h"
#include "support/Fixture.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tidbin::test {

// HOME and the XDG folders point into a temporary folder for the whole process. Called
// first in main, before anything (GLib's trash, QStandardPaths) reads and caches them.
inline void isolateUserFolders() {
    static TempDir dir("tidbin-store-home");
    dir.mkdirs("home");
    dir.mkdirs("data");
    dir.mkdirs("config");
    dir.mkdirs("cache");
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
}

// Worker threads call enter() from inside a hook; a gated key blocks there until the test
// lets one caller with that key through (release) or opens the gates for good (openAll).
// Every call is recorded, gated or not, so tests can see what ran, in which order.
class Gates {
public:
    using Clock = std::chrono::steady_clock;

    void enter(const std::string& key, bool gated) {
        std::unique_lock lock(mutex_);
        entered_.push_back(key);
        changed_.notify_all();
        if (!gated) return;
        changed_.wait(lock, [&] { return open_ || permits_[key] > 0; });
        if (!open_) --permits_[key];
    }
    void release(const std::string& key) {
        std::lock_guard lock(mutex_);
        ++permits_[key];
        changed_.notify_all();
    }
    void openAll() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits (without running the event loop) until `count` calls have entered in all, at
    // most `seconds`.
    bool waitEntered(size_t count, int seconds = 20) {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, Clock::now() + std::chrono::seconds(seconds),
                                   [&] { return entered_.size() >= count; });
    }
    std::vector<std::string> entered() const {
        std::lock_guard lock(mutex_);
        return entered_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> entered_;
    std::map<std::string, int> permits_;
    bool open_ = false;
};

// Waits on the event loop until `spy` has seen `count` signals in all.
inline bool waitForCount(QSignalSpy& spy, qsizetype count) {
    while (spy.count() < count)
        if (!spy.wait(20000)) return false;
    return true;
}

// Waits on the event loop, one signal of `spy` at a time, until `done` holds.
template <typename Done> bool waitUntil(QSignalSpy& spy, Done done) {
    while (!done())
        if (!spy.wait(20000)) return false;
    return true;
}

// Runs every call already posted to this thread's event loop (a posted scan() included).
inline void drainPosted() {
    QCoreApplication::sendPostedEvents();
}

// A project folder `relative` under `dir` with a small node_modules; returns the
// node_modules path.
inline std::string makeProject(const TempDir& dir, const std::string& relative,
                               size_t bytes = 10000) {
    dir.file(relative + "/package.json", 20);
    dir.file(relative + "/node_modules/pkg/index.js", bytes);
    return dir / (relative + "/node_modules");
}

inline std::vector<std::string> paths(const std::vector<Project>& projects) {
    std::vector<std::string> result;
    for (const Project& project : projects)
        result.push_back(project.folderPath);
    return result;
}

// A store with its preferences on a temporary INI file, its saved state in the fixture, a
// clock the test sets, and discovery, measurement and removal that run the core's real
// functions but can be gated (blocked per key: the roots joined by ";", the measured path,
// the removed path) and recorded.
struct Harness {
    TempDir dir{"tidbin-store"};
    QSettings settings{QString::fromStdString(dir / "settings.ini"), QSettings::IniFormat};
    Preferences prefs{settings};
    std::string savedPath = dir / "data/dev.tidbin.Tidbin/projects.json";
    Date clock = Date::fromUnix(1'700'000'000);

    // Set before the store starts work; read by the hooks on worker threads.
    bool gateDiscovery = false;
    bool gateMeasure = false;
    bool gateRemove = false;
    std::set<std::string> failRemoval; // removals that report a failure and touch nothing
    // Removals that stop part way: they delete the folder's pkg/index.js, keep the rest and
    // report "Permission denied" (as a folder of another user's files would).
    std::set<std::string> partRemoval;
    Gates discovery, measure, removal;
    std::mutex methodsMutex;
    std::vector<Cleaner::Method> methods;

    std::unique_ptr<CleanupStore> store;

    Harness() = default;
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;
    ~Harness() {
        // A blocked worker would keep the store's destructor waiting forever.
        discovery.openAll();
        measure.openAll();
        removal.openAll();
        store.reset();
    }

    static std::string key(const std::vector<std::string>& roots) {
        std::string joined;
        for (const std::string& root : roots)
            joined += (joined.empty() ? "" : ";") + root;
        return joined;
    }

    CleanupStore::Options options() {
        CleanupStore::Options options;
        options.savedPath = savedPath;
        options.home = dir.path();
        options.now = [this] { return clock; };
        options.restoreInBackground = false;
        options.folders = [this](const std::vector<std::string>& roots, std::string_view home,
                                 const Kinds::Set& kinds, const IsCancelled& isCancelled) {
            discovery.enter(key(roots), gateDiscovery);
            return ProjectFinder::folders(roots, home, kinds, isCancelled);
        };
        options.measure = [this](const std::string& path, const IsCancelled& isCancelled,
                                 const DiskUsage::Helpers& helpers) {
            measure.enter(path, gateMeasure);
            return DiskUsage::measure(path, isCancelled, helpers);
        };
        options.remove = [this](const std::string& path, Cleaner::Method method,
                                const std::optional<FolderIdentity>& listed,
                                std::string_view kind) -> Cleaner::Outcome {
            {
                std::lock_guard lock(methodsMutex);
                methods.push_back(method);
            }
            removal.enter(path, gateRemove);
            if (failRemoval.contains(path))
                return Cleaner::Outcome{Cleaner::Outcome::Kind::Failed, "refused"};
            if (partRemoval.contains(path)) {
                std::filesystem::remove(path + "/pkg/index.js");
                return Cleaner::Outcome{Cleaner::Outcome::Kind::Failed, "Permission denied"};
            }
            return Cleaner::remove(path, method, listed, kind);
        };
        return options;
    }

    CleanupStore& make() { return make(options()); }
    CleanupStore& make(CleanupStore::Options options) {
        store = std::make_unique<CleanupStore>(prefs, std::move(options));
        return *store;
    }

    // Runs a scan of the current roots to its end, its save written, gates open.
    bool scanToEnd() {
        QSignalSpy finished(store.get(), &CleanupStore::scanFinished);
        store->scan();
        if (!waitForCount(finished, 1)) return false;
        store->waitForSaved();
        return true;
    }

    // Writes a saved state for `projects` (each folder made on disk) with the current roots.
    void writeSaved(const std::vector<Project>& projects, const SizeCache& sizes = {}) {
        for (const Project& project : projects)
            std::filesystem::create_directories(project.folderPath);
        QVERIFY(SavedState::write(savedPath, {projects, sizes, prefs.folders(), {}}));
    }
};

} // namespace tidbin::test

// A QtTest main that isolates the user's folders before Qt starts.
#define TIDBIN_STORE_TEST_MAIN(TestClass)                                                          \
    int main(int argc, char** argv) {                                                              \
        tidbin::test::isolateUserFolders();                                                        \
        QCoreApplication app(argc, argv);                                                          \
        TestClass test;                                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

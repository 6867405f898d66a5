// How long the main thread stays busy while the store works on twenty thousand projects.
//
//   tidbin-stall-bench [--projects N] [--files N] [--sort oldest|largest|name]
//
// Makes N projects (20,000) with a small node_modules of F files (4) each, half of them in
// each of two folders, under a temporary folder and runs the store on them as the panel
// does, in the given sort order (largest), while a timer ticks every millisecond on the main
// thread. The longest gap between two
// ticks, less the tick itself, is the longest time the event loop could not draw a frame. On a
// machine busy with other work that gap also holds the time the thread waited for a core, so the
// processor time of the longest single event is printed beside it. Phases:
//   scan      a first scan: discovery, the list, every folder measured, the state saved
//   restore   a new store reading that saved state, then a scan that takes every size
//             from the cache
//   select-all   Select All
//   sort         a change of sort order (a layout change over every row), then back to
//                Largest, where the rows of the two folders lie mixed
//   select-none  Select None
//   remove-folder  one of the two folders removed from the list (as Settings or
//                `tidbin-cli folders remove` do): its half of the rows goes, then a scan
//   outside   a new store whose saved state lists the rows of the removed folder under
//             the remaining one: they all go at the first scan
//   delete    every remaining project deleted, three at a time, and the state saved
// Prints one line per phase; the goal is under 16 ms (one frame at 60 Hz) for each.

#include "app/store/CleanupStore.h"
#include "app/store/Preferences.h"
#include "app/store/SavedState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>

using namespace tidbin;

namespace {

// Records the longest gap between ticks of a 1 ms timer on the thread that runs it.
class StallWatch {
public:
    StallWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void start() {
        longest_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    // The longest time the loop was away, in milliseconds (the 1 ms interval taken off).
    double stop() {
        timer_.stop();
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        return std::max(0.0, double(longest_) / 1e6 - 1.0);
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// Times every event the main thread handles, in processor time of the thread, to tell a
// long handler from time the thread spent waiting for a core on a busy machine: the
// longest one, and what it was.
class TimedApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0) {
            const bool handled = QCoreApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        QElapsedTimer clock;
        clock.start();
        const qint64 start = threadTime();
        const int type = event->type();
        const char* name = receiver->metaObject()->className();
        const bool handled = QCoreApplication::notify(receiver, event);
        const qint64 spent = threadTime() - start;
        const qint64 wall = clock.nsecsElapsed();
        --depth_;
        const std::string what = std::string(name) + " event " + std::to_string(type);
        if (spent > longest_) longest_ = spent, what_ = what;
        if (wall > longestWall_) longestWall_ = wall, whatWall_ = what;
        return handled;
    }
    // The longest event handled since the last call, by processor time and by the clock,
    // in milliseconds, and what each was.
    std::string takeLongest() {
        char text[256];
        std::snprintf(
            text, sizeof text, "%.2f ms of processor time (%s), %.2f ms by the clock (%s)",
            double(longest_) / 1e6, what_.c_str(), double(longestWall_) / 1e6, whatWall_.c_str());
        longest_ = longestWall_ = 0;
        return text;
    }

private:
    static qint64 threadTime() {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    int depth_ = 0;
    qint64 longest_ = 0, longestWall_ = 0;
    std::string what_, whatWall_;
};

void writeFile(const std::string& path, size_t bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::string data(bytes, 'x');
    if (::write(fd, data.data(), data.size()) != ssize_t(data.size())) std::exit(1);
    ::close(fd);
}

// Project p goes into roots[p % 2].
void makeProjects(const std::string (&roots)[2], int projects, int files) {
    for (int p = 0; p < projects; ++p) {
        const std::string project =
            roots[p % 2] + "/group" + std::to_string(p % 10) + "/app" + std::to_string(p);
        std::filesystem::create_directories(project);
        writeFile(project + "/package.json", 40);
        for (int f = 0; f < files; ++f) {
            const std::string package = project + "/node_modules/pkg" + std::to_string(f % 8);
            std::filesystem::create_directories(package);
            writeFile(package + "/file" + std::to_string(f) + ".js", 200 + size_t(f * 37 % 900));
        }
    }
}

// Runs the event loop until `signal` of `store` fires once.
template <typename Signal> void waitFor(CleanupStore& store, Signal signal) {
    QEventLoop loop;
    QObject::connect(&store, signal, &loop, &QEventLoop::quit);
    loop.exec();
}

int argument(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    TimedApplication app(argc, argv);
    const int projects = argument(argc, argv, "--projects", 20000);
    const int files = argument(argc, argv, "--files", 4);

    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    const std::string base = dir.path().toStdString();
    const std::string roots[2] = {base + "/code", base + "/work"};
    std::fprintf(stderr, "Making %d projects of %d files...\n", projects, files);
    makeProjects(roots, projects, files);
    const int kept = (projects + 1) / 2; // in roots[0]

    QSettings settings(QString::fromStdString(base + "/settings.ini"), QSettings::IniFormat);
    Preferences prefs(settings);
    prefs.addFolders({roots[0], roots[1]});
    std::optional<SortOrder> sort = SortOrder::Largest;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--sort") == 0) sort = sortOrderFromRawValue(argv[i + 1]);
    if (!sort) {
        std::fprintf(stderr, "--sort takes oldest, largest or name\n");
        return 2;
    }
    prefs.setSort(*sort);
    CleanupStore::Options options;
    options.savedPath = base + "/data/projects.json";
    options.home = base;

    StallWatch watch;
    app.takeLongest();
    const auto report = [&](const char* phase, int count, double stall) {
        const std::string longest = app.takeLongest();
        std::printf("%-13s %5d projects  longest main-thread stall %7.2f ms %s\n"
                    "              longest event: %s\n",
                    phase, count, stall, stall < 16.0 ? "(under one frame)" : "(OVER one frame)",
                    longest.c_str());
        std::fflush(stdout);
    };

    {
        auto store = std::make_unique<CleanupStore>(prefs, options);
        watch.start();
        QTimer::singleShot(0, store.get(), [&] { store->scan(); });
        waitFor(*store, &CleanupStore::scanFinished);
        report("scan", projects, watch.stop());
        if (store->measuredCount() != projects) {
            std::fprintf(stderr, "measured %d of %d\n", store->measuredCount(), projects);
            return 1;
        }
    }

    std::unique_ptr<CleanupStore> store;
    {
        // The construction, which starts the restore, counts as main-thread time too.
        watch.start();
        store = std::make_unique<CleanupStore>(prefs, options);
        QTimer::singleShot(0, store.get(), [&] { store->panelOpened(); });
        waitFor(*store, &CleanupStore::scanFinished);
        report("restore", projects, watch.stop());
        if (store->projectCount() != projects || store->measuredCount() != projects) return 1;
    }
    {
        // For comparison, what the main thread would wait for if the saved state were read
        // and written in place.
        CleanupStore::Options inPlace = options;
        inPlace.restoreInBackground = false;
        inPlace.writeSaved = false;
        QElapsedTimer clock;
        clock.start();
        CleanupStore restored(prefs, inPlace);
        const double restoreMs = double(clock.nsecsElapsed()) / 1e6;
        const SavedState::Saved saved{store->projects(), store->cache(), store->roots(), {}};
        clock.start();
        SavedState::write(base + "/data/in-place.json", saved);
        const double writeMs = double(clock.nsecsElapsed()) / 1e6;
        std::printf("in place, for comparison: restoring %d projects %.2f ms, one save %.2f ms\n",
                    restored.projectCount(), restoreMs, writeMs);
    }
    // Runs `action` on a turn of the event loop and reports the stall it caused.
    const auto timed = [&](const char* phase, int count, const std::function<void()>& action) {
        watch.start();
        QTimer::singleShot(0, store.get(), action);
        QTimer::singleShot(20, store.get(), [] { QCoreApplication::exit(); });
        QCoreApplication::exec();
        report(phase, count, watch.stop());
    };
    timed("select-all", projects, [&] { store->selectAll(); });
    if (store->selectedCount() != projects) return 1;
    timed("sort", projects,
          [&] { prefs.setSort(*sort == SortOrder::Name ? SortOrder::Oldest : SortOrder::Name); });
    timed("sort", projects, [&] { prefs.setSort(SortOrder::Largest); });
    timed("select-none", projects, [&] { store->selectNone(); });
    if (store->selectedCount() != 0) return 1;

    const std::vector<Project> removedRows = [&] {
        std::vector<Project> rows;
        for (const Project& project : store->projects())
            if (project.folderPath.starts_with(roots[1] + "/")) rows.push_back(project);
        return rows;
    }();
    {
        watch.start();
        QTimer::singleShot(0, store.get(), [&] { prefs.removeFolder(roots[1]); });
        waitFor(*store, &CleanupStore::scanFinished);
        report("remove-folder", projects, watch.stop());
        if (store->projectCount() != kept) {
            std::fprintf(stderr, "%d projects listed, not %d\n", store->projectCount(), kept);
            return 1;
        }
    }
    {
        // The removed folder's rows, saved as if they lay under the remaining folder.
        store.reset();
        SavedState::Saved saved = *SavedState::read(options.savedPath);
        saved.projects = removedRows;
        if (!SavedState::write(options.savedPath, saved)) return 1;
        store = std::make_unique<CleanupStore>(prefs, options);
        watch.start();
        QTimer::singleShot(0, store.get(), [&] { store->panelOpened(); });
        waitFor(*store, &CleanupStore::scanFinished);
        report("outside", int(removedRows.size()), watch.stop());
        if (store->projectCount() != kept) return 1;
    }
    {
        watch.start();
        QTimer::singleShot(0, store.get(), [&] {
            store->selectAll();
            store->deleteSelected();
        });
        waitFor(*store, &CleanupStore::deleteFinished);
        report("delete", kept, watch.stop());
        if (store->projectCount() != 0) {
            std::fprintf(stderr, "%d projects left\n", store->projectCount());
            return 1;
        }
    }
    store.reset();
    return 0;
}

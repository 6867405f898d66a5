// The scan pipeline: discovery on a pool thread, the found list published, the folders
// without a cached size measured five at a time at low priority, the end of the scan.
#include "app/store/BackgroundWork.h"
#include "app/store/CleanupStore.h"
#include "app/store/CleanupStoreRuns.h"
#include "core/Activity.h"
#include "core/Paths.h"
#include "core/ProjectFinder.h"

#include <QThread>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_set>

namespace tidbin {

using BackgroundWork::postResult;
using BackgroundWork::startJob;

namespace {

// Whether discovery can walk `root`: a folder itself, not a symbolic link, that can be
// opened for reading. Discovery skips any other root silently.
bool canWalk(const std::string& root) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

} // namespace

void CleanupStore::panelOpened() {
    if (!deleting_.empty()) return;
    setLastCleanup(std::nullopt);
    // A lastScan in the future gives a negative age: no scan until the clock catches up.
    if (lastScan_ && options_.now() - *lastScan_ < rescanInterval) return;
    scan();
}

void CleanupStore::scan() {
    startScan(false);
}

void CleanupStore::startScan(bool background) {
    if (restoring_) {
        // The saved sizes spare measurements; the scan starts as soon as they are in.
        scanAfterRestore_ = true;
        backgroundAfterRestore_ = backgroundAfterRestore_ && background;
        if (!roots().empty()) setIsScanning(true);
        return;
    }
    if (scan_) scan_->cancelled->store(true);
    std::vector<std::string> roots = this->roots();
    if (roots.empty()) {
        setProjects({});
        setSelection({});
        setUnreadableRoots({});
        setIsScanning(false);
        return;
    }

    dropProjects([&](const Project& project) {
        return std::none_of(roots.begin(), roots.end(), [&](const std::string& root) {
            return Paths::isInside(project.folderPath, root);
        });
    });
    if (projects_.empty()) setHasScanned(false);
    setIsScanning(true);

    auto run = std::make_shared<ScanRun>();
    run->background = background;
    scan_ = run;
    startJob(work_, [this, run, roots = std::move(roots), kinds = Kinds::Set::of(kinds()),
                     cache = cache_, now = options_.now(), home = options_.home,
                     folders = options_.folders, cancelled = run->cancelled]() mutable {
        IsCancelled isCancelled = [cancelled] { return cancelled->load(); };
        std::vector<std::string> unreadable;
        for (const std::string& root : roots)
            if (!canWalk(root)) unreadable.push_back(root);
        std::vector<Found> found;
        for (Project& project :
             ProjectFinder::projects(folders(roots, home, kinds, isCancelled), home)) {
            const double fingerprint = Activity::fingerprint(project.folderPath, project.kind);
            if (const std::optional<DiskUsage::Usage> usage =
                    cache.usage(project.folderPath, fingerprint, now, project.kind)) {
                project.size = usage->size;
                project.shared = usage->shared;
            }
            const bool unreadable = access(project.folderPath.c_str(), R_OK | X_OK) != 0;
            found.push_back({std::move(project), fingerprint, unreadable});
        }
        postResult(this, [this, run = std::move(run), found = std::move(found),
                          unreadable = std::move(unreadable)]() mutable {
            discovered(run, std::move(found), std::move(unreadable));
        });
    });
}

void CleanupStore::discovered(const std::shared_ptr<ScanRun>& run, std::vector<Found> found,
                              std::vector<std::string> unreadable) {
    if (run->isCancelled()) return;
    setUnreadableRoots(std::move(unreadable));

    std::unordered_set<std::string> foundPaths;
    std::vector<Project> listed;
    // A folder removed after discovery passed it would come back as a row for a folder
    // that is gone (and deleting it again would count it twice): it was not found.
    std::erase_if(found, [&](const Found& item) {
        return run->removedMeanwhile.contains(item.project.folderPath);
    });
    unreadableFolders_.clear();
    for (Found& item : found) {
        foundPaths.insert(item.project.folderPath);
        if (item.unreadable) unreadableFolders_.insert(item.project.folderPath);
        if (item.project.size) continue;
        // Folders being deleted are still measured: their removal may yet fail.
        run->jobs.push_back({item.project.folderPath, item.fingerprint, item.project.kind});
    }
    for (Found& item : found)
        if (!deleting_.contains(item.project.folderPath))
            listed.push_back(std::move(item.project));
    setProjects(std::move(listed));

    std::set<std::string> selection;
    for (const std::string& path : selection_)
        if (foundPaths.contains(path)) selection.insert(path);
    setSelection(std::move(selection));
    cache_.keep(foundPaths);
    setHasScanned(true);

    if (run->jobs.empty()) {
        scanEnded(run);
        return;
    }
    while (run->running < measureWindow && run->next < run->jobs.size())
        startMeasure(run);
}

void CleanupStore::startMeasure(const std::shared_ptr<ScanRun>& run) {
    auto [path, fingerprint, kind] = run->jobs[run->next++];
    ++run->running;
    // A scan someone waits for measures at the normal priority: at a low one the panel's
    // own drawing, the display server and any busy process leave it little of the cores.
    QThreadPool& pool = run->background ? measureWork_ : measureNowWork_;
    startJob(pool, [this, &pool, run, path = std::move(path), fingerprint = fingerprint,
                    kind = std::move(kind), measure = options_.measure, cancelled = run->cancelled,
                    background = run->background]() mutable {
        if (background) BackgroundWork::lowerThreadPriority();
        // The pool's threads that no other folder keeps busy help with this one: a scan that
        // meets one huge folder measures it on every core.
        const DiskUsage::Helpers helpers{[&pool, background](std::function<void()> work) {
                                             return pool.tryStart(
                                                 [work = std::move(work), background] {
                                                     if (background)
                                                         BackgroundWork::lowerThreadPriority();
                                                     work();
                                                 });
                                         },
                                         QThread::idealThreadCount() - 1};
        std::optional<DiskUsage::Usage> usage = measure(
            path, [cancelled] { return cancelled->load(); }, helpers);
        postResult(this, [this, run = std::move(run), path = std::move(path), fingerprint,
                          kind = std::move(kind),
                          usage] { measured(run, path, fingerprint, kind, usage); });
    });
}

void CleanupStore::measured(const std::shared_ptr<ScanRun>& run, const std::string& path,
                            double fingerprint, const std::string& kind,
                            std::optional<DiskUsage::Usage> usage) {
    --run->running;
    // Sizes of a cancelled scan are true sizes too, and are kept like any other.
    if (usage) {
        cache_.store(*usage, path, fingerprint, options_.now(), kind);
        pendingSizes_.emplace_back(path, *usage);
        if (options_.publishInterval <= 0)
            publishSizes();
        else if (!publishTimer_.isActive())
            publishTimer_.start(options_.publishInterval);
    }
    if (run->next < run->jobs.size()) {
        startMeasure(run);
    } else if (run->running == 0) {
        publishSizes();
        scanEnded(run);
    }
}

void CleanupStore::publishSizes() {
    publishTimer_.stop();
    if (pendingSizes_.empty()) return;
    const std::vector<std::pair<std::string, DiskUsage::Usage>> sizes =
        std::exchange(pendingSizes_, {});
    bool changed = false;
    for (const auto& [path, usage] : sizes) {
        const std::optional<size_t> position = rows_->positionOf(path);
        if (!position) continue;
        Project& project = projects_[*position];
        if (project.size == usage.size && project.shared == usage.shared) continue;
        project.size = usage.size;
        project.shared = usage.shared;
        rows_->sizeChanged(*position);
        changed = true;
    }
    if (changed) {
        updateTotals();
        emit projectsChanged();
    }
    for (const auto& [path, usage] : sizes)
        emit sizeMeasured(path, usage.size);
}

void CleanupStore::scanEnded(const std::shared_ptr<ScanRun>& run) {
    if (run->isCancelled()) return;
    setIsScanning(false);
    lastScan_ = options_.now();
    save();
    refreshDisks();
    emit scanFinished();
}

} // namespace tidbin

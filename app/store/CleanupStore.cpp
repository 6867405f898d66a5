#include "app/store/CleanupStore.h"

#include "app/store/ProjectOrder.h"
#include "app/store/QtValues.h"
#include "app/store/SavedState.h"
#include "app/store/Totals.h"
#include "core/Activity.h"
#include "core/DiskUsage.h"
#include "core/Paths.h"
#include "core/ProjectFinder.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace tidbin {

namespace {

// Threads per pool. The store's windows (five measurements per scan, three removals per
// run) bound the work; this only leaves room for a cancelled scan finishing beside a new
// one and for overlapping delete runs.
constexpr int poolThreads = 16;
// Measurements run at this nice value, the counterpart of a utility priority: a scan in
// the background must not slow the desktop down.
constexpr int measureNice = 10;

bool existsOnDisk(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// How one removal ended, judged on the worker right after it.
struct RemovalOutcome {
    enum class Kind {
        Removed,     // this run removed the folder
        AlreadyGone, // nothing was there any more when this run came to it
        Failed,      // the folder, or something at its path, may still be there
    };
    Kind kind = Kind::Removed;
    std::string message; // for Failed: the system's reason
};

std::string describe(const Cleaner::Failure& failure) {
    if (!failure.message.empty()) return failure.message;
    switch (failure.kind) {
    case Cleaner::Failure::Kind::NotNodeModules:
        return "Not a node_modules folder";
    case Cleaner::Failure::Kind::NotFound:
        return std::strerror(ENOENT);
    default:
        return "The folder could not be removed";
    }
}

// Only "no such file" proves a folder gone: a path that cannot be looked at (no access,
// a name too long, an I/O error) may still hold it.
RemovalOutcome judge(const std::string& path, const std::optional<Cleaner::Failure>& failure) {
    if (!failure) return {};
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) return {RemovalOutcome::Kind::Failed, describe(*failure)};
    const int error = errno;
    if (error != ENOENT) {
        std::string message = failure->message;
        return {RemovalOutcome::Kind::Failed, message.empty() ? std::strerror(error) : message};
    }
    // Gone without this run: another process (or another removal) took it first.
    if (failure->kind == Cleaner::Failure::Kind::NotFound)
        return {RemovalOutcome::Kind::AlreadyGone, {}};
    // The removal failed part-way, yet nothing is left: the folder is gone all the same.
    return {};
}

// Lowers the calling pool thread's priority once; the measuring pool's threads are all
// meant to run low. Per-thread nice values are Linux's; elsewhere measurements run at the
// normal priority.
void lowerThreadPriority() {
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
#ifdef __linux__
    ::setpriority(PRIO_PROCESS, ::gettid(), measureNice);
#endif
}

// Qt's thread pool runs a job only after start() has handed it over, and the event loop
// delivers a posted result only after postEvent() has handed it over; Qt orders both with
// its own locks. A ThreadSanitizer build is told of these orders, since the distribution's
// Qt is not built with it; other builds compile nothing here.
void handOver([[maybe_unused]] void* to) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(to);
#endif
}
void takeOver([[maybe_unused]] void* from) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(from);
#endif
}

// Runs `work` on `pool`; `work` gets copies of everything it needs, never the store.
template <typename Work> void startJob(QThreadPool& pool, Work work) {
    std::function<void()> job = [&pool, work = std::move(work)]() mutable {
        takeOver(&pool);
        work();
    };
    handOver(&pool);
    pool.start(std::move(job));
}

// A result of a pool thread on its way to the store's thread. The event owns the work: the
// pool thread lets go of it when it posts, and the store's thread runs and destroys it.
class ResultEvent : public QEvent {
public:
    ResultEvent(QObject* store, std::function<void()> apply)
        : QEvent(type())
        , store_(store)
        , apply_(std::move(apply)) {}
    // Also when the store goes away before the event is delivered.
    ~ResultEvent() override { takeOver(store_); }

    static QEvent::Type type() {
        static const auto registered = QEvent::Type(QEvent::registerEventType());
        return registered;
    }
    void apply() {
        takeOver(store_);
        apply_();
    }

private:
    QObject* store_;
    std::function<void()> apply_;
};

// From a pool thread: runs `apply` on `store`'s thread on a later turn of its event loop,
// unless the store is gone by then.
void postResult(QObject* store, std::function<void()> apply) {
    auto* event = new ResultEvent(store, std::move(apply));
    handOver(store);
    QCoreApplication::postEvent(store, event);
}

QVariantList toItems(const std::vector<Project>& projects) {
    QVariantList items;
    items.reserve(qsizetype(projects.size()));
    for (const Project& project : projects)
        items.append(QVariant::fromValue(ProjectItem{project}));
    return items;
}

QStringList toStringList(const std::set<std::string>& paths) {
    QStringList list;
    list.reserve(qsizetype(paths.size()));
    for (const std::string& path : paths)
        list.append(decodedPath(path));
    return list;
}

} // namespace

// ---------------------------------------------------------------------------------------
// ProjectItem

QString ProjectItem::name() const {
    return decodedPath(project.name);
}
QString ProjectItem::modulesPath() const {
    return decodedPath(project.modulesPath);
}
QString ProjectItem::projectPath() const {
    return decodedPath(project.projectPath());
}
QDateTime ProjectItem::lastUsed() const {
    return toDateTime(project.lastUsed);
}

QString ProjectItem::displayPath(const QString& home) const {
    return decodedPath(project.displayPath(QFile::encodeName(home).toStdString()));
}

// ---------------------------------------------------------------------------------------
// Runs

// One scan, on the store's thread. Workers see only `cancelled`.
struct CleanupStore::ScanRun {
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    // (modulesPath, fingerprint) of each folder to measure, in discovery order.
    std::vector<std::pair<std::string, double>> jobs;
    size_t next = 0;
    int running = 0;
    // Folders that a delete run removed while this scan was discovering: what discovery
    // found of them is out of date.
    std::unordered_set<std::string> removedMeanwhile;

    bool isCancelled() const { return cancelled->load(); }
};

// One delete run, on the store's thread.
struct CleanupStore::DeleteRun {
    std::vector<Project> targets;
    Cleaner::Method method = Cleaner::Method::Delete;
    size_t next = 0;
    int running = 0;
    CleanupResult result;
};

// ---------------------------------------------------------------------------------------
// Construction

std::string CleanupStore::Options::defaultSavedPath() {
    return SavedState::defaultPath();
}
std::string CleanupStore::Options::defaultHome() {
    return Paths::home();
}

CleanupStore::CleanupStore(Preferences& prefs, QObject* parent)
    : CleanupStore(prefs, Options{}, parent) {}

CleanupStore::CleanupStore(Preferences& prefs, Options options, QObject* parent)
    : QObject(parent)
    , prefs_(prefs)
    , options_(std::move(options)) {
    if (!options_.now) options_.now = &Date::now;
    if (!options_.modulesFolders) options_.modulesFolders = &ProjectFinder::modulesFolders;
    if (!options_.measure) options_.measure = &DiskUsage::reclaimable;
    if (!options_.remove) options_.remove = &Cleaner::remove;
    work_.setMaxThreadCount(poolThreads);
    measureWork_.setMaxThreadCount(poolThreads);
    saveWork_.setMaxThreadCount(1);
    rows_ = new ProjectListModel(*this, options_.home, this);

    loadSaved();
    if (!options_.roots) followFolders();
}

CleanupStore::~CleanupStore() {
    if (scan_) scan_->cancelled->store(true);
    // After this no worker can post to the store any more; what they posted already is
    // dropped with the object's pending events.
    waitForBackgroundWork();
}

void CleanupStore::waitForBackgroundWork() {
    work_.waitForDone();
    measureWork_.waitForDone();
    saveWork_.waitForDone();
}

bool CleanupStore::event(QEvent* event) {
    if (event->type() != ResultEvent::type()) return QObject::event(event);
    static_cast<ResultEvent*>(event)->apply();
    return true;
}

void CleanupStore::followFolders() {
    connect(&prefs_, &Preferences::foldersAssigned, this, [this] {
        const std::vector<std::string>& folders = prefs_.folders();
        if (deliveredAny_ && folders == deliveredFolders_) return;
        deliveredAny_ = true;
        deliveredFolders_ = folders;
        // A later turn of the event loop: the caller that changed the list finishes first.
        QMetaObject::invokeMethod(this, &CleanupStore::scan, Qt::QueuedConnection);
    });
}

std::vector<std::string> CleanupStore::roots() const {
    return options_.roots ? *options_.roots : prefs_.folders();
}

// ---------------------------------------------------------------------------------------
// Published fields: a real change notifies once; assigning the current value is silent, so
// two-way bindings settle.

void CleanupStore::setProjects(std::vector<Project> projects) {
    if (projects == projects_) return;
    rows_->resetProjects([&] { projects_ = std::move(projects); });
    updateTotals();
    emit projectsChanged();
}

template <typename Drop> void CleanupStore::dropProjects(Drop drop) {
    bool dropped = false;
    // From the back, so the positions still to visit stay where they are.
    for (size_t at = projects_.size(); at-- > 0;) {
        if (!drop(projects_[at])) continue;
        rows_->removeProject(at, [&] { projects_.erase(projects_.begin() + ptrdiff_t(at)); });
        dropped = true;
    }
    if (!dropped) return;
    updateTotals();
    emit projectsChanged();
}

void CleanupStore::setSize(const std::string& modulesPath, int64_t size) {
    auto it = std::find_if(projects_.begin(), projects_.end(), [&](const Project& project) {
        return project.modulesPath == modulesPath;
    });
    if (it == projects_.end() || it->size == size) return;
    it->size = size;
    rows_->sizeChanged(size_t(it - projects_.begin()));
    updateTotals();
    emit projectsChanged();
}

void CleanupStore::updateTotals() {
    Summary totals;
    totals.projectCount = int(projects_.size());
    for (const Project& project : projects_) {
        const bool selected = selection_.contains(project.modulesPath);
        totals.selectedCount += selected;
        if (!project.size) continue;
        ++totals.measuredCount;
        totals.totalSize = Totals::add(totals.totalSize, *project.size);
        totals.largestSize = std::max(totals.largestSize, qint64(*project.size));
        if (selected) totals.selectedSize = Totals::add(totals.selectedSize, *project.size);
    }
    const Summary before = std::exchange(summary_, totals);
    if (totals.projectCount != before.projectCount) emit projectCountChanged();
    if (totals.measuredCount != before.measuredCount) emit measuredCountChanged();
    if (totals.totalSize != before.totalSize) emit totalSizeChanged();
    if (totals.largestSize != before.largestSize) emit largestSizeChanged();
    if (totals.selectedCount != before.selectedCount) emit selectedCountChanged();
    if (totals.selectedSize != before.selectedSize) emit selectedSizeChanged();
}

void CleanupStore::setIsScanning(bool value) {
    if (value == isScanning_) return;
    isScanning_ = value;
    emit isScanningChanged();
}

void CleanupStore::setSelection(std::set<std::string> selection) {
    if (selection == selection_) return;
    std::set<std::string> before = std::exchange(selection_, std::move(selection));
    rows_->flagsChanged(before, selection_, ProjectListModel::IsSelectedRole);
    updateTotals();
    emit selectionChanged();
}

void CleanupStore::setDeleting(std::set<std::string> deleting) {
    if (deleting == deleting_) return;
    std::set<std::string> before = std::exchange(deleting_, std::move(deleting));
    rows_->flagsChanged(before, deleting_, ProjectListModel::IsDeletingRole);
    emit deletingChanged();
}

void CleanupStore::setLastCleanup(std::optional<CleanupResult> result) {
    if (result == lastCleanup_) return;
    lastCleanup_ = std::move(result);
    emit lastCleanupChanged();
}

void CleanupStore::setHasScanned(bool value) {
    if (value == hasScanned_) return;
    hasScanned_ = value;
    emit hasScannedChanged();
}

// ---------------------------------------------------------------------------------------
// Scan

void CleanupStore::panelOpened() {
    if (!deleting_.empty()) return;
    setLastCleanup(std::nullopt);
    // A lastScan in the future gives a negative age: no scan until the clock catches up.
    if (lastScan_ && options_.now() - *lastScan_ < rescanInterval) return;
    scan();
}

void CleanupStore::scan() {
    if (restoring_) {
        // The saved sizes spare measurements; the scan starts as soon as they are in.
        scanAfterRestore_ = true;
        if (!roots().empty()) setIsScanning(true);
        return;
    }
    if (scan_) scan_->cancelled->store(true);
    std::vector<std::string> roots = this->roots();
    if (roots.empty()) {
        setProjects({});
        setSelection({});
        setIsScanning(false);
        return;
    }

    dropProjects([&](const Project& project) {
        return std::none_of(roots.begin(), roots.end(), [&](const std::string& root) {
            const std::string& path = project.modulesPath;
            return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
        });
    });
    if (projects_.empty()) setHasScanned(false);
    setIsScanning(true);

    auto run = std::make_shared<ScanRun>();
    scan_ = run;
    startJob(work_, [this, run, roots = std::move(roots), cache = cache_, now = options_.now(),
                     home = options_.home, modulesFolders = options_.modulesFolders,
                     cancelled = run->cancelled]() mutable {
        IsCancelled isCancelled = [cancelled] { return cancelled->load(); };
        std::vector<Found> found;
        for (std::string& path : modulesFolders(roots, home, isCancelled)) {
            Found item{ProjectFinder::project(path, home), Activity::installFingerprint(path)};
            item.project.size = cache.size(path, item.fingerprint, now);
            found.push_back(std::move(item));
        }
        postResult(this, [this, run = std::move(run), found = std::move(found)]() mutable {
            discovered(run, std::move(found));
        });
    });
}

void CleanupStore::discovered(const std::shared_ptr<ScanRun>& run, std::vector<Found> found) {
    if (run->isCancelled()) return;

    std::unordered_set<std::string> foundPaths;
    std::vector<Project> listed;
    // A folder removed after discovery passed it would come back as a row for a folder
    // that is gone (and deleting it again would count it twice): it was not found.
    std::erase_if(found, [&](const Found& item) {
        return run->removedMeanwhile.contains(item.project.modulesPath);
    });
    for (Found& item : found) {
        foundPaths.insert(item.project.modulesPath);
        if (item.project.size) continue;
        // Folders being deleted are still measured: their removal may yet fail.
        run->jobs.emplace_back(item.project.modulesPath, item.fingerprint);
    }
    for (Found& item : found)
        if (!deleting_.contains(item.project.modulesPath))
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
    auto [path, fingerprint] = run->jobs[run->next++];
    ++run->running;
    startJob(measureWork_, [this, run, path = std::move(path), fingerprint = fingerprint,
                            measure = options_.measure, cancelled = run->cancelled]() mutable {
        lowerThreadPriority();
        std::optional<int64_t> size = measure(path, [cancelled] { return cancelled->load(); });
        postResult(this, [this, run = std::move(run), path = std::move(path), fingerprint, size] {
            measured(run, path, fingerprint, size);
        });
    });
}

void CleanupStore::measured(const std::shared_ptr<ScanRun>& run, const std::string& path,
                            double fingerprint, std::optional<int64_t> size) {
    --run->running;
    // Sizes of a cancelled scan are true sizes too, and are kept like any other.
    if (size) {
        cache_.store(*size, path, fingerprint, options_.now());
        setSize(path, *size);
        emit sizeMeasured(path, *size);
    }
    if (run->next < run->jobs.size())
        startMeasure(run);
    else if (run->running == 0)
        scanEnded(run);
}

void CleanupStore::scanEnded(const std::shared_ptr<ScanRun>& run) {
    if (run->isCancelled()) return;
    setIsScanning(false);
    lastScan_ = options_.now();
    save();
    emit scanFinished();
}

// ---------------------------------------------------------------------------------------
// Selection, sorting and totals

std::vector<Project> CleanupStore::sortedProjects() const {
    return sortedProjects(prefs_.sort());
}

std::vector<Project> CleanupStore::sortedProjects(SortOrder order) const {
    std::vector<Project> sorted;
    sorted.reserve(projects_.size());
    for (size_t position : ProjectOrder::sorted(projects_, order))
        sorted.push_back(projects_[position]);
    return sorted;
}

QVariantList CleanupStore::sorted() const {
    return toItems(sortedProjects());
}

std::vector<Project> CleanupStore::selectedProjects() const {
    std::vector<Project> selected;
    for (const Project& project : projects_)
        if (selection_.contains(project.modulesPath)) selected.push_back(project);
    return selected;
}

QVariantList CleanupStore::selected() const {
    return toItems(selectedProjects());
}

void CleanupStore::selectNone() {
    setSelection({});
}

void CleanupStore::toggle(const Project& project) {
    std::set<std::string> selection = selection_;
    if (!selection.erase(project.modulesPath)) selection.insert(project.modulesPath);
    setSelection(std::move(selection));
}

void CleanupStore::toggle(const ProjectItem& item) {
    toggle(item.project);
}

void CleanupStore::select(int unusedForMonths, Date now) {
    // Calendar months in local time; QDateTime clamps 31 March to the end of February.
    QDateTime nowTime = toDateTime(now);
    QDateTime cutoffTime = nowTime.addMonths(-unusedForMonths);
    if (!nowTime.isValid() || !cutoffTime.isValid()) return;
    // Shift `now` itself, so that its fraction of a millisecond is kept.
    Date cutoff = now + double(nowTime.msecsTo(cutoffTime)) / 1000;
    std::set<std::string> selection;
    for (const Project& project : projects_)
        if (project.lastUsed < cutoff && !deleting_.contains(project.modulesPath))
            selection.insert(project.modulesPath);
    setSelection(std::move(selection));
}

void CleanupStore::select(int unusedForMonths, const QDateTime& now) {
    select(unusedForMonths, fromDateTime(now));
}

void CleanupStore::selectAll() {
    std::set<std::string> selection;
    for (const Project& project : projects_)
        if (!deleting_.contains(project.modulesPath)) selection.insert(project.modulesPath);
    setSelection(std::move(selection));
}

// ---------------------------------------------------------------------------------------
// Delete

void CleanupStore::deleteProjects(const std::vector<Project>& projects,
                                  std::optional<Cleaner::Method> method) {
    std::vector<Project> targets;
    std::set<std::string> deleting = deleting_;
    for (const Project& project : projects)
        // A path given twice is removed once: two removals of one folder at the same time
        // would race each other and count it twice.
        if (deleting.insert(project.modulesPath).second) targets.push_back(project);
    if (targets.empty()) return;

    std::set<std::string> selection = selection_;
    for (const Project& target : targets)
        selection.erase(target.modulesPath);
    setDeleting(std::move(deleting));
    setSelection(std::move(selection));
    setLastCleanup(std::nullopt);

    auto run = std::make_shared<DeleteRun>();
    run->targets = std::move(targets);
    run->method =
        method.value_or(prefs_.useTrash() ? Cleaner::Method::Trash : Cleaner::Method::Delete);
    run->result.method = run->method;
    while (run->running < removeWindow && run->next < run->targets.size())
        startRemoval(run);
}

void CleanupStore::deleteProjects(const QVariantList& items) {
    std::vector<Project> projects;
    for (const QVariant& item : items)
        if (item.canConvert<ProjectItem>()) projects.push_back(item.value<ProjectItem>().project);
    deleteProjects(projects);
}

void CleanupStore::deleteSelected() {
    deleteProjects(selectedProjects());
}

void CleanupStore::startRemoval(const std::shared_ptr<DeleteRun>& run) {
    size_t index = run->next++;
    ++run->running;
    startJob(work_, [this, run, index, path = run->targets[index].modulesPath, method = run->method,
                     remove = options_.remove]() mutable {
        RemovalOutcome outcome = judge(path, remove(path, method));
        postResult(this, [this, run = std::move(run), index, outcome = std::move(outcome)] {
            removed(run, index, outcome.kind != RemovalOutcome::Kind::Failed,
                    outcome.kind == RemovalOutcome::Kind::Removed, outcome.message);
        });
    });
}

void CleanupStore::removed(const std::shared_ptr<DeleteRun>& run, size_t index, bool gone,
                           bool removedHere, const std::string& message) {
    --run->running;
    const Project& target = run->targets[index];
    const std::string& path = target.modulesPath;

    std::set<std::string> deleting = deleting_;
    deleting.erase(path);
    setDeleting(std::move(deleting));
    // Either way the next scan measures the folder afresh.
    cache_.remove(path);
    if (gone) {
        if (scan_) scan_->removedMeanwhile.insert(path);
        dropProjects([&](const Project& project) { return project.modulesPath == path; });
        if (removedHere) {
            run->result.count += 1;
            run->result.bytes = Totals::add(run->result.bytes, target.size.value_or(0));
        }
    } else {
        run->result.failed.push_back(target.name);
        run->result.failures.push_back({target.name, path, message});
    }
    emit removalFinished(path, gone);

    if (run->next < run->targets.size()) {
        startRemoval(run);
        return;
    }
    if (run->running > 0) return;
    bool anyFailed = !run->result.failed.empty();
    setLastCleanup(run->result);
    save();
    emit deleteFinished();
    if (anyFailed) scan();
}

// ---------------------------------------------------------------------------------------
// Saved state

void CleanupStore::save() {
    if (!options_.writeSaved || options_.savedPath.empty()) return;
    const uint64_t number = latestSave_->fetch_add(1) + 1;
    startJob(saveWork_, [path = options_.savedPath, latest = latestSave_, number,
                         saved = SavedState::Saved{projects_, cache_, roots()}] {
        // A newer save is queued behind this one, on the same single thread.
        if (latest->load() != number) return;
        SavedState::write(path, saved);
    });
}

void CleanupStore::waitForSaved() {
    saveWork_.waitForDone();
}

namespace {

// The saved state with the projects whose folder is gone left out (the disk is asked once
// per project, so this runs where waiting does no harm).
std::optional<SavedState::Saved> readSaved(const std::string& path) {
    std::optional<SavedState::Saved> saved = SavedState::read(path);
    if (saved)
        std::erase_if(saved->projects,
                      [](const Project& project) { return !existsOnDisk(project.modulesPath); });
    return saved;
}

} // namespace

void CleanupStore::loadSaved() {
    if (options_.savedPath.empty()) return;
    if (!options_.restoreInBackground) {
        restored(readSaved(options_.savedPath));
        return;
    }
    restoring_ = true;
    startJob(work_, [this, path = options_.savedPath] {
        std::optional<SavedState::Saved> saved = readSaved(path);
        postResult(this,
                   [this, saved = std::move(saved)]() mutable { restored(std::move(saved)); });
    });
}

void CleanupStore::restored(std::optional<SavedState::Saved> saved) {
    restoring_ = false;
    if (saved) {
        // The sizes are worth having whatever the list: the cache checks each one itself.
        cache_ = std::move(saved->sizes);
        if (saved->folders == roots()) {
            setProjects(std::move(saved->projects));
            setHasScanned(true);
        }
    }
    if (std::exchange(scanAfterRestore_, false)) scan();
}

// ---------------------------------------------------------------------------------------
// QML views

QVariantList CleanupStore::projectItems() const {
    return toItems(projects_);
}

QStringList CleanupStore::selectionList() const {
    return toStringList(selection_);
}

void CleanupStore::setSelectionList(const QStringList& paths) {
    // Map the texts back to the listed paths' own bytes; a text naming no listed project is
    // kept in its encoded form.
    std::set<std::string> selection;
    const QSet<QString> wanted(paths.begin(), paths.end());
    QSet<QString> matched;
    for (const Project& project : projects_) {
        QString text = decodedPath(project.modulesPath);
        if (wanted.contains(text)) {
            selection.insert(project.modulesPath);
            matched.insert(text);
        }
    }
    for (const QString& path : wanted)
        if (!matched.contains(path)) selection.insert(QFile::encodeName(path).toStdString());
    setSelection(std::move(selection));
}

QStringList CleanupStore::deletingList() const {
    return toStringList(deleting_);
}

QVariant CleanupStore::lastCleanupValue() const {
    return lastCleanup_ ? QVariant::fromValue(*lastCleanup_) : QVariant();
}

} // namespace tidbin

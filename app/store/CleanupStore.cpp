// The store itself: construction and teardown, the published fields and the totals kept
// with them, the folder watcher, and the forms QML reads.
#include "app/store/CleanupStore.h"

#include "app/store/BackgroundWork.h"
#include "app/store/CleanupStoreRuns.h"
#include "app/store/Format.h"
#include "app/store/Logging.h"
#include "app/store/QtValues.h"
#include "app/store/SavedState.h"
#include "app/store/Totals.h"
#include "core/Cleaner.h"
#include "core/DiskUsage.h"
#include "core/Paths.h"
#include "core/ProjectFinder.h"

#include <algorithm>
#include <utility>

namespace tidbin {

namespace {

QStringList toStringList(const std::set<std::string>& paths) {
    QStringList list;
    list.reserve(qsizetype(paths.size()));
    for (const std::string& path : paths)
        list.append(decodedPath(path));
    return list;
}

} // namespace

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
    if (options_.modulesFolders)
        options_.folders = [modulesFolders = options_.modulesFolders](
                               const std::vector<std::string>& roots, std::string_view home,
                               const Kinds::Set&, const IsCancelled& isCancelled) {
            std::vector<ProjectFinder::Found> found;
            for (std::string& path : modulesFolders(roots, home, isCancelled))
                found.push_back({std::move(path), std::string(Kinds::node)});
            return found;
        };
    if (!options_.folders)
        options_.folders = [](const std::vector<std::string>& roots, std::string_view home,
                              const Kinds::Set& kinds, const IsCancelled& isCancelled) {
            ProjectFinder::Stats stats;
            std::vector<ProjectFinder::Found> found =
                ProjectFinder::folders(roots, home, kinds, isCancelled, &stats);
            // "Why isn't my folder listed?", answered with QT_LOGGING_RULES.
            if (lcDiscovery().isInfoEnabled())
                for (const ProjectFinder::Refused& refused : stats.refused)
                    qCInfo(lcDiscovery, "not listed as %s: %s: %s", refused.kind.c_str(),
                           refused.path.c_str(), refused.reason.c_str());
            return found;
        };
    if (!options_.measure)
        options_.measure = [](const std::string& path, const IsCancelled& isCancelled,
                              const DiskUsage::Helpers& helpers) {
            return DiskUsage::measure(path, isCancelled, helpers);
        };
    if (!options_.remove) options_.remove = &Cleaner::remove;
    work_.setMaxThreadCount(BackgroundWork::poolThreads);
    // No more measuring threads than a scan measures folders at once. Qt's pool starts a new
    // thread for a job handed over while the thread that posted the last result has not yet
    // gone back to waiting, so a larger pool grows a thread at a time to its limit, each
    // thread with a malloc heap of its own kept for good. A new scan's measurements wait
    // behind a cancelled one's, which end at once.
    measureNowWork_.setMaxThreadCount(measureWindow);
    measureWork_.setMaxThreadCount(measureWindow);
    saveWork_.setMaxThreadCount(1);
    // The pools' threads take these names, which debuggers and top show.
    work_.setObjectName(QStringLiteral("store work"));
    measureNowWork_.setObjectName(QStringLiteral("measuring"));
    measureWork_.setObjectName(QStringLiteral("measuring low"));
    saveWork_.setObjectName(QStringLiteral("saving"));
    // A pool thread without work waits for the next job instead of waking up to end after
    // half a minute: the application sits in the tray for days without a scan, and should
    // not be woken by its own past work.
    for (QThreadPool* pool : {&work_, &measureNowWork_, &measureWork_, &saveWork_})
        pool->setExpiryTimeout(-1);
    publishTimer_.setSingleShot(true);
    connect(&publishTimer_, &QTimer::timeout, this, &CleanupStore::publishSizes);
    rows_ = new ProjectListModel(*this, options_.home, this);

    loadSaved();
    if (!options_.roots) followFolders();
    if (!options_.kinds) followKinds();
}

CleanupStore::~CleanupStore() {
    if (scan_) scan_->cancelled->store(true);
    // After this no worker can post to the store any more; what they posted already is
    // dropped with the object's pending events.
    waitForBackgroundWork();
}

void CleanupStore::waitForBackgroundWork() {
    work_.waitForDone();
    measureNowWork_.waitForDone();
    measureWork_.waitForDone();
    saveWork_.waitForDone();
}

bool CleanupStore::event(QEvent* event) {
    return BackgroundWork::applyResult(event) || QObject::event(event);
}

void CleanupStore::followFolders() {
    connect(&prefs_, &Preferences::foldersAssigned, this, [this] {
        const std::vector<std::string>& folders = prefs_.folders();
        if (deliveredAny_ && folders == deliveredFolders_) return;
        deliveredAny_ = true;
        deliveredFolders_ = folders;
        // A later turn of the event loop: the caller that changed the list finishes first.
        QMetaObject::invokeMethod(
            this, [this] { startScan(true); }, Qt::QueuedConnection);
    });
}

void CleanupStore::followKinds() {
    connect(&prefs_, &Preferences::kindsChanged, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { startScan(true); }, Qt::QueuedConnection);
    });
    connect(&prefs_, &Preferences::onlyNodeKindChanged, this, &CleanupStore::onlyNodeKindChanged);
}

std::vector<std::string> CleanupStore::roots() const {
    return options_.roots ? *options_.roots : prefs_.folders();
}

std::vector<std::string> CleanupStore::kinds() const {
    return options_.kinds ? *options_.kinds : prefs_.kinds();
}

bool CleanupStore::onlyNodeKind() const {
    return !Kinds::Set::of(kinds()).beyondNode();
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

void CleanupStore::dropProjects(const std::function<bool(const Project&)>& drop) {
    std::vector<size_t> positions;
    for (size_t at = 0; at < projects_.size(); ++at)
        if (drop(projects_[at])) positions.push_back(at);
    if (positions.empty()) return;
    rows_->removeProjects(positions, [&] {
        size_t kept = 0;
        for (size_t at = 0, next = 0; at < projects_.size(); ++at) {
            if (next < positions.size() && positions[next] == at) {
                ++next;
                continue;
            }
            if (kept != at) projects_[kept] = std::move(projects_[at]);
            ++kept;
        }
        projects_.resize(kept);
    });
    updateTotals();
    emit projectsChanged();
}

void CleanupStore::updateTotals() {
    Summary totals;
    totals.projectCount = int(projects_.size());
    for (const Project& project : projects_) {
        if (!project.size) continue;
        ++totals.measuredCount;
        totals.totalSize = Totals::add(totals.totalSize, *project.size);
        totals.totalShared = Totals::add(totals.totalShared, project.shared);
        totals.largestSize = std::max(totals.largestSize, qint64(*project.size));
    }
    // Each listed project whose path is selected; a selected path not listed counts nowhere.
    // With them, the commands that bring the selected folders back, in the table's order:
    // few distinct ones, so each project is checked against the last one seen first.
    const std::vector<FolderKind>& table = Kinds::all();
    std::vector<std::pair<size_t, QString>> commands;
    std::string_view lastKind, lastFolder;
    bool seenAny = false;
    for (const std::string& path : selection_)
        rows_->forEachPosition(path, [&](size_t at) {
            const Project& project = projects_[at];
            ++totals.selectedCount;
            if (const std::optional<int64_t>& size = project.size)
                totals.selectedSize = Totals::add(totals.selectedSize, *size);
            const std::string_view modules = project.folderPath;
            const std::string_view folder = modules.substr(modules.rfind('/') + 1);
            if (seenAny && project.kind == lastKind && folder == lastFolder) return;
            seenAny = true;
            lastKind = project.kind;
            lastFolder = folder;
            for (size_t i = 0; i < table.size(); ++i) {
                if (table[i].id != project.kind) continue;
                const std::pair<size_t, QString> command{
                    i, Format::restoreCommand(project.kind, folder)};
                if (std::find(commands.begin(), commands.end(), command) == commands.end())
                    commands.push_back(command);
            }
        });
    std::sort(commands.begin(), commands.end());
    QStringList selectedCommands;
    for (const auto& [kind, text] : commands) {
        if (!selectedCommands.contains(text)) selectedCommands.append(text);
    }
    const bool commandsChanged = selectedCommands != selectedCommands_;
    selectedCommands_ = std::move(selectedCommands);
    const Summary before = std::exchange(summary_, totals);
    if (totals.projectCount != before.projectCount) emit projectCountChanged();
    if (totals.measuredCount != before.measuredCount) emit measuredCountChanged();
    if (totals.totalSize != before.totalSize) emit totalSizeChanged();
    if (totals.totalShared != before.totalShared) emit totalSharedChanged();
    if (totals.largestSize != before.largestSize) emit largestSizeChanged();
    if (totals.selectedCount != before.selectedCount) emit selectedCountChanged();
    if (totals.selectedSize != before.selectedSize) emit selectedSizeChanged();
    if (commandsChanged) emit selectedCommandsChanged();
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

void CleanupStore::setUnreadableRoots(std::vector<std::string> roots) {
    if (roots == unreadableRoots_) return;
    unreadableRoots_ = std::move(roots);
    emit unreadableRootsChanged();
}

void CleanupStore::refreshDisks() {
    if (disksAsked_) {
        disksStale_ = true;
        return;
    }
    disksAsked_ = true;
    BackgroundWork::startJob(work_, [this, roots = roots()] {
        BackgroundWork::postResult(this, [this, disks = DiskUsage::disks(roots)]() mutable {
            disksAsked_ = false;
            if (disks != disks_) {
                disks_ = std::move(disks);
                emit disksChanged();
            }
            if (std::exchange(disksStale_, false)) refreshDisks();
        });
    });
}

void CleanupStore::setHasScanned(bool value) {
    if (value == hasScanned_) return;
    hasScanned_ = value;
    emit hasScannedChanged();
}

// ---------------------------------------------------------------------------------------
// QML views

void CleanupStore::select(int unusedForMonths, const QDateTime& now) {
    select(unusedForMonths, fromDateTime(now));
}

QStringList CleanupStore::selectionList() const {
    return toStringList(selection_);
}

QStringList CleanupStore::deletingList() const {
    return toStringList(deleting_);
}

QStringList CleanupStore::unreadableRootList() const {
    QStringList list;
    for (const std::string& root : unreadableRoots_)
        list.append(decodedPath(root));
    return list;
}

QVariantList CleanupStore::disksList() const {
    QVariantList list;
    for (const DiskUsage::Disk& disk : disks_)
        list.append(QVariantMap{{QStringLiteral("mountPoint"), decodedPath(disk.mountPoint)},
                                {QStringLiteral("freeBytes"), qint64(disk.freeBytes)},
                                {QStringLiteral("totalBytes"), qint64(disk.totalBytes)}});
    return list;
}

QVariant CleanupStore::lastCleanupValue() const {
    return lastCleanup_ ? QVariant::fromValue(*lastCleanup_) : QVariant();
}

} // namespace tidbin

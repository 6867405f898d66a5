#pragma once

#include "app/store/CleanupResult.h"
#include "app/store/Preferences.h"
#include "app/store/ProjectListModel.h"
#include "app/store/SavedState.h"
#include "core/Cleaner.h"
#include "core/Date.h"
#include "core/DiskUsage.h"
#include "core/IsCancelled.h"
#include "core/Kinds.h"
#include "core/Project.h"
#include "core/ProjectFinder.h"
#include "core/SizeCache.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QVariant>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tidbin {

// The one object that holds the running state: the node_modules folders found under the
// user's folders, their sizes as far as known, the selection, the folders being removed and
// the result of the last removal. It runs the scan pipeline and the delete workflow, keeps
// the size cache and the saved state, and publishes every change.
//
// Threads: the store lives on the thread that made it (the main thread) and is used only
// there; every signal is emitted there. Discovery, measurements (at most five per scan, at
// low priority when the folder watcher started the scan) and removals (at most three per run) run
// on the store's own thread pools, get copies (roots, a cache copy, path strings) and hand results
// back with queued calls. No worker touches the store; there are no locks. A scan is cancelled
// cooperatively: each scan has its own flag, which the core walks poll. Delete runs are never
// cancelled. The saved state is read and checked on a pool thread too (unless
// Options::restoreInBackground is false) and written on a thread of its own, from a copy,
// one write after another, so nothing on the store's thread waits for the disk.
//
// Destruction cancels the scans still running and waits for the pools' work to end: the
// removals in flight (at most three per run) finish, the rest of a run is not started, and
// nothing of it is applied or saved: the saved state still names the run's folders as being
// removed, so the next start measures what is left of them. Saves queued before destruction
// are written before it returns. Results still queued for a destroyed store are dropped. Tests that
// block inside a hook must release it before destroying the store.
class CleanupStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    // Decoded paths (QFile::decodeName), for display; rows are selected through `rows`.
    Q_PROPERTY(QStringList selection READ selectionList NOTIFY selectionChanged)
    Q_PROPERTY(QStringList deleting READ deletingList NOTIFY deletingChanged)
    // A CleanupResult, or null when absent.
    Q_PROPERTY(QVariant lastCleanup READ lastCleanupValue NOTIFY lastCleanupChanged)
    Q_PROPERTY(bool hasScanned READ hasScanned NOTIFY hasScannedChanged)
    // Decoded roots the last discovery could not walk (missing, unreadable, not a folder, a
    // symbolic link): an empty list there is no proof that they hold no node_modules.
    Q_PROPERTY(QStringList unreadableRoots READ unreadableRootList NOTIFY unreadableRootsChanged)
    // The sorted list for the panel (follows prefs.sort), and the preferences.
    Q_PROPERTY(tidbin::ProjectListModel* rows READ rows CONSTANT)
    Q_PROPERTY(tidbin::Preferences* prefs READ prefsObject CONSTANT)
    // Totals over the listed projects, and over the listed projects that are selected.
    Q_PROPERTY(int projectCount READ projectCount NOTIFY projectCountChanged)
    Q_PROPERTY(int measuredCount READ measuredCount NOTIFY measuredCountChanged)
    Q_PROPERTY(qint64 totalSize READ totalSize NOTIFY totalSizeChanged)
    Q_PROPERTY(qint64 totalShared READ totalShared NOTIFY totalSharedChanged)
    Q_PROPERTY(qint64 largestSize READ largestSize NOTIFY largestSizeChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedCountChanged)
    Q_PROPERTY(qint64 selectedSize READ selectedSize NOTIFY selectedSizeChanged)
    // The commands that bring back the selected folders ("npm install", "cargo build"),
    // each once, in the order of the kinds' table.
    Q_PROPERTY(QStringList selectedCommands READ selectedCommands NOTIFY selectedCommandsChanged)
    // The file systems holding the roots, one per mount point in the order of the roots, each
    // {"mountPoint": decoded path, "freeBytes", "totalBytes"} (qint64s): see disks().
    Q_PROPERTY(QVariantList disks READ disksList NOTIFY disksChanged)
    // Only node_modules is looked for (the kinds in force): the texts speak of node_modules.
    Q_PROPERTY(bool onlyNodeKind READ onlyNodeKind NOTIFY onlyNodeKindChanged)

public:
    // Everything the store needs from outside besides the preferences. The defaults are
    // the application's; tests and the command line replace some.
    struct Options {
        // The saved-state file. Default: SavedState::defaultPath(). Empty: no saved state.
        std::string savedPath = defaultSavedPath();
        // False: the saved state is read at construction (its sizes fill the cache) but
        // never written, so a command-line run cannot overwrite the application's file.
        bool writeSaved = true;
        // Roots to scan instead of the preferences' folder list. When set, the store does
        // not follow the preferences' folder list at all (no rescan on change), and the
        // saved state's projects are restored only when its folders equal these roots.
        std::optional<std::vector<std::string>> roots;
        // Kinds of folder to look for instead of the preferences' kinds (ids of
        // Kinds::all()). When set, the store does not follow the preferences' kinds.
        std::optional<std::vector<std::string>> kinds;
        // The user's home folder, for discovery. Default: Paths::home().
        std::string home = defaultHome();
        // The current time (the 300-second rule, cache validity, measurement dates).
        std::function<Date()> now = &Date::now;
        // Sizes measured within this many milliseconds of the first one still unpublished
        // reach the list together, in one change of the totals and one update of each row;
        // 0 publishes each size as it arrives.
        int publishInterval = 50;
        // True: the saved state is read, decoded and checked against the disk on a pool
        // thread and applied on a later turn of the event loop; until then the store is
        // empty and a scan asked for waits for it (isScanning is set at once). False: it is
        // applied before the constructor returns.
        bool restoreInBackground = true;

        // The work, for tests to block in or replace. Each runs on a pool thread, except
        // where noted, and must be safe to call from several threads at once.
        // ProjectFinder::folders: the discovery walk.
        std::function<std::vector<ProjectFinder::Found>(
            const std::vector<std::string>& roots, std::string_view home, const Kinds::Set& kinds,
            const IsCancelled& isCancelled)>
            folders;
        // A discovery of node_modules alone (ProjectFinder::modulesFolders), whatever the
        // kinds: when set, every scan uses it instead of `folders`, and each folder it lists
        // is a node_modules.
        std::function<std::vector<std::string>(const std::vector<std::string>& roots,
                                               std::string_view home,
                                               const IsCancelled& isCancelled)>
            modulesFolders;
        // DiskUsage::measure: one measurement, which may take on the measuring pool's idle
        // threads through `helpers` (a folder measured alone then walks on every core).
        std::function<std::optional<DiskUsage::Usage>(const std::string& path,
                                                      const IsCancelled& isCancelled,
                                                      const DiskUsage::Helpers& helpers)>
            measure;
        // Cleaner::remove: one removal of a folder of the kind `kind`, judged on the disk.
        std::function<Cleaner::Outcome(const std::string& path, Cleaner::Method method,
                                       const std::optional<FolderIdentity>& listed,
                                       std::string_view kind)>
            remove;

        static std::string defaultSavedPath();
        static std::string defaultHome();
    };

    // The numbers the rows show by, for the views as CleanupStore.StaleAfterSeconds and so on:
    // a project unused for longer than StaleAfterSeconds (182 days) shows its age in a
    // warning colour; a size below LargeSize shows in secondary text, from HugeSize on in
    // bold.
    enum RowEmphasis {
        StaleAfterSeconds = 15724800,
        LargeSize = 100'000'000,
        HugeSize = 500'000'000,
    };
    Q_ENUM(RowEmphasis)

    // At most this many measurements per scan, and removals per delete run, at once.
    static constexpr int measureWindow = 5;
    static constexpr int removeWindow = 3;
    // panelOpened() scans again only when the last completed scan is at least this old.
    static constexpr double rescanInterval = 300;

    // Restores the saved state (see restoreInBackground) and then follows the preferences' folder
    // list: the list current now is skipped; each later value that differs from the one
    // delivered before it (the first later value always counts) posts one scan() to a later
    // turn of the event loop. `prefs` must outlive the store.
    explicit CleanupStore(Preferences& prefs, QObject* parent = nullptr);
    CleanupStore(Preferences& prefs, Options options, QObject* parent = nullptr);
    ~CleanupStore() override;

    // --- Published state (each real change emits its signal once; assigning the value a
    // field already holds emits nothing) -------------------------------------------------

    // The folders found, in discovery order (or the saved order); never sorted in place.
    const std::vector<Project>& projects() const { return projects_; }
    bool isScanning() const { return isScanning_; }
    // folderPath of each selected project. May briefly hold paths no longer listed.
    const std::set<std::string>& selection() const { return selection_; }
    void setSelection(std::set<std::string> selection);
    // folderPath of each project whose removal is under way.
    const std::set<std::string>& deleting() const { return deleting_; }
    const std::optional<CleanupResult>& lastCleanup() const { return lastCleanup_; }
    // `projects` holds the result of a finished discovery or the restored saved state.
    bool hasScanned() const { return hasScanned_; }
    // The roots the last completed discovery could not open as folders (missing, not a
    // folder, a symbolic link, no permission to read), in the order of the roots; discovery
    // found nothing in them. Set with the found list; emptied when there are no roots.
    const std::vector<std::string>& unreadableRoots() const { return unreadableRoots_; }
    // The free space of the file systems holding the roots (DiskUsage::disks), asked on a
    // pool thread after each completed scan and each folder a removal made go (asked again
    // once more when that happens while an answer is on its way). Empty until the first
    // answer.
    const std::vector<DiskUsage::Disk>& disks() const { return disks_; }

    // --- Unpublished state --------------------------------------------------------------

    const SizeCache& cache() const { return cache_; }
    // When the last scan completed without being cancelled; in memory only.
    std::optional<Date> lastScan() const { return lastScan_; }
    // The roots a scan walks now: Options::roots, else the preferences' folders.
    std::vector<std::string> roots() const;
    // The kinds a scan looks for now: Options::kinds, else the preferences' kinds.
    std::vector<std::string> kinds() const;
    bool onlyNodeKind() const;
    Preferences& prefs() const { return prefs_; }
    Preferences* prefsObject() const { return &prefs_; }
    // The sorted list as a model; owned by the store.
    ProjectListModel* rows() const { return rows_; }

    // --- Scan -----------------------------------------------------------------------------

    // The panel opened. Nothing while a delete run is under way. Otherwise clears
    // lastCleanup and scans unless the last completed scan is less than 300 s old (a
    // lastScan in the future counts as recent). A running scan is not taken into account.
    Q_INVOKABLE void panelOpened();

    // Starts a scan, cancelling the running one. With no roots: empties projects and
    // selection, clears isScanning and stops (no task; hasScanned, lastScan, the cache and
    // the saved file stay). Otherwise drops, in one change, the listed projects outside
    // every root (folderPath must start with root + "/"), clears hasScanned when none is
    // left, sets isScanning and starts discovery on a copy of the roots and the cache.
    // Then, on this thread and only while the scan is not cancelled: the found list is
    // published (cached sizes included; paths in `deleting`, and folders a delete run
    // removed while the scan was discovering, left out), the selection is
    // cut to the found paths, the cache to the found paths, hasScanned is set; the folders
    // without a size are measured, five at a time at the normal priority (a scan the
    // folder watcher starts: at a low one), each size stored in the cache as it arrives and
    // published with the others that arrive within Options::publishInterval (sizeMeasured
    // for each); when all are in and published, isScanning is cleared,
    // lastScan set, the state saved and scanFinished emitted. A cancelled scan still
    // applies sizes that arrive, but never clears isScanning, sets lastScan or saves.
    Q_INVOKABLE void scan();

    // --- Selection, sorting and totals ---------------------------------------------------

    // `projects` in the order of prefs.sort (stable): Oldest by lastUsed; Largest by size,
    // an absent size counting -1, then by lastUsed; Name by the locale's collation
    // (case-insensitive, digits by value). Computed on each call; `rows` keeps it current.
    std::vector<Project> sortedProjects() const;
    // The same in the given order, whatever the preference (the command line's --sort).
    std::vector<Project> sortedProjects(SortOrder order) const;
    // The listed projects whose path is selected, in the order of `projects`.
    std::vector<Project> selectedProjects() const;

    // Kept up to date as the fields they come from change; each signal fires only when its
    // value really changed. Sums saturate at the largest qint64.
    // Listed projects.
    int projectCount() const { return summary_.projectCount; }
    // Projects with a known size (0 included).
    int measuredCount() const { return summary_.measuredCount; }
    // Sum of the known sizes.
    qint64 totalSize() const { return summary_.totalSize; }
    // Sum of the shared parts beside them (Project::shared): data that other files use too,
    // freed only when those go as well. Two folders sharing the same data count it twice.
    qint64 totalShared() const { return summary_.totalShared; }
    // The greatest known size, 0 when none is known.
    qint64 largestSize() const { return summary_.largestSize; }
    // selectedProjects(): how many, and the sum of their known sizes.
    int selectedCount() const { return summary_.selectedCount; }
    qint64 selectedSize() const { return summary_.selectedSize; }
    QStringList selectedCommands() const { return selectedCommands_; }

    // Adds the path to the selection or removes it (no check against deleting or projects).
    void toggle(const Project& project);
    // Replaces the selection with every listed project not being deleted whose lastUsed is
    // strictly earlier than `now` moved back `unusedForMonths` calendar months in local
    // time (31 March -> last day of February). Unchanged when the date cannot be computed.
    void select(int unusedForMonths, Date now);
    Q_INVOKABLE void select(int unusedForMonths, const QDateTime& now);
    // Every listed project not being deleted.
    Q_INVOKABLE void selectAll();
    // Empties the selection.
    Q_INVOKABLE void selectNone();

    // --- Delete ---------------------------------------------------------------------------

    // Removes the given projects' folders, three at a time on the pool: the targets are
    // those not already being deleted (none: nothing happens). Their paths join `deleting`
    // and leave `selection`, lastCleanup is cleared, the method is fixed now from
    // prefs.useTrash, and the targets lose their cache entries. The state is saved with the
    // targets as the folders being removed, and no removal touches the disk before that
    // save is written (a process killed meanwhile leaves a file that says so). As each
    // removal finishes (removalFinished), by Cleaner::remove's outcome: its path leaves
    // `deleting`; a Failed folder keeps its row and adds its name to `failed` and, with the
    // message, to `failures`; a gone one loses its row, and count/bytes grow (bytes by the
    // size known now, saturating) when this run Removed it. Each finished path loses its
    // cache entry. At the end lastCleanup is set, the state saved, deleteFinished emitted,
    // and a scan started when anything failed. Runs may overlap; stopDeleting() ends them
    // early. `method`, when given, replaces the preference for this run (the command line's
    // --trash and --delete).
    void deleteProjects(const std::vector<Project>& projects,
                        std::optional<Cleaner::Method> method = std::nullopt);
    // deleteProjects(selectedProjects()): the panel's confirmed delete.
    Q_INVOKABLE void deleteSelected();
    // The same deleted outright whatever prefs.useTrash says (after the Trash failed).
    Q_INVOKABLE void deleteSelectedOutright();
    // The selection becomes the listed folders the last run could not remove.
    Q_INVOKABLE void selectLastFailures();
    // The folders a removal left part way, whose size is what was left (a failed removal
    // measures it); a folder leaves the set when a removal of it starts again.
    const std::set<std::string>& partlyRemoved() const { return partlyRemoved_; }
    // The listed folders the last discovery could not list (no permission to read them):
    // their sizes count only the folder itself, a lower bound.
    const std::set<std::string>& unreadableFolders() const { return unreadableFolders_; }
    // Stops every delete run (the application is quitting, the command line was
    // interrupted): no further removal starts, and the projects not yet started leave
    // `deleting` (they stay listed, their cache entries gone). The removals under way
    // finish, and each run ends as usual (lastCleanup set, state saved, deleteFinished).
    // Nothing when no run is under way.
    void stopDeleting();

    // --- Saved state ----------------------------------------------------------------------

    // Writes projects, the cache, the roots and `deleting` (as the folders being removed) to
    // the saved-state file (when there is one and Options::writeSaved). The state is copied
    // now and written on the saving thread; saves are written in the order they were asked
    // for, and a save still waiting when a newer one is asked for is skipped, so the file
    // always ends with the newest state. Failures leave the old file and are not reported.
    void save();
    // Blocks until every save asked for so far is on disk (or failed).
    void waitForSaved();
    // Whether the saved state is still being read in the background.
    bool isRestoring() const { return restoring_; }

    // Blocks until every background job started so far (discovery, measurement, removal,
    // restoring and saving) has ended and queued its result on this thread; the results are applied
    // on the next turn of the event loop (QCoreApplication::sendPostedEvents runs them). No new job
    // starts meanwhile, since only this thread starts them. For tests, to drain the store
    // step by step; never while a job is blocked on something this thread must do.
    void waitForBackgroundWork();

    // QML views of the state above.
    QStringList selectionList() const;
    QStringList deletingList() const;
    QStringList unreadableRootList() const;
    QVariantList disksList() const;
    QVariant lastCleanupValue() const;

signals:
    void projectsChanged();
    void isScanningChanged();
    void selectionChanged();
    void deletingChanged();
    void lastCleanupChanged();
    void hasScannedChanged();
    void unreadableRootsChanged();
    void projectCountChanged();
    void measuredCountChanged();
    void totalSizeChanged();
    void totalSharedChanged();
    void largestSizeChanged();
    void selectedCountChanged();
    void selectedSizeChanged();
    void selectedCommandsChanged();
    void onlyNodeKindChanged();
    void disksChanged();

    // A measurement stored `size` for `folderPath` (after the cache and the row are
    // updated; also for a path no longer listed).
    void sizeMeasured(const std::string& folderPath, qint64 size);
    // The newest scan completed: isScanning is false, lastScan set, the state saved.
    void scanFinished();
    // One removal of a run finished and was applied; `removed` is false when the folder
    // may still be there (its row stays), true when it is gone (its row went).
    void removalFinished(const std::string& folderPath, bool removed);
    // A delete run ended: lastCleanup is set and the state saved (the rescan after a
    // failure starts right after this signal).
    void deleteFinished();

protected:
    // Applies the results that the pool threads hand back.
    bool event(QEvent* event) override;

private:
    struct ScanRun;
    struct DeleteRun;
    struct Found {
        Project project;
        double fingerprint = 0;
        // The folder cannot be listed: its size is only what could be seen.
        bool unreadable = false;
    };

    struct Summary {
        int projectCount = 0;
        int measuredCount = 0;
        qint64 totalSize = 0;
        qint64 totalShared = 0;
        qint64 largestSize = 0;
        int selectedCount = 0;
        qint64 selectedSize = 0;
    };

    bool writesSaved() const;
    // save(); a save with `written` is never skipped and fulfils it once on disk (or failed).
    void save(std::shared_ptr<std::promise<void>> written);
    void loadSaved();
    void restored(std::optional<SavedState::Saved> saved);
    void followFolders();
    void followKinds();
    // A new list: the rows reset.
    void setProjects(std::vector<Project> projects);
    // Removes every project for which `drop` holds, in one change of the rows.
    void dropProjects(const std::function<bool(const Project&)>& drop);
    void updateTotals();
    void setIsScanning(bool value);
    void setHasScanned(bool value);
    void setUnreadableRoots(std::vector<std::string> roots);
    void setDeleting(std::set<std::string> deleting);
    void setLastCleanup(std::optional<CleanupResult> result);
    // Asks for disks() afresh on a pool thread.
    void refreshDisks();

    // A scan; `background` (the folder list changed, nobody waits for it) measures at low
    // priority, otherwise at the normal one.
    void startScan(bool background);
    // Applies the sizes measured since the last call (see Options::publishInterval).
    void publishSizes();
    void discovered(const std::shared_ptr<ScanRun>& run, std::vector<Found> found,
                    std::vector<std::string> unreadable);
    void startMeasure(const std::shared_ptr<ScanRun>& run);
    void measured(const std::shared_ptr<ScanRun>& run, const std::string& path, double fingerprint,
                  const std::string& kind, std::optional<DiskUsage::Usage> usage);
    void scanEnded(const std::shared_ptr<ScanRun>& run);
    // Starts the run's next removals, as many as its window and the order of proof allow.
    void startRemovals(const std::shared_ptr<DeleteRun>& run);
    void startRemoval(const std::shared_ptr<DeleteRun>& run);
    // A gone folder's row goes; a Removed one counts for the run.
    void removed(const std::shared_ptr<DeleteRun>& run, size_t index,
                 const Cleaner::Outcome& outcome, std::optional<int64_t> left);
    // A failed removal left `left` bytes of the folder at `path`.
    void setPartlyRemoved(const std::string& path, int64_t left);

    Preferences& prefs_;
    Options options_;

    std::vector<Project> projects_;
    bool isScanning_ = false;
    std::set<std::string> selection_;
    std::set<std::string> deleting_;
    std::set<std::string> partlyRemoved_;
    std::set<std::string> unreadableFolders_;
    std::optional<CleanupResult> lastCleanup_;
    bool hasScanned_ = false;
    std::vector<std::string> unreadableRoots_;
    std::vector<DiskUsage::Disk> disks_;
    // An answer for disks_ is on its way; another is needed once it is in.
    bool disksAsked_ = false;
    bool disksStale_ = false;
    Summary summary_;
    QStringList selectedCommands_;
    ProjectListModel* rows_ = nullptr;

    SizeCache cache_;
    std::optional<Date> lastScan_;
    std::shared_ptr<ScanRun> scan_;
    // The delete runs under way.
    std::set<std::shared_ptr<DeleteRun>> runs_;
    // The saved state is being read; a scan asked for meanwhile starts once it is applied.
    bool restoring_ = false;
    bool scanAfterRestore_ = false;
    bool backgroundAfterRestore_ = true;
    // Measured sizes not yet in projects_, and the timer that publishes them.
    std::vector<std::pair<std::string, DiskUsage::Usage>> pendingSizes_;
    QTimer publishTimer_;
    // The number of the newest save; a queued write that is not the newest skips itself.
    std::shared_ptr<std::atomic<uint64_t>> latestSave_ = std::make_shared<std::atomic<uint64_t>>(0);
    // The folder list delivered last to the folder watcher.
    std::vector<std::string> deliveredFolders_;
    bool deliveredAny_ = false;

    // Declared last so that they are destroyed first, while the rest is still whole.
    QThreadPool work_;           // discovery, removals, restoring the saved state
    QThreadPool measureNowWork_; // measurements someone waits for
    QThreadPool measureWork_;    // measurements in the background, at low priority
    QThreadPool saveWork_;       // saves, one thread: written in order
};

} // namespace tidbin

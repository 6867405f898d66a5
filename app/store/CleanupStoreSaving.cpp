// The saved state: restored at construction (in the background or in place) and written
// on the saving thread after each completed scan and delete run.
#include "app/store/BackgroundWork.h"
#include "app/store/CleanupStore.h"
#include "app/store/SavedState.h"

#include <set>
#include <sys/stat.h>
#include <utility>

namespace tidbin {

using BackgroundWork::postResult;
using BackgroundWork::startJob;

bool CleanupStore::writesSaved() const {
    return options_.writeSaved && !options_.savedPath.empty();
}

void CleanupStore::save() {
    save(nullptr);
}

void CleanupStore::save(std::shared_ptr<std::promise<void>> written) {
    if (!writesSaved()) return;
    const uint64_t number = latestSave_->fetch_add(1) + 1;
    SavedState::Saved saved{projects_, cache_, roots(),
                            std::vector<std::string>(deleting_.begin(), deleting_.end())};
    startJob(saveWork_, [path = options_.savedPath, latest = latestSave_, number,
                         saved = std::move(saved), written = std::move(written)] {
        // A newer save is queued behind this one, on the same single thread. One that
        // removals wait for is written all the same, so they never wait for a later one.
        if (latest->load() == number || written) SavedState::write(path, saved);
        if (written) written->set_value();
    });
}

void CleanupStore::waitForSaved() {
    saveWork_.waitForDone();
}

namespace {

bool existsOnDisk(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The saved state with the projects whose folder is gone left out (the disk is asked once
// per project, so this runs where waiting does no harm).
std::optional<SavedState::Saved> readSaved(const std::string& path) {
    std::optional<SavedState::Saved> saved = SavedState::read(path);
    if (saved)
        std::erase_if(saved->projects,
                      [](const Project& project) { return !existsOnDisk(project.folderPath); });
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
        // A folder whose removal was cut short (the process was killed) holds what is left
        // of it: its old size is wrong, whatever its fingerprint says.
        const std::set<std::string> removing(saved->removing.begin(), saved->removing.end());
        for (const std::string& path : removing)
            saved->sizes.remove(path);
        for (Project& project : saved->projects) {
            if (!removing.contains(project.folderPath)) continue;
            project.size.reset();
            project.shared = 0;
        }
        // The sizes are worth having whatever the list: the cache checks each one itself.
        cache_ = std::move(saved->sizes);
        if (saved->folders == roots()) {
            // Folders of kinds no longer looked for are not shown.
            const Kinds::Set kinds = Kinds::Set::of(this->kinds());
            std::erase_if(saved->projects,
                          [&](const Project& project) { return !kinds.contains(project.kind); });
            setProjects(std::move(saved->projects));
            setHasScanned(true);
        }
    }
    if (std::exchange(scanAfterRestore_, false))
        startScan(std::exchange(backgroundAfterRestore_, true));
}

} // namespace tidbin

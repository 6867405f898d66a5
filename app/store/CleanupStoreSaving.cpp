// The saved state: restored at construction (in the background or in place) and written
// on the saving thread after each completed scan and delete run.
#include "app/store/BackgroundWork.h"
#include "app/store/CleanupStore.h"
#include "app/store/SavedState.h"

#include <sys/stat.h>
#include <utility>

namespace tidbin {

using BackgroundWork::postResult;
using BackgroundWork::startJob;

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

} // namespace tidbin

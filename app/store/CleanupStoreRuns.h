#pragma once

#include "app/store/CleanupResult.h"
#include "app/store/CleanupStore.h"

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

// The state of a running scan and of a running delete run, shared by the store's parts.
// Internal to the store.
namespace tidbin {

// One scan, on the store's thread. Workers see only `cancelled`.
struct CleanupStore::ScanRun {
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    // Each folder to measure, in discovery order.
    struct Job {
        std::string path;
        double fingerprint = 0;
        std::string kind;
    };
    std::vector<Job> jobs;
    size_t next = 0;
    int running = 0;
    // Folders that a delete run removed while this scan was discovering: what discovery
    // found of them is out of date.
    std::unordered_set<std::string> removedMeanwhile;
    // Nobody waits for this scan: its measurements run at low priority.
    bool background = false;

    bool isCancelled() const { return cancelled->load(); }
};

// One delete run, on the store's thread.
struct CleanupStore::DeleteRun {
    std::vector<Project> targets;
    Cleaner::Method method = Cleaner::Method::Delete;
    size_t next = 0;
    int running = 0;
    // For each target, the targets that must have finished before it starts: those whose
    // proof needs it beside them (a .NET bin needs its obj). Such a target comes after them.
    std::vector<std::vector<size_t>> after;
    std::vector<bool> finished;
    CleanupResult result;
    // Ready once the saved state that names these removals is written (invalid when the
    // store writes none); each removal waits for it on its thread.
    std::shared_future<void> saved;
    // stopDeleting(): no further removal starts.
    bool stopped = false;
};

} // namespace tidbin

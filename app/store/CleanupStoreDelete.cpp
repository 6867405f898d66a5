// The delete workflow: removals three at a time on a pool thread, each one applied as it
// ends, and the run's result at the end.
#include "app/store/BackgroundWork.h"
#include "app/store/CleanupStore.h"
#include "app/store/CleanupStoreRuns.h"
#include "app/store/Totals.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace tidbin {

using BackgroundWork::postResult;
using BackgroundWork::startJob;

namespace {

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

} // namespace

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

void CleanupStore::deleteSelected() {
    deleteProjects(selectedProjects());
}

void CleanupStore::startRemoval(const std::shared_ptr<DeleteRun>& run) {
    size_t index = run->next++;
    ++run->running;
    const Project& target = run->targets[index];
    startJob(work_, [this, run, index, path = target.modulesPath, identity = target.identity,
                     method = run->method, remove = options_.remove]() mutable {
        RemovalOutcome outcome = judge(path, remove(path, method, identity));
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

} // namespace tidbin

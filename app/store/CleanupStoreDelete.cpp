// The delete workflow: removals three at a time on a pool thread, each one applied as it
// ends, and the run's result at the end.
#include "app/store/BackgroundWork.h"
#include "app/store/CleanupStore.h"
#include "app/store/CleanupStoreRuns.h"
#include "app/store/Totals.h"
#include "core/Kinds.h"
#include "core/Paths.h"

#include <algorithm>

namespace tidbin {

using BackgroundWork::postResult;
using BackgroundWork::startJob;

namespace {

// Whether the proof of `folder` needs `other` beside it: the two share a parent and the
// rule that recognises `folder` names `other`'s name among the files beside it.
bool needsBeside(const Project& folder, const Project& other) {
    if (Paths::deletingLastComponent(folder.folderPath) !=
        Paths::deletingLastComponent(other.folderPath))
        return false;
    const FolderKind* kind = Kinds::find(folder.kind);
    if (!kind) return false;
    const KindMatch& match = Kinds::matchFor(*kind, Paths::lastComponent(folder.folderPath));
    const std::string_view name = Paths::lastComponent(other.folderPath);
    return std::find(match.besideAll.begin(), match.besideAll.end(), name) != match.besideAll.end();
}

// Orders a run's targets so that every folder whose proof rests on another chosen folder
// beside it is removed before that folder, which waits for it: a chosen set is removed as it
// was proven. Returns, for each target in the new order, the targets it waits for.
std::vector<std::vector<size_t>> orderForProof(std::vector<Project>& targets) {
    std::vector<bool> needed(targets.size(), false);
    for (size_t i = 0; i < targets.size(); ++i)
        for (size_t j = 0; j < targets.size(); ++j)
            if (i != j && needsBeside(targets[j], targets[i])) needed[i] = true;
    std::vector<Project> ordered;
    ordered.reserve(targets.size());
    for (bool last : {false, true})
        for (size_t i = 0; i < targets.size(); ++i)
            if (needed[i] == last) ordered.push_back(targets[i]);
    targets = std::move(ordered);
    std::vector<std::vector<size_t>> after(targets.size());
    for (size_t i = 0; i < targets.size(); ++i)
        for (size_t j = 0; j < targets.size(); ++j)
            if (i != j && needsBeside(targets[j], targets[i])) after[i].push_back(j);
    return after;
}

} // namespace

void CleanupStore::deleteProjects(const std::vector<Project>& projects,
                                  std::optional<Cleaner::Method> method) {
    std::vector<Project> targets;
    std::set<std::string> deleting = deleting_;
    for (const Project& project : projects)
        // A path given twice is removed once: two removals of one folder at the same time
        // would race each other and count it twice.
        if (deleting.insert(project.folderPath).second) targets.push_back(project);
    if (targets.empty()) return;

    std::set<std::string> selection = selection_;
    std::set<std::string> partlyRemoved = partlyRemoved_;
    for (const Project& target : targets) {
        selection.erase(target.folderPath);
        partlyRemoved.erase(target.folderPath);
    }
    std::swap(partlyRemoved, partlyRemoved_);
    rows_->flagsChanged(partlyRemoved, partlyRemoved_, ProjectListModel::PartlyRemovedRole);
    setDeleting(std::move(deleting));
    setSelection(std::move(selection));
    setLastCleanup(std::nullopt);

    auto run = std::make_shared<DeleteRun>();
    runs_.insert(run);
    run->targets = std::move(targets);
    run->after = orderForProof(run->targets);
    run->finished.assign(run->targets.size(), false);
    run->method =
        method.value_or(prefs_.useTrash() ? Cleaner::Method::Trash : Cleaner::Method::Delete);
    run->result.method = run->method;
    run->result.onlyNodeKind = onlyNodeKind();
    // A removal cut short leaves a folder smaller than its cached size, with the same
    // fingerprint. So the sizes go, and the saved state says which removals are under way,
    // before any removal starts; the removals wait on their threads until it is written.
    for (const Project& target : run->targets)
        cache_.remove(target.folderPath);
    if (writesSaved()) {
        auto written = std::make_shared<std::promise<void>>();
        run->saved = written->get_future().share();
        save(std::move(written));
    }
    startRemovals(run);
}

void CleanupStore::startRemovals(const std::shared_ptr<DeleteRun>& run) {
    const auto ready = [&run](size_t index) {
        const std::vector<size_t>& first = run->after[index];
        return std::all_of(first.begin(), first.end(),
                           [&run](size_t other) { return run->finished[other]; });
    };
    while (!run->stopped && run->running < removeWindow && run->next < run->targets.size() &&
           ready(run->next))
        startRemoval(run);
}

void CleanupStore::deleteSelected() {
    deleteProjects(selectedProjects());
}

void CleanupStore::deleteSelectedOutright() {
    deleteProjects(selectedProjects(), Cleaner::Method::Delete);
}

void CleanupStore::selectLastFailures() {
    if (!lastCleanup_) return;
    std::set<std::string> selection;
    for (const CleanupFailure& failure : lastCleanup_->failures)
        if (rows_->positionOf(failure.folderPath) && !deleting_.contains(failure.folderPath))
            selection.insert(failure.folderPath);
    setSelection(std::move(selection));
}

void CleanupStore::setPartlyRemoved(const std::string& path, int64_t left) {
    const std::set<std::string> before = partlyRemoved_;
    partlyRemoved_.insert(path);
    rows_->flagsChanged(before, partlyRemoved_, ProjectListModel::PartlyRemovedRole);
    rows_->forEachPosition(path, [&](size_t position) {
        projects_[position].size = left;
        rows_->sizeChanged(position);
    });
    updateTotals();
    emit projectsChanged();
}

void CleanupStore::stopDeleting() {
    std::set<std::string> deleting = deleting_;
    for (const std::shared_ptr<DeleteRun>& run : runs_) {
        if (std::exchange(run->stopped, true)) continue;
        for (size_t index = run->next; index < run->targets.size(); ++index)
            deleting.erase(run->targets[index].folderPath);
    }
    if (deleting == deleting_) return;
    setDeleting(std::move(deleting));
    save();
}

void CleanupStore::startRemoval(const std::shared_ptr<DeleteRun>& run) {
    size_t index = run->next++;
    ++run->running;
    const Project& target = run->targets[index];
    startJob(work_, [this, run, index, path = target.folderPath, identity = target.identity,
                     kind = target.kind, method = run->method, remove = options_.remove,
                     measure = options_.measure, saved = run->saved]() mutable {
        if (saved.valid()) saved.wait();
        Cleaner::Outcome outcome = remove(path, method, identity, kind);
        // A removal that stopped part way may still have freed much: what is left is
        // measured, so the result counts what went and the row shows what stays.
        std::optional<int64_t> left;
        if (!outcome.gone())
            if (const std::optional<DiskUsage::Usage> usage = measure(
                    path, [] { return false; }, DiskUsage::Helpers{}))
                left = usage->size;
        postResult(this, [this, run = std::move(run), index, outcome = std::move(outcome), left] {
            removed(run, index, outcome, left);
        });
    });
}

void CleanupStore::removed(const std::shared_ptr<DeleteRun>& run, size_t index,
                           const Cleaner::Outcome& outcome, std::optional<int64_t> left) {
    --run->running;
    const Project& target = run->targets[index];
    const std::string& path = target.folderPath;

    std::set<std::string> deleting = deleting_;
    deleting.erase(path);
    setDeleting(std::move(deleting));
    // Either way the next scan measures the folder afresh.
    cache_.remove(path);
    const bool gone = outcome.gone();
    if (gone) {
        if (scan_) scan_->removedMeanwhile.insert(path);
        dropProjects([&](const Project& project) { return project.folderPath == path; });
        refreshDisks();
        if (outcome.kind == Cleaner::Outcome::Kind::Removed) {
            run->result.count += 1;
            run->result.bytes = Totals::add(run->result.bytes, target.size.value_or(0));
        } else {
            run->result.alreadyGone += 1;
        }
    } else {
        run->result.failed.push_back(target.name);
        run->result.failures.push_back({target.name, path, outcome.message});
        if (left && target.size && *left < *target.size) {
            run->result.bytes = Totals::add(run->result.bytes, *target.size - *left);
            run->result.partlyRemoved += 1;
            setPartlyRemoved(path, *left);
        }
    }
    run->finished[index] = true;
    emit removalFinished(path, gone);

    startRemovals(run);
    if (run->running > 0) return;
    runs_.erase(run);
    bool anyFailed = !run->result.failed.empty();
    setLastCleanup(run->result);
    save();
    emit deleteFinished();
    if (anyFailed) scan();
}

} // namespace tidbin

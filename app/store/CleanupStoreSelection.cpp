// Selection and sorting: the list in the order of the preference, the selected projects
// and the operations that change the selection.
#include "app/store/CleanupStore.h"
#include "app/store/ProjectOrder.h"
#include "app/store/QtValues.h"

#include <algorithm>
#include <vector>

namespace tidbin {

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

std::vector<Project> CleanupStore::selectedProjects() const {
    std::vector<Project> selected;
    for (const Project& project : projects_)
        if (selection_.contains(project.folderPath)) selected.push_back(project);
    return selected;
}

void CleanupStore::selectNone() {
    setSelection({});
}

void CleanupStore::toggle(const Project& project) {
    std::set<std::string> selection = selection_;
    if (!selection.erase(project.folderPath)) selection.insert(project.folderPath);
    setSelection(std::move(selection));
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
        if (project.lastUsed < cutoff && !deleting_.contains(project.folderPath))
            selection.insert(project.folderPath);
    setSelection(std::move(selection));
}

void CleanupStore::selectAll() {
    // Sorted first, so that each path goes in at the end of the set without a search.
    std::vector<const std::string*> paths;
    paths.reserve(projects_.size());
    for (const Project& project : projects_)
        if (!deleting_.contains(project.folderPath)) paths.push_back(&project.folderPath);
    std::sort(paths.begin(), paths.end(),
              [](const std::string* a, const std::string* b) { return *a < *b; });
    std::set<std::string> selection;
    for (const std::string* path : paths)
        selection.emplace_hint(selection.end(), *path);
    setSelection(std::move(selection));
}

} // namespace tidbin

#include "app/store/ProjectListModel.h"

#include "app/store/CleanupStore.h"
#include "app/store/ProjectOrder.h"
#include "app/store/QtValues.h"

#include <algorithm>

namespace tidbin {

ProjectListModel::ProjectListModel(CleanupStore& store, std::string home, QObject* parent)
    : QAbstractListModel(parent)
    , store_(store)
    , home_(std::move(home))
    , sort_(store.prefs().sort()) {
    rebuildOrder();
    connect(&store.prefs(), &Preferences::sortChanged, this, &ProjectListModel::sortChanged);
}

int ProjectListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(order_.size());
}

QVariant ProjectListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Project& project = store_.projects()[positionAt(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return decodedPath(project.name);
    case DisplayPathRole:
        return decodedPath(project.displayPath(home_));
    case ModulesPathRole:
        return decodedPath(project.modulesPath);
    case ProjectPathRole:
        return decodedPath(project.projectPath());
    case LastUsedRole:
        return toDateTime(project.lastUsed);
    case HasSizeRole:
        return project.size.has_value();
    case SizeRole:
        return qint64(project.size.value_or(0));
    case IsSelectedRole:
        return store_.selection().contains(project.modulesPath);
    case IsDeletingRole:
        return store_.deleting().contains(project.modulesPath);
    default:
        return {};
    }
}

QHash<int, QByteArray> ProjectListModel::roleNames() const {
    return {
        {NameRole, "name"},
        {DisplayPathRole, "displayPath"},
        {ModulesPathRole, "modulesPath"},
        {ProjectPathRole, "projectPath"},
        {LastUsedRole, "lastUsed"},
        {HasSizeRole, "hasSize"},
        {SizeRole, "size"},
        {IsSelectedRole, "isSelected"},
        {IsDeletingRole, "isDeleting"},
    };
}

void ProjectListModel::toggle(int row) {
    if (row < 0 || size_t(row) >= order_.size()) return;
    store_.toggle(store_.projects()[positionAt(row)]);
}

void ProjectListModel::selectOnly(int row) {
    if (row < 0 || size_t(row) >= order_.size()) return;
    store_.setSelection({store_.projects()[positionAt(row)].modulesPath});
}

int ProjectListModel::rowOf(const std::string& modulesPath) const {
    auto it = lookup_.find(modulesPath);
    return it == lookup_.end() ? -1 : rowAt_[it->second];
}

void ProjectListModel::resetProjects(const std::function<void()>& change) {
    beginResetModel();
    change();
    rebuildOrder();
    endResetModel();
}

void ProjectListModel::removeProject(size_t position, const std::function<void()>& change) {
    const int row = rowAt_[position];
    beginRemoveRows({}, row, row);
    change();
    order_.erase(order_.begin() + row);
    // Later positions move up by one; their relative order, and so the sort, is unchanged.
    for (size_t& at : order_)
        if (at > position) --at;
    rebuildLookups();
    endRemoveRows();
}

void ProjectListModel::sizeChanged(size_t position) {
    int row = rowAt_[position];
    if (ProjectOrder::dependsOnSize(sort_)) {
        // The rest of the rows are still in order: find where this one belongs among them,
        // ties broken by list position as in a stable sort.
        const std::vector<Project>& projects = store_.projects();
        const auto before = [&](size_t a, size_t b) {
            if (ProjectOrder::largerFirst(projects[a], projects[b])) return true;
            if (ProjectOrder::largerFirst(projects[b], projects[a])) return false;
            return a < b;
        };
        std::vector<size_t> others = order_;
        others.erase(others.begin() + row);
        const int to =
            int(std::lower_bound(others.begin(), others.end(), position, before) - others.begin());
        if (to != row) {
            beginMoveRows({}, row, row, {}, to > row ? to + 1 : to);
            others.insert(others.begin() + to, position);
            order_ = std::move(others);
            rebuildLookups();
            endMoveRows();
            row = to;
        }
    }
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {HasSizeRole, SizeRole});
}

void ProjectListModel::flagsChanged(const std::set<std::string>& before,
                                    const std::set<std::string>& after, Role role) {
    std::vector<std::string> changed;
    std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                  std::back_inserter(changed));
    std::vector<int> rows;
    for (const std::string& path : changed) {
        // Every listed project with that path, not only the first.
        auto it = lookup_.find(path);
        if (it == lookup_.end()) continue;
        const std::vector<Project>& projects = store_.projects();
        for (size_t at = it->second; at < projects.size(); ++at)
            if (projects[at].modulesPath == path) rows.push_back(rowAt_[at]);
    }
    emitRowsChanged(std::move(rows), {role});
}

void ProjectListModel::sortChanged() {
    const SortOrder sort = store_.prefs().sort();
    if (sort == sort_) return;
    sort_ = sort;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList persistent = persistentIndexList();
    std::vector<size_t> positions;
    positions.reserve(size_t(persistent.size()));
    for (const QModelIndex& index : persistent)
        positions.push_back(positionAt(index.row()));
    rebuildOrder();
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (size_t position : positions)
        moved.append(index(rowAt_[position]));
    changePersistentIndexList(persistent, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ProjectListModel::rebuildOrder() {
    order_ = ProjectOrder::sorted(store_.projects(), sort_);
    rebuildLookups();
}

void ProjectListModel::rebuildLookups() {
    const std::vector<Project>& projects = store_.projects();
    rowAt_.assign(projects.size(), -1);
    for (size_t row = 0; row < order_.size(); ++row)
        rowAt_[order_[row]] = int(row);
    lookup_.clear();
    lookup_.reserve(projects.size());
    for (size_t at = 0; at < projects.size(); ++at)
        lookup_.try_emplace(projects[at].modulesPath, at);
}

void ProjectListModel::emitRowsChanged(std::vector<int> rows, const QList<int>& roles) {
    std::sort(rows.begin(), rows.end());
    for (size_t first = 0; first < rows.size();) {
        size_t last = first;
        while (last + 1 < rows.size() && rows[last + 1] <= rows[last] + 1)
            ++last;
        emit dataChanged(index(rows[first]), index(rows[last]), roles);
        first = last + 1;
    }
}

} // namespace tidbin

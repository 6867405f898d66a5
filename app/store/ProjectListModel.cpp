/*
 * Presents the store's projects as rows by keeping order_, a list of positions in the store's
 * list, and reading each project from the store on demand. Changes come in through private methods
 * that the store calls, and each wraps or follows the change with the matching Qt model signal.
 * rowAt_ is the inverse of order_, while lookup_ and nextSame_ index the list by path; they are
 * rebuilt or patched when the order or the list changes. The asked row is a persistent index, so
 * it stays on its project as long as those signals describe exactly what happened to the rows.
 */
#include "app/store/ProjectListModel.h"

#include "app/store/CleanupStore.h"
#include "app/store/Format.h"
#include "app/store/ProjectOrder.h"
#include "app/store/QtValues.h"
#include "core/Kinds.h"

#include <algorithm>

namespace tidbin {

namespace {
// Marks a removed position in removeProjects() and the end of a chain in nextSame_.
// forEachPosition() in the header tests for size_t(-1) directly, so the two values must stay
// equal.
constexpr size_t npos = size_t(-1);
} // namespace

ProjectListModel::ProjectListModel(CleanupStore& store, std::string home, QObject* parent)
    : QAbstractListModel(parent)
    , store_(store)
    , home_(std::move(home))
    , sort_(store.prefs().sort()) {
    rebuildOrder();
    connect(&store.prefs(), &Preferences::sortChanged, this, &ProjectListModel::sortChanged);
    // Moves, removals, layout changes and resets can all affect the asked row, so each leads to
    // askedMayHaveChanged(). A data change matters only when its range covers that row, which the
    // lambda below checks.
    connect(this, &ProjectListModel::rowsMoved, this, &ProjectListModel::askedMayHaveChanged);
    connect(this, &ProjectListModel::rowsRemoved, this, &ProjectListModel::askedMayHaveChanged);
    connect(this, &ProjectListModel::layoutChanged, this, &ProjectListModel::askedMayHaveChanged);
    connect(this, &ProjectListModel::modelReset, this, &ProjectListModel::askedMayHaveChanged);
    connect(this, &ProjectListModel::dataChanged, this,
            [this](const QModelIndex& first, const QModelIndex& last) {
                if (asked_.isValid() && asked_.row() >= first.row() && asked_.row() <= last.row())
                    emit askedChanged();
            });
}

int ProjectListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(order_.size());
}

QVariant ProjectListModel::data(const QModelIndex& index, int role) const {
    // Rejects rows outside the list and indexes with a parent, so positionAt() below, which checks
    // nothing, gets a row inside order_.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Project& project = store_.projects()[positionAt(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return decodedPath(project.name);
    case DisplayPathRole:
        return decodedPath(project.displayPath(home_));
    case FolderPathRole:
        return decodedPath(project.folderPath);
    case ProjectPathRole:
        return decodedPath(project.projectPath());
    case LastUsedRole:
        return toDateTime(project.lastUsed);
    case HasSizeRole:
        return project.size.has_value();
    case SizeRole:
        // An unmeasured project also gives 0 here; HasSizeRole tells it apart from a folder that
        // measured 0.
        return qint64(project.size.value_or(0));
    case SharedRole:
        return qint64(project.shared);
    case IsSelectedRole:
        return store_.selection().contains(project.folderPath);
    case IsDeletingRole:
        return store_.deleting().contains(project.folderPath);
    case PartlyRemovedRole:
        return store_.partlyRemoved().contains(project.folderPath);
    case SizeIsPartialRole:
        return store_.unreadableFolders().contains(project.folderPath);
    case FolderNameRole:
        return decodedPath(project.folderName());
    case KindRole:
        return QString::fromStdString(project.kind);
    case KindNameRole:
        // A kind id that Kinds does not find is shown as the id itself, so the name is not left
        // blank.
        if (const FolderKind* kind = Kinds::find(project.kind))
            return QString::fromUtf8(kind->name.data(), qsizetype(kind->name.size()));
        return QString::fromStdString(project.kind);
    default:
        return {};
    }
}

QString ProjectListModel::selectedName() const {
    // The selection holds folder paths, not projects, so the name takes a scan of the list. A
    // selected path that is not in the list gives an empty string.
    if (store_.selection().size() != 1) return {};
    const std::string& chosen = *store_.selection().begin();
    for (const Project& project : store_.projects())
        if (project.folderPath == chosen) return decodedPath(project.name);
    return {};
}

QString ProjectListModel::selectedFolderName() const {
    if (store_.selection().size() != 1) return {};
    const std::string& chosen = *store_.selection().begin();
    for (const Project& project : store_.projects())
        if (project.folderPath == chosen) return decodedPath(project.folderName());
    return {};
}

QHash<int, QByteArray> ProjectListModel::roleNames() const {
    return {
        {NameRole, "name"},
        {DisplayPathRole, "displayPath"},
        {FolderPathRole, "folderPath"},
        {ProjectPathRole, "projectPath"},
        {LastUsedRole, "lastUsed"},
        {HasSizeRole, "hasSize"},
        {SizeRole, "size"},
        {IsSelectedRole, "isSelected"},
        {IsDeletingRole, "isDeleting"},
        {PartlyRemovedRole, "partlyRemoved"},
        {SizeIsPartialRole, "sizeIsPartial"},
        {FolderNameRole, "folderName"},
        {KindRole, "kind"},
        {KindNameRole, "kindName"},
        {SharedRole, "shared"},
    };
}

void ProjectListModel::setHoldOrder(bool hold) {
    if (hold == holdOrder_) return;
    holdOrder_ = hold;
    emit holdOrderChanged();
    // Sorts again only if a size arrived during the hold, and clears the flag in the same step. A
    // sort change or a new list in the meantime has already cleared it through rebuildOrder(), so
    // the release then moves nothing unless another size came later.
    if (!hold && std::exchange(unsettled_, false)) relayout();
}

void ProjectListModel::toggle(int row) {
    if (row < 0 || size_t(row) >= order_.size()) return;
    store_.toggle(store_.projects()[positionAt(row)]);
}

void ProjectListModel::tickRange(int first, int last) {
    // With no rows the upper bound below would be -1, under the lower bound 0, which std::clamp
    // does not allow.
    if (order_.empty()) return;
    // With 5 rows, tickRange(9, -3) gives top 0 and bottom 4.
    const int top = std::clamp(std::min(first, last), 0, int(order_.size()) - 1);
    const int bottom = std::clamp(std::max(first, last), 0, int(order_.size()) - 1);
    // Built as a copy and handed over once, so the whole range reaches the store as one change of
    // the selection.
    std::set<std::string> selection = store_.selection();
    for (int row = top; row <= bottom; ++row) {
        const std::string& path = store_.projects()[positionAt(row)].folderPath;
        if (!store_.deleting().contains(path)) selection.insert(path);
    }
    store_.setSelection(std::move(selection));
}

int ProjectListModel::askedRow() const {
    return asked_.isValid() ? asked_.row() : -1;
}

QVariantMap ProjectListModel::asked() const {
    if (!asked_.isValid()) return {};
    const Project& project = store_.projects()[positionAt(asked_.row())];
    const QString command = Format::restoreCommand(project.kind, project.folderName());
    QStringList commands;
    if (!command.isEmpty()) commands.append(command);
    return {
        {QStringLiteral("name"), decodedPath(project.name)},
        {QStringLiteral("folderName"), decodedPath(project.folderName())},
        {QStringLiteral("size"), qint64(project.size.value_or(0))},
        {QStringLiteral("commands"), commands},
    };
}

void ProjectListModel::ask(int row) {
    const QPersistentModelIndex asked = row >= 0 && size_t(row) < order_.size()
                                            ? QPersistentModelIndex(index(row))
                                            : QPersistentModelIndex();
    // Both parts are compared because asked_ turns invalid by itself when its row goes, while
    // asking_ still says that a question is open. ask(-1) at that moment must still close it and
    // signal.
    if (asked == asked_ && asking_ == asked.isValid()) return;
    asked_ = asked;
    asking_ = asked_.isValid();
    emit askedChanged();
}

void ProjectListModel::deleteAsked() {
    if (!asked_.isValid()) return;
    // A copy, since ask(-1) clears the index it was found by and the deletion works on the very
    // list it comes from. The question is closed before the store starts, so listeners do not see
    // it open during the removal.
    const Project project = store_.projects()[positionAt(asked_.row())];
    ask(-1);
    store_.deleteProjects({project});
}

// asking_ remembers that a question was open after Qt has invalidated asked_. Without it, a row
// that went could not be told from no question at all, and the views would miss the last
// askedChanged.
void ProjectListModel::askedMayHaveChanged() {
    if (!asking_) return;
    // A row that went ends the question.
    if (!asked_.isValid()) asking_ = false;
    emit askedChanged();
}

int ProjectListModel::rowOfFolder(const QString& folderPath) const {
    // Compares decoded paths because the argument is one; lookup_ is keyed by the store's own
    // strings and cannot answer this. If several rows match, the topmost wins.
    for (size_t row = 0; row < order_.size(); ++row)
        if (decodedPath(store_.projects()[order_[row]].folderPath) == folderPath) return int(row);
    return -1;
}

int ProjectListModel::rowOf(const std::string& folderPath) const {
    const std::optional<size_t> position = positionOf(folderPath);
    return position ? rowAt_[*position] : -1;
}

std::optional<size_t> ProjectListModel::positionOf(std::string_view folderPath) const {
    auto it = lookup_.find(folderPath);
    if (it == lookup_.end()) return std::nullopt;
    return it->second;
}

// The order and lookups are rebuilt after the list is replaced but before endResetModel(), since
// views read rows again as soon as that signals. A reset invalidates persistent indexes, so an
// open question ends here.
void ProjectListModel::resetProjects(const std::function<void()>& change) {
    beginResetModel();
    change();
    rebuildOrder();
    endResetModel();
}

void ProjectListModel::removeProjects(const std::vector<size_t>& positions,
                                      const std::function<void()>& change) {
    if (positions.empty()) return;
    std::vector<int> rows;
    rows.reserve(positions.size());
    // Rows are taken from rowAt_ while it still describes the list before the removal. Rows 7, 2
    // and 3 sort to 2, 3, 7 and give the runs [2, 3] and [7, 7].
    for (size_t position : positions)
        rows.push_back(rowAt_[position]);
    std::sort(rows.begin(), rows.end());
    // Runs of adjacent rows, [first, last].
    std::vector<std::pair<int, int>> runs;
    for (int row : rows) {
        if (!runs.empty() && runs.back().second + 1 == row)
            runs.back().second = row;
        else
            runs.emplace_back(row, row);
    }

    // The order without the removed positions, each later position moved up past the
    // removed ones before it; the relative order, and so the sort, is unchanged.
    const size_t count = store_.projects().size();
    // Removing positions 1 and 3 from a list of 5 gives 0, npos, 1, npos, 2. The walk compares one
    // removed position at a time, so it relies on them being ascending and unique.
    std::vector<size_t> shifted(count);
    for (size_t at = 0, removed = 0; at < count; ++at) {
        if (removed < positions.size() && positions[removed] == at) {
            shifted[at] = npos;
            ++removed;
        } else {
            shifted[at] = at - removed;
        }
    }
    const auto compact = [&] {
        std::erase_if(order_, [&](size_t position) { return shifted[position] == npos; });
        for (size_t& position : order_)
            position = shifted[position];
    };

    // The order is compacted, not sorted again, so rows left unsettled by a hold stay where they
    // are and unsettled_ keeps its value. The lookups wait for change(), because they are built
    // from the shortened list.
    if (runs.size() > maxRemovalRuns) {
        beginResetModel();
        compact();
        change();
        rebuildLookups();
        endResetModel();
        return;
    }
    // From the bottom up, so the rows still to remove keep their numbers. The store's list
    // changes after the last run: until then the remaining rows still point into it.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        beginRemoveRows({}, run->first, run->second);
        order_.erase(order_.begin() + run->first, order_.begin() + run->second + 1);
        endRemoveRows();
    }
    // order_ now holds just the kept positions, but with their old numbers. They are renumbered
    // right after the list shrinks, and the lookups come last because their keys must view the
    // strings of the new list.
    change();
    for (size_t& position : order_)
        position = shifted[position];
    rebuildLookups();
}

// The store must have written the new size already: the search below compares this project by its
// current values with rows that are otherwise sorted.
void ProjectListModel::sizeChanged(size_t position) {
    int row = rowAt_[position];
    if (ProjectOrder::dependsOnSize(sort_) && holdOrder_) {
        unsettled_ = true;
    } else if (ProjectOrder::dependsOnSize(sort_)) {
        // The rest of the rows are still in order: find where this one belongs among them,
        // ties broken by list position as in a stable sort.
        const std::vector<Project>& projects = store_.projects();
        const auto before = [&](size_t a, size_t b) {
            if (ProjectOrder::largerFirst(projects[a], projects[b])) return true;
            if (ProjectOrder::largerFirst(projects[b], projects[a])) return false;
            return a < b;
        };
        const auto first = order_.begin(), at = first + row;
        // Looks above the row first, then below it. The search below counts the row itself, which
        // leaves its place, hence the -1: if row 1 belongs after row 3, the search returns 4 and
        // the row ends at 3.
        const auto higher = std::lower_bound(first, at, position, before);
        const int to =
            higher != at
                ? int(higher - first)
                : int(std::lower_bound(at + 1, order_.end(), position, before) - first) - 1;
        if (to != row) {
            // Qt wants the destination as the row to insert before, numbered as before the move,
            // so a move down from 1 to 3 passes 4 and a move up passes the target itself.
            beginMoveRows({}, row, row, {}, to > row ? to + 1 : to);
            if (to < row)
                std::rotate(first + to, at, at + 1);
            else
                std::rotate(at, at + 1, first + to + 1);
            // Only the rows between the two places changed hands.
            for (int changed = std::min(row, to); changed <= std::max(row, to); ++changed)
                rowAt_[order_[size_t(changed)]] = changed;
            // Emits rowsMoved, whose listeners may query the model at once, so order_ and rowAt_
            // must agree by here.
            endMoveRows();
            row = to;
        }
    }
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {HasSizeRole, SizeRole, SharedRole});
}

void ProjectListModel::flagsChanged(const std::set<std::string>& before,
                                    const std::set<std::string>& after, Role role) {
    std::vector<int> rows;
    const auto mark = [&](const std::string& path) {
        forEachPosition(path, [&](size_t at) { rows.push_back(rowAt_[at]); });
    };
    // The paths in one set and not in the other, in one walk over both (both are sorted).
    auto was = before.begin(), is = after.begin();
    // From {a, b} to {b, c} this marks a and c and passes over b. A path listed twice marks both
    // of its rows.
    while (was != before.end() || is != after.end()) {
        if (is == after.end() || (was != before.end() && *was < *is))
            mark(*was++);
        else if (was == before.end() || *is < *was)
            mark(*is++);
        else
            ++was, ++is;
    }
    emitRowsChanged(std::move(rows), {role});
}

void ProjectListModel::sortChanged() {
    const SortOrder sort = store_.prefs().sort();
    if (sort == sort_) return;
    sort_ = sort;
    relayout();
}

void ProjectListModel::relayout() {
    unsettled_ = false;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The persistent indexes are noted as list positions before the sort, because the positions
    // stay valid while the row numbers do not. Afterwards rowAt_ turns each position into its new
    // row, in the same sequence, as changePersistentIndexList() pairs the two lists by place.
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
    unsettled_ = false;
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
    nextSame_.assign(projects.size(), npos);
    // From the back, so that each key ends at its first position with the rest chained on.
    for (size_t at = projects.size(); at-- > 0;) {
        // For a folder at positions 2 and 5, 5 is entered first; then 2 takes its place in lookup_
        // and nextSame_[2] becomes 5.
        auto [it, added] = lookup_.try_emplace(projects[at].folderPath, at);
        if (!added) nextSame_[at] = std::exchange(it->second, at);
    }
}

void ProjectListModel::emitRowsChanged(std::vector<int> rows, const QList<int>& roles) {
    const int count = rowCount();
    // Marking costs one pass over the list, sorting depends on the rows given. With 80 rows in the
    // list, 11 changed rows are marked and 10 are sorted.
    if (rows.size() * 8 > size_t(count)) {
        // Many rows (Select All, Select None): marked in place of a sort.
        std::vector<bool> changed(size_t(count), false);
        for (int row : rows)
            if (row >= 0 && row < count) changed[size_t(row)] = true;
        for (int first = 0; first < count;) {
            if (!changed[size_t(first)]) {
                ++first;
                continue;
            }
            int last = first;
            while (last + 1 < count && changed[size_t(last + 1)])
                ++last;
            emit dataChanged(index(first), index(last), roles);
            first = last + 1;
        }
        return;
    }
    std::sort(rows.begin(), rows.end());
    // The test is <= and not ==, so a row given twice stays within its run and does not start a
    // new one.
    for (size_t first = 0; first < rows.size();) {
        size_t last = first;
        while (last + 1 < rows.size() && rows[last + 1] <= rows[last] + 1)
            ++last;
        emit dataChanged(index(rows[first]), index(rows[last]), roles);
        first = last + 1;
    }
}

} // namespace tidbin

#pragma once

#include "app/store/Preferences.h"

#include <QAbstractListModel>
#include <QPersistentModelIndex>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tidbin {

class CleanupStore;

// The store's projects as a list model, in the order of prefs.sort: what the panel's list
// shows, one row per listed project.
//
// The model keeps no project data of its own, only the order: row -> position in
// store.projects(). The store tells it of each change as it makes it, and the model turns
// that into the smallest notification that describes it, so views keep their delegates,
// scroll position and hover:
//   a size arrives              dataChanged for its row (HasSize, Size); in Largest order the
//                               row first moves to its new place (beginMoveRows), unless
//                               holdOrder is set
//   holdOrder released          a layout change when sizes came meanwhile
//   selection or deleting       dataChanged for the rows whose flag changed, in runs of
//                               adjacent rows
//   removals                    each run of adjacent rows removed, from the bottom up; past
//                               maxRemovalRuns runs (rows of a folder scattered through the
//                               list) one reset instead, the order kept
//   prefs.sort changes          a layout change; persistent indexes follow their projects
//   a new list (a discovery, the restored state, an empty folder list)   a reset
//
// Rows are addressed by number in toggle(), tickRange() and ask(), so a path's bytes never pass
// through a QString on their way back into the store. Main thread only, like the store.
class ProjectListModel : public QAbstractListModel {
    Q_OBJECT
    // While true, arriving sizes change rows in place and move none, so a row does not slide
    // away under the pointer; set back to false, the rows settle into the order in one
    // layout change. The view sets it while the pointer is over the list. Sort changes,
    // new lists and removals apply as ever.
    Q_PROPERTY(bool holdOrder READ holdOrder WRITE setHoldOrder NOTIFY holdOrderChanged)
    // The one row a question is about when it is not about the ticked rows (the row's own
    // menu; Delete with nothing ticked), or -1. Asking ticks nothing and unticks nothing. The
    // row follows its project as the rows move, and becomes -1 when the project leaves the list.
    Q_PROPERTY(int askedRow READ askedRow NOTIFY askedChanged)
    // That row as the question shows it: {name, folderName, size, commands}; empty when none.
    Q_PROPERTY(QVariantMap asked READ asked NOTIFY askedChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        DisplayPathRole, // the project folder, `~` for the home folder
        FolderPathRole, // decoded; for display and the desktop actions only
        ProjectPathRole, // decoded
        LastUsedRole,    // QDateTime
        HasSizeRole,
        SizeRole, // qint64, 0 while !hasSize
        IsSelectedRole,
        IsDeletingRole,
        FolderNameRole,    // decoded; the folder's own name: "node_modules", "target", ".venv"
        KindRole,          // the id of its kind: "node", "rust"
        KindNameRole,      // its kind for people: "Rust build output"
        SharedRole,        // qint64: bytes beside the size shared with other files, 0 if none
        PartlyRemovedRole, // a removal stopped part way; the size is what is left
        SizeIsPartialRole, // the folder cannot be read: the size is a lower bound
    };
    Q_ENUM(Role)

    // Made by the store, which owns it; `home` abbreviates the display paths.
    ProjectListModel(CleanupStore& store, std::string home, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool holdOrder() const { return holdOrder_; }
    void setHoldOrder(bool hold);

    int askedRow() const;
    QVariantMap asked() const;

    // Adds the row's project to the selection or removes it. Nothing for a row out of range.
    Q_INVOKABLE void toggle(int row);
    // Ticks every row from `first` to `last` (either way round, clamped to the list) that is
    // not being deleted, keeping the ticks already there: a Shift-click.
    Q_INVOKABLE void tickRange(int first, int last);
    // A question about `row` alone begins (askedRow); -1 ends it.
    Q_INVOKABLE void ask(int row);
    // Removes the asked row's folder (CleanupStore::deleteProjects) and ends the question.
    // Nothing when none is asked about.
    Q_INVOKABLE void deleteAsked();
    // The name of the one selected project, for a question that names it; empty unless
    // exactly one is selected.
    Q_INVOKABLE QString selectedName() const;
    // The folder name of the one selected project ("target"), likewise.
    Q_INVOKABLE QString selectedFolderName() const;

    // The row that shows the folder with the decoded path `folderPath` (the FolderPathRole
    // a view holds), or -1: for a view to find a row again after the rows moved.
    Q_INVOKABLE int rowOfFolder(const QString& folderPath) const;

    // The position in store.projects() shown at `row` (row in range).
    size_t positionAt(int row) const { return order_[size_t(row)]; }
    // The row that shows the first project with `folderPath`, or -1.
    int rowOf(const std::string& folderPath) const;
    // The position in store.projects() of the first project with `folderPath`, if any.
    std::optional<size_t> positionOf(std::string_view folderPath) const;
    // Calls `visit` with the position of every project with `folderPath`, in list order.
    template <typename Visit>
    void forEachPosition(std::string_view folderPath, Visit visit) const {
        auto it = lookup_.find(folderPath);
        if (it == lookup_.end()) return;
        for (size_t at = it->second; at != size_t(-1); at = nextSame_[at])
            visit(at);
    }

    // Removals of more runs of adjacent rows than this at once reset the model.
    static constexpr size_t maxRemovalRuns = 32;

signals:
    void holdOrderChanged();
    void askedChanged();

private:
    friend class CleanupStore;

    // Called by the store around its changes of projects(), selection() and deleting().
    // `change` makes the change; the model announces it around or after.
    void resetProjects(const std::function<void()>& change);
    // `positions`: ascending, each once; `change` erases exactly those from projects().
    void removeProjects(const std::vector<size_t>& positions, const std::function<void()>& change);
    void sizeChanged(size_t position);
    void flagsChanged(const std::set<std::string>& before, const std::set<std::string>& after,
                      Role role);
    void sortChanged();

    // Sorts the rows again in one layout change; persistent indexes follow their projects.
    void relayout();
    void rebuildOrder();
    void rebuildLookups();
    void emitRowsChanged(std::vector<int> rows, const QList<int>& roles);
    // The rows changed in a way that may move, change or remove the asked row.
    void askedMayHaveChanged();

    CleanupStore& store_;
    std::string home_;
    SortOrder sort_;
    bool holdOrder_ = false;
    // Sizes arrived while the order was held: the rows may be out of order.
    bool unsettled_ = false;
    std::vector<size_t> order_; // row -> position
    std::vector<int> rowAt_;    // position -> row
    // folderPath -> first position; the keys view the store's strings and are rebuilt
    // with every change of the list.
    std::unordered_map<std::string_view, size_t> lookup_;
    // position -> the next position with the same folderPath, or npos (a saved list may
    // name a folder twice).
    std::vector<size_t> nextSame_;
    // The asked row; the model keeps it on its project through moves and removals.
    QPersistentModelIndex asked_;
    bool asking_ = false;
};

} // namespace tidbin

/*
 * Computes the row order for each sort setting as a list of positions, leaving the projects where
 * they are. The sorts are stable, so ties keep their list order, which
 * ProjectListModel::sizeChanged() reproduces when it moves a single row.
 */
#include "app/store/ProjectOrder.h"

#include "app/store/QtValues.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <numeric>

namespace tidbin::ProjectOrder {

namespace {

// The collation of the name order: the user's locale, case-insensitive, digit runs by
// value. Under the C locale Qt's ICU collator ignores numeric mode, so English is used.
QCollator nameCollator() {
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    return collator;
}

} // namespace

std::vector<size_t> sorted(const std::vector<Project>& projects, SortOrder order) {
    std::vector<size_t> positions(projects.size());
    std::iota(positions.begin(), positions.end(), size_t(0));
    switch (order) {
    case SortOrder::Oldest:
        std::stable_sort(positions.begin(), positions.end(), [&](size_t a, size_t b) {
            return projects[a].lastUsed < projects[b].lastUsed;
        });
        break;
    case SortOrder::Largest:
        std::stable_sort(positions.begin(), positions.end(),
                         [&](size_t a, size_t b) { return largerFirst(projects[a], projects[b]); });
        break;
    case SortOrder::Name: {
        QCollator collator = nameCollator();
        // One key per project, indexed by position, so a name is decoded and prepared once and not
        // at every comparison.
        std::vector<QCollatorSortKey> keys;
        keys.reserve(projects.size());
        for (const Project& project : projects)
            keys.push_back(collator.sortKey(decodedPath(project.name)));
        std::stable_sort(positions.begin(), positions.end(),
                         [&](size_t a, size_t b) { return keys[a].compare(keys[b]) < 0; });
        break;
    }
    }
    return positions;
}

// An order that compares sizes must be named here, or the model will not move rows when sizes
// arrive.
bool dependsOnSize(SortOrder order) {
    return order == SortOrder::Largest;
}

// An unmeasured project counts as -1 and so comes after an empty one: sizes 0, none and 500 sort
// as 500, 0, none. Equal sizes put the longest unused first.
bool largerFirst(const Project& a, const Project& b) {
    int64_t sizeA = a.size.value_or(-1), sizeB = b.size.value_or(-1);
    if (sizeA != sizeB) return sizeA > sizeB;
    return a.lastUsed < b.lastUsed;
}

} // namespace tidbin::ProjectOrder

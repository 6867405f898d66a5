/*
 * Turns version text into a list of numbers and compares two such lists; text is refused as a
 * whole at its first bad component.
 */
#include "Version.h"

#include <QList>
#include <algorithm>

namespace tidbin::update::Version {

std::optional<std::vector<quint64>> parse(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    std::vector<quint64> components;
    for (const QStringView part : QStringView(text).split(u'.')) {
        if (part.isEmpty()) return std::nullopt;
        // toULongLong alone would take "+1", " 1" and "0x1".
        if (!std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        bool ok = false;
        const quint64 value = part.toULongLong(&ok);
        // Digits alone can still overflow: 18446744073709551616 is one beyond the largest quint64.
        if (!ok) return std::nullopt;
        components.push_back(value);
    }
    return components;
}

int compare(const QString& a, const QString& b) {
    // Text that does not parse becomes an empty list and so compares equal to "0"; check isValid()
    // first.
    const auto left = parse(a).value_or(std::vector<quint64>{});
    const auto right = parse(b).value_or(std::vector<quint64>{});
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const quint64 l = i < left.size() ? left[i] : 0;
        const quint64 r = i < right.size() ? right[i] : 0;
        if (l != r) return l < r ? -1 : 1;
    }
    return 0;
}

} // namespace tidbin::update::Version

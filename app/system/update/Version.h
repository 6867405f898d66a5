#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace tidbin::update {

// Release versions: dot-separated non-negative integers ("2", "1.10", "2.1.0"), compared
// numerically component by component, with missing components read as 0, so 1.10 > 1.9
// and 1.2 == 1.2.0. Anything else (letters, empty components, signs, spaces, a component
// beyond 64 bits) is not a version.
namespace Version {

std::optional<std::vector<quint64>> parse(const QString& text);

// Negative, zero or positive as `a` is older than, the same as or newer than `b`. Both must
// be versions (see isValid).
int compare(const QString& a, const QString& b);

inline bool isValid(const QString& text) {
    return parse(text).has_value();
}

} // namespace Version

} // namespace tidbin::update

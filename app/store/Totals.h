#pragma once

#include "core/Project.h"

#include <cstdint>
#include <limits>
#include <vector>

// Sums of byte counts that cannot overflow: a total too large for int64_t stays at its
// largest value. Sizes are never negative (negative ones are dropped when read from disk).
namespace tidbin::Totals {

inline int64_t add(int64_t total, int64_t size) {
    int64_t sum;
    if (__builtin_add_overflow(total, size, &sum))
        return size > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

// The sum of the known sizes; an absent size counts 0.
inline int64_t sizes(const std::vector<Project>& projects) {
    int64_t total = 0;
    for (const Project& project : projects)
        total = add(total, project.size.value_or(0));
    return total;
}

// The sum of the shared parts beside the known sizes.
inline int64_t shared(const std::vector<Project>& projects) {
    int64_t total = 0;
    for (const Project& project : projects)
        if (project.size) total = add(total, project.shared);
    return total;
}

} // namespace tidbin::Totals

#pragma once

#include "app/store/Preferences.h"
#include "core/Project.h"

#include <cstddef>
#include <vector>

// The list orders of the panel and the command line, in one place.
//
//   Oldest   by lastUsed, earliest first
//   Largest  by size, largest first, an absent size counting -1; equal sizes by lastUsed
//   Name     by the locale's collation: case-insensitive, runs of digits by their value
//
// Every order is stable: projects the rule does not order keep their order in the list.
namespace tidbin::ProjectOrder {

// The positions of `projects` in `order`. Name order makes one collation key per project,
// so sorting a thousand costs a thousand keys, not a key per comparison.
std::vector<size_t> sorted(const std::vector<Project>& projects, SortOrder order);

// Whether a change of a project's size can move it in `order` (only Largest).
bool dependsOnSize(SortOrder order);

// The Largest rule alone: `a` comes before `b` (ties are for the caller to break by list
// position).
bool largerFirst(const Project& a, const Project& b);

} // namespace tidbin::ProjectOrder

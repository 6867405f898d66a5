#!/usr/bin/env bash
# Times the core's two walks against the standard tools on one generated tree, warm cache,
# one thread each, and prints how long Tidbin takes as a share of the tool's time:
#   measurement: every node_modules measured in turn     vs  du -s -B1 over the same folders
#   discovery:   node_modules found under the tree        vs  find with the same pruning
#
# usage: bench/run-core.sh BUILD_DIR
# The tree comes from bench/tree.sh (PROJECTS, FILES, LINKS, DEPTH, SOURCES, TREE); RUNS sets
# hyperfine's runs per command.
set -euo pipefail

build=${1:?usage: bench/run-core.sh BUILD_DIR}
runs=${RUNS:-10}

walker=$build/bench/tidbin-walk-bench
[[ -x $walker ]] || cmake --build "$build" --target tidbin-walk-bench
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
tree=$("$(dirname "$0")/tree.sh" "$build")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# find's form of discovery's pruning: nested node_modules, hidden folders, packages by
# extension (in any case), nothing below level 16.
prune=(-mindepth 1 -maxdepth 16 -type d '(' -name node_modules -print -prune -o -name '.*' -prune)
for extension in app framework bundle photoslibrary musiclibrary tvlibrary xcarchive \
    xcodeproj xcworkspace docarchive logarchive; do
    prune+=(-o -iname "*.$extension" -prune)
done
prune+=(')')

# The two discoveries must agree before their times mean anything.
find "$tree" "${prune[@]}" | sort >"$work/find.txt"
"$walker" discover "$tree" | sort >"$work/tidbin.txt"
if ! cmp -s "$work/find.txt" "$work/tidbin.txt"; then
    echo "Discovery differs from find:" >&2
    diff "$work/find.txt" "$work/tidbin.txt" | head >&2
    exit 1
fi
tr '\n' '\0' <"$work/find.txt" >"$work/modules.list"
count=$(wc -l <"$work/find.txt")
entries=$(find "$tree" | wc -l)
echo "Tree: $tree ($entries entries, $count node_modules folders)"

quote() { printf '%q ' "$@"; }
hyperfine -N --style basic --warmup 3 --runs "$runs" --export-csv "$work/times.csv" \
    -n measure "$(quote "$walker" measure --from "$work/modules.list")" \
    -n du "$(quote du -s -B1 --files0-from="$work/modules.list")" \
    -n discover "$(quote "$walker" discover "$tree")" \
    -n find "$(quote find "$tree" "${prune[@]}")"

# Ratios of the medians of wall-clock time, and of the mean CPU time (user + system), which
# stays steadier when other work shares the machine.
awk -F, '
    NR > 1 { wall[$1] = $4; cpu[$1] = $5 + $6 }
    function report(what, ours, theirs, tool, goal) {
        printf "%-12s %.3f s vs %s %.3f s = %.2fx wall, %.2fx CPU (goal <= %.2fx)\n",
            what, wall[ours], tool, wall[theirs], wall[ours] / wall[theirs],
            cpu[ours] / cpu[theirs], goal
    }
    END {
        print ""
        report("measurement:", "measure", "du", "du", 0.85)
        report("discovery:", "discover", "find", "find", 0.60)
    }' "$work/times.csv"

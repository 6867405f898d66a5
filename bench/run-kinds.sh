#!/usr/bin/env bash
# Times discovery with every kind of folder on against node_modules alone and against find,
# on one generated tree of git repositories (warm cache, one thread each), and the git
# proof's share of the discovery:
#   all kinds   tidbin-walk-bench discover --kinds all   goal <= 1.15x node_modules alone
#   node        tidbin-walk-bench discover               (node_modules alone, as by default)
#   find        find with discovery's pruning            goal: all kinds below it
#   git proof   seconds discovery's walk spends on the git proof / a whole scan's
#               (discovery, then every folder found measured in turn)    goal <= 5 %; also
#               of discovery alone, and the seconds the proof's own thread works beside
#               the walk
#
# usage: bench/run-kinds.sh BUILD_DIR
# REPOSITORIES, PROJECTS, SOURCES, OUTPUTS shape the tree (see ecosystem_gen.cpp); it is kept
# under $TMPDIR, named after its shape, for later runs. RUNS sets hyperfine's runs.
set -euo pipefail

build=${1:?usage: bench/run-kinds.sh BUILD_DIR}
runs=${RUNS:-10}
repositories=${REPOSITORIES:-100}
projects=${PROJECTS:-6}
sources=${SOURCES:-80}
outputs=${OUTPUTS:-200}
tree=${TREE:-${TMPDIR:-/tmp}/tidbin-bench-kinds-r$repositories-p$projects-s$sources-o$outputs}

walker=$build/bench/tidbin-walk-bench
generator=$build/bench/tidbin-ecosystem-gen
[[ -x $walker && -x $generator ]] ||
    cmake --build "$build" --target tidbin-walk-bench tidbin-ecosystem-gen
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
if [[ ! -e $tree/.complete ]]; then
    echo "Generating $tree ..." >&2
    rm -rf "$tree"
    "$generator" --repositories "$repositories" --projects "$projects" --sources "$sources" \
        --outputs "$outputs" "$tree"
    touch "$tree/.complete"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The proof must hold before the times mean anything: every project's outputs are found,
# none of the traps.
"$walker" discover --kinds all "$tree" | sort >"$work/found.txt"
if grep -E '/(traps|docs|php|tool|py)/' "$work/found.txt" >&2; then
    echo "A trap was listed" >&2
    exit 1
fi
found=$(wc -l <"$work/found.txt")
entries=$(find "$tree" | wc -l)
echo "Tree: $tree ($entries entries, $found folders of every kind)"
echo "Load: $(cut -d' ' -f1-3 /proc/loadavg)"

# find's form of discovery's pruning: node_modules, hidden folders, packages by extension
# (in any case), nothing below level 16.
prune=(-mindepth 1 -maxdepth 16 -type d '(' -name node_modules -print -prune -o -name '.*' -prune)
for extension in app framework bundle photoslibrary musiclibrary tvlibrary xcarchive \
    xcodeproj xcworkspace docarchive logarchive; do
    prune+=(-o -iname "*.$extension" -prune)
done
prune+=(')')

quote() { printf '%q ' "$@"; }
hyperfine -N --style basic --warmup 3 --runs "$runs" --export-csv "$work/times.csv" \
    -n all "$(quote "$walker" discover --kinds all "$tree")" \
    -n node "$(quote "$walker" discover "$tree")" \
    -n find "$(quote find "$tree" "${prune[@]}")"

# The git proof's share, from inside the process: the mean over the runs.
for _ in $(seq "$runs"); do
    "$walker" discover --kinds all --stats --measure "$tree" 2>>"$work/stats.txt" >/dev/null
done

awk -F, '
    NR > 1 { wall[$1] = $4; cpu[$1] = $5 + $6 }
    function report(what, ours, theirs, tool, goal) {
        printf "%-22s %.3f s vs %s %.3f s = %.2fx wall, %.2fx CPU (goal <= %.2fx)\n",
            what, wall[ours], tool, wall[theirs], wall[ours] / wall[theirs],
            cpu[ours] / cpu[theirs], goal
    }
    END {
        print ""
        report("all kinds vs node:", "all", "node", "node", 1.15)
        report("all kinds vs find:", "all", "find", "find", 1.00)
    }' "$work/times.csv"
awk '{ opened = $5; git += $7; discovery += $10; scan += $13; start += $17; beside += $23; n++ }
    END {
        printf "%-22s %.1f ms: %.1f %% of a scan (%.1f ms, discovery and measuring; goal <= 5 %%),\n",
            "git proof (the walk):", 1000 * git / n, 100 * git / scan, 1000 * scan / n
        printf "%-22s %.1f %% of discovery alone (%.1f ms); %d repositories opened\n",
            "", 100 * git / discovery, 1000 * discovery / n, opened
        printf "%-22s %.1f ms on its own thread beside the walk (%.1f %% of a scan), libgit2%sstart (once per process) %.1f ms of it\n",
            "git proof (beside):", 1000 * beside / n, 100 * beside / scan, "'"'"'s ", 1000 * start / n
    }' FS='[ ,]+' "$work/stats.txt"

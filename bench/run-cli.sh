#!/usr/bin/env bash
# Times `tidbin-cli list` on the generated tree against the standard tools, warm page cache:
#   cold (no saved state: everything measured, five at a time)
#       vs  find with discovery's pruning, then one `du -s -B1` per folder found, in turn
#   warm (every size cached)
#       vs  find alone
# and reports the ratios of the medians and the peak memory of each tidbin-cli run.
#
# usage: bench/run-cli.sh BUILD_DIR
# The tree comes from bench/tree.sh (PROJECTS, FILES, LINKS, DEPTH, SOURCES, TREE); RUNS sets
# hyperfine's runs per command.
set -euo pipefail

build=${1:?usage: bench/run-cli.sh BUILD_DIR}
runs=${RUNS:-10}

cli=$build/cli/tidbin-cli
[[ -x $cli ]] || cmake --build "$build" --target tidbin-cli
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
tree=$("$(dirname "$0")/tree.sh" "$build")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# tidbin-cli keeps its settings and saved state in this private home.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$HOME"
saved=$XDG_DATA_HOME/dev.tidbin.Tidbin/projects.json
"$cli" folders add "$tree"

# The baseline: find with the same pruning as discovery, then du on each folder in turn.
cat >"$work/find-du.sh" <<SCRIPT
#!/usr/bin/env bash
find $(printf '%q' "$tree") -mindepth 1 -maxdepth 16 -type d \\( -name node_modules -print0 -prune \\
    -o -name '.*' -prune $(for e in app framework bundle photoslibrary musiclibrary tvlibrary \
        xcarchive xcodeproj xcworkspace docarchive logarchive; do printf -- "-o -iname '*.%s' -prune " $e; done) \\) |
    xargs -0 -n1 du -s -B1 >/dev/null
SCRIPT
sed -e 's/xargs -0 -n1 du -s -B1/cat/' "$work/find-du.sh" >"$work/find.sh"
chmod +x "$work/find-du.sh" "$work/find.sh"

count=$("$work/find.sh" | tr -cd '\0' | wc -c)
echo "Tree: $tree ($count node_modules folders)"

hyperfine -N --style basic --warmup 2 --runs "$runs" --export-csv "$work/cold.csv" \
    --prepare "rm -f $saved" \
    -n cold "$cli list" \
    -n find-du "$work/find-du.sh"
"$cli" list >/dev/null # every size cached from here on
hyperfine -N --style basic --warmup 2 --runs "$runs" --export-csv "$work/warm.csv" \
    -n warm "$cli list" \
    -n find "$work/find.sh"

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
rm -f "$saved"
cold_kb=$(peak "$cli" list)
warm_kb=$(peak "$cli" list)

awk -F, -v cold_kb="$cold_kb" -v warm_kb="$warm_kb" '
    FNR > 1 { wall[$1] = $4 }
    END {
        print ""
        printf "cold list: %.3f s vs find + du %.3f s = %.2fx (goal <= 0.55x), peak %.1f MiB\n",
            wall["cold"], wall["find-du"], wall["cold"] / wall["find-du"], cold_kb / 1024
        printf "warm list: %.3f s vs find %.3f s = %.2fx (goal <= 0.80x), peak %.1f MiB\n",
            wall["warm"], wall["find"], wall["warm"] / wall["find"], warm_kb / 1024
    }' "$work/cold.csv" "$work/warm.csv"

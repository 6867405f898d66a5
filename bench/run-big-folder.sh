#!/usr/bin/env bash
# Times measuring one huge node_modules (300,000 files in 300 packages) against the least
# a two-thread walk can do and du -s, warm and (as root) cold with the caches dropped:
#   measure --helpers 1   the core's measurement on two threads, as the store runs it
#   measure               the same on one thread
#   bare --threads 2      getdents64 + fstatat alone, the subfolders shared by two threads
#   du -s
# Then, as root, the same measurement and du -s on a copy of the tree on a loop-mounted XFS
# image with reflinks on, where every file's extents are read.
#
# usage: bench/run-big-folder.sh BUILD_DIR [TREE]     (TREE: where to make it, /tmp/big-folder)
# RUNS sets hyperfine's runs per command.
set -euo pipefail

build=${1:?usage: bench/run-big-folder.sh BUILD_DIR [TREE]}
tree=${2:-/tmp/big-folder}
runs=${RUNS:-8}
cmake --build "$build" --target tidbin-walk-bench tidbin-big-folder-gen >/dev/null
walker=$build/bench/tidbin-walk-bench
[[ -d $tree/app/node_modules ]] || "$build/bench/tidbin-big-folder-gen" "$tree"
modules=$tree/app/node_modules

compare() {
    local dir=$1
    shift
    hyperfine -N -r "$runs" "$@" \
        "$walker measure --helpers 1 $dir" "$walker measure $dir" \
        "$walker bare --threads 2 $dir" "du -s $dir"
}

echo "load: $(cat /proc/loadavg)"
echo "== warm"
compare "$modules" -w 2
if [[ $(id -u) = 0 ]]; then
    echo "== cold (caches dropped before each run)"
    compare "$modules" --prepare 'sync; echo 3 >/proc/sys/vm/drop_caches'

    image=$(mktemp -d)
    trap 'umount "$image/mnt" 2>/dev/null; rm -rf "$image"' EXIT
    truncate -s 2G "$image/xfs.img"
    mkfs.xfs -q -m reflink=1 "$image/xfs.img"
    mkdir "$image/mnt"
    mount -o loop "$image/xfs.img" "$image/mnt"
    cp -a "$tree/app" "$image/mnt/"
    echo "== XFS (reflink=1), warm"
    hyperfine -N -w 2 -r "$runs" "$walker measure $image/mnt/app/node_modules" \
        "du -s $image/mnt/app/node_modules"
fi
echo "load: $(cat /proc/loadavg)"

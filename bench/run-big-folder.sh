#!/usr/bin/env bash
# Times measuring one huge node_modules (300,000 files in 300 packages) against the least
# a two-thread walk can do and du -s:
#   measure --helpers 1   the core's measurement on two threads, as the store runs it
#   measure               the same on one thread
#   bare --threads 2      getdents64 + fstatat alone, the subfolders shared by two threads
#   du -s
# Then, as root, all four on copies of the tree on loop-mounted ext4 and XFS (reflink=1,
# where every file's extents are read) images, warm and cold.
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
echo "== $tree, warm"
compare "$modules" -w 2
if [[ $(id -u) != 0 ]]; then
    echo "Cold runs and the XFS image need root (loop mounts); skipped." >&2
    exit 0
fi
# Cold: the copy's file system is mounted afresh before each run, which drops its caches
# (writing drop_caches is not allowed in every container).
images=$(mktemp -d)
cleanup() {
    for mnt in "$images"/*/; do umount "$mnt" 2>/dev/null || true; done
    rm -rf "$images"
}
trap cleanup EXIT
for type in ext4 xfs; do
    image=$images/$type.img mnt=$images/$type
    truncate -s 2G "$image"
    if [[ $type = xfs ]]; then mkfs.xfs -q -m reflink=1 "$image"; else mkfs.ext4 -q -N 400000 "$image"; fi
    mkdir "$mnt"
    mount -o loop "$image" "$mnt"
    cp -a "$tree/app" "$mnt/"
    echo "== a copy on $type, warm"
    compare "$mnt/app/node_modules" -w 2
    echo "== a copy on $type, cold (mounted afresh before each run)"
    compare "$mnt/app/node_modules" --prepare "sh -c 'umount $mnt && mount -o loop $image $mnt'"
    umount "$mnt" || umount -l "$mnt"
done
echo "load: $(cat /proc/loadavg)"

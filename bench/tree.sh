#!/usr/bin/env bash
# Makes the benchmarks' synthetic tree of projects once, and prints its path.
#
# usage: bench/tree.sh BUILD_DIR
# The shape comes from PROJECTS, FILES, LINKS, DEPTH and SOURCES (see tree_gen.cpp). The
# tree is kept under $TMPDIR, named after its shape, for later runs; TREE names another place.
set -euo pipefail

build=${1:?usage: bench/tree.sh BUILD_DIR}
projects=${PROJECTS:-200}
files=${FILES:-1500}
links=${LINKS:-0.3}
depth=${DEPTH:-3}
sources=${SOURCES:-200}
tree=${TREE:-${TMPDIR:-/tmp}/tidbin-bench-p$projects-f$files-l$links-d$depth-s$sources}

if [[ ! -e $tree/.complete ]]; then
    generator=$build/bench/tidbin-tree-gen
    [[ -x $generator ]] || cmake --build "$build" --target tidbin-tree-gen >&2
    echo "Generating $tree ..." >&2
    rm -rf "$tree"
    "$generator" --projects "$projects" --files "$files" --links "$links" \
        --depth "$depth" --sources "$sources" "$tree"
    touch "$tree/.complete"
fi
echo "$tree"

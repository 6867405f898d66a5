#!/usr/bin/env bash
# No program or library of ours looks for libraries in the folder it is run from: every
# RPATH and RUNPATH entry of every ELF file built, and of every one installed, is an
# absolute path or starts at $ORIGIN. (The loader reads an empty entry as the current
# folder, so a cloned repository holding a libgit2.so.1.5 would run its code.)
#   runpath-test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/tidbin-runpath-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

checked=0 bad=0
check() {
    local file=$1 entries entry
    # "Library runpath: [a:b]": the bracketed list, whatever its kind.
    entries=$(readelf -d "$file" 2>/dev/null | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\2/p')
    checked=$((checked + 1))
    [ -n "$entries" ] || return 0
    while IFS= read -r list; do
        # A trailing ":" is an empty entry too: read every field, the last included.
        local rest=$list:
        while [ -n "$rest" ]; do
            entry=${rest%%:*}
            rest=${rest#*:}
            case $entry in
            /* | '$ORIGIN' | '$ORIGIN/'*) ;;
            *) echo "FAIL: $file has the search path [$list] (entry '${entry}')" >&2; bad=$((bad + 1)); return 0 ;;
            esac
        done
    done <<<"$entries"
}

while IFS= read -r -d '' file; do
    # ELF files only: the magic number, not the name, says so.
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    check "$file"
done < <(find "$build" "$prefix" -type f \( -perm -u+x -o -name '*.so*' \) -print0)

[ "$checked" -gt 0 ] || { echo "FAIL: no ELF file found under $build" >&2; exit 1; }
[ "$bad" = 0 ] || exit 1
echo "$checked ELF files, none searching the current folder"

#!/usr/bin/env bash
# Builds the .deb from the build (CPack, into a folder of its own) and checks it as Debian
# would: lintian reports no error and no warning (overrides would hide them, so there are
# none), and the manual pages it installs name every option the programs' --help gives.
#   package-test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/tidbin-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$work/cpack.log")"
deb=$(find "$work" -maxdepth 1 -name 'tidbin_*.deb')
[ -n "$deb" ] || fail "no .deb in $work: $(cat "$work/cpack.log")"

# lintian as root says so on standard error; its findings are on standard output.
lintian --fail-on error,warning --no-override "$deb" >"$work/lintian.log" 2>"$work/lintian.err" ||
    fail "lintian: $(cat "$work/lintian.log" "$work/lintian.err")"
if grep -E '^[EW]: ' "$work/lintian.log"; then fail "lintian reports the lines above"; fi

# Each program's options, as its --help names them, are in its manual page.
dpkg-deb -x "$deb" "$work/root"
for program in tidbin tidbin-cli; do
    page=$work/root/usr/share/man/man1/$program.1.gz
    [ -f "$page" ] || fail "no manual page for $program"
    manual=$(zcat "$page" | sed 's/\\-/-/g')
    help=$("$work/root/usr/bin/$program" --help)
    for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
        grep -qF -- "$option" <<<"$manual" || fail "$program.1 does not name $option"
    done
    man -l "$page" >/dev/null 2>"$work/man.err" || fail "man $program: $(cat "$work/man.err")"
done
# The changelog's newest entry is this version's.
changelog=$work/root/usr/share/doc/tidbin/changelog.gz
[ -f "$changelog" ] || fail "no changelog"
version=$(dpkg-deb -f "$deb" Version)
newest=$(zcat "$changelog" | head -n 1 | sed -n 's/^tidbin (\([^)]*\)).*/\1/p')
[ "$newest" = "$version" ] ||
    fail "the changelog's newest entry is $newest, the package $version: add an entry to data/changelog"
echo "$(basename "$deb") is lintian-clean"

#!/bin/sh
# Runs a test program as a user whom file permissions bind, for the tests that need one:
# as root (CI runs as root) it runs a copy as nobody, with a clean environment apart from
# the sanitizers' options, in a folder nobody can use; as anyone else it runs as it is.
# Fails when a test skipped or none ran, so these tests never pass by not running.
#
# usage: unprivileged.sh PROGRAM [ARGUMENT...]
set -eu
program=$1
shift

if [ "$(id -u)" = 0 ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cp "$program" "$work/"
    chmod 755 "$work"
    cd "$work"
    set -- setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env \
        env ASAN_OPTIONS="${ASAN_OPTIONS:-}" LSAN_OPTIONS="${LSAN_OPTIONS:-}" \
        UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
        TSAN_OPTIONS="${TSAN_OPTIONS:-}" TMPDIR=/tmp "$work/$(basename "$program")" "$@"
else
    set -- "$program" "$@"
fi

status=0
output=$("$@" 2>&1) || status=$?
printf '%s\n' "$output"
[ "$status" = 0 ] || exit "$status"
if printf '%s\n' "$output" | grep -q '^\[  SKIPPED \]'; then
    echo "unprivileged.sh: a test skipped" >&2
    exit 1
fi
if ! printf '%s\n' "$output" | grep -Eq '^\[  PASSED  \] [1-9][0-9]* test'; then
    echo "unprivileged.sh: no test ran" >&2
    exit 1
fi

#!/bin/sh
# Runs PROGRAM and passes when LeakSanitizer reported a leak allocated in each FUNCTION while
# the suppressions in force (LSAN_OPTIONS) hid at least one other: they must not hide leaks
# of our own.
#
# usage: expect-leaks.sh PROGRAM FUNCTION...
set -u
program=$1
shift
output=$("$program" 2>&1)
status=$?
printf '%s\n' "$output"
if [ "$status" = 0 ]; then
    echo "expect-leaks.sh: $program exited 0, its leaks unreported" >&2
    exit 1
fi
printf '%s\n' "$output" | grep -q 'ERROR: LeakSanitizer: detected memory leaks' || {
    echo "expect-leaks.sh: no leak report (exit status $status)" >&2
    exit 1
}
printf '%s\n' "$output" | grep -q '^Suppressions used:' || {
    echo "expect-leaks.sh: no suppression was used: are LSAN_OPTIONS' suppressions in force?" >&2
    exit 1
}
failed=0
for function in "$@"; do
    # A frame reads "#2 0x… in leakFromTimer ../LeakCheck.cpp:34" (with arguments when Qt's).
    if ! printf '%s\n' "$output" | grep -Eq "^ +#[0-9]+ 0x[0-9a-f]+ in ([^ ]*::)?$function[ (]"; then
        echo "expect-leaks.sh: the leak from $function was not reported" >&2
        failed=1
    fi
done
exit "$failed"

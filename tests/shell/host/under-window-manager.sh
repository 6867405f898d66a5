#!/usr/bin/env bash
# Runs a test program on a private X server under a real window manager (openbox), which
# decides on window sizes and positions the way a desktop does: what an offscreen run
# takes on trust, such as a window growing when its content does, is then checked.
#   under-window-manager.sh PROGRAM [ARGS...]
source "$(dirname "$0")/../../e2e/lib.sh"
e2e_begin "$1" "$(mktemp -d "${TMPDIR:-/tmp}/tidbin-wm-XXXXXX")"
shift
CLEANUP+=("$ARTIFACTS")
cleanup() {
    [ -n "${WM_PID:-}" ] && kill "$WM_PID" 2>/dev/null
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
    rm -rf "${CLEANUP[@]}"
}
trap cleanup EXIT
start_x 1280x800x24
start_wm
QT_QPA_PLATFORM=xcb "$TIDBIN" "$@"

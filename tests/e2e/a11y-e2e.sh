#!/usr/bin/env bash
# A screen reader reaches the panel opened from the tray: with the accessibility bus running,
# the popup is in the application's AT-SPI tree with every control named (a11y-tree.py), and
# the panel keeps its place and size as a popup does. Run inside dbus-run-session.
#   a11y-e2e.sh TIDBIN ARTIFACTS
source "$(dirname "$0")/lib.sh"
e2e_begin "$@"
cleanup() {
    stop_app
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    [ -n "${TRAYER_PID:-}" ] && kill "$TRAYER_PID" 2>/dev/null
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
    rm -rf "${CLEANUP[@]}"
}
trap cleanup EXIT
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "run this inside dbus-run-session"

start_x 1280x800x24
start_tray 24
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
PIDS+=($!)
a11y_bus() { dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress | grep -q unix; }
wait_for a11y_bus || fail "no accessibility bus"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1

fresh_home
for name in shop blog; do
    mkdir -p "$HOME/code/$name/node_modules/pkg"
    head -c 20000 /dev/zero >"$HOME/code/$name/node_modules/pkg/index.js"
done
mkdir -p "$XDG_CONFIG_HOME/dev.tidbin.Tidbin"
printf '[General]\nhasSeenWelcome=true\nfolders=%s\n' "$HOME/code" >"$XDG_CONFIG_HOME/dev.tidbin.Tidbin/Tidbin.conf"
start_app
tray_icon() { xwininfo -root -tree | awk '/"Tidbin": \("tidbin" "Tidbin"\)  22x22/ {print $1; exit}' | grep .; }
wait_for tray_icon || fail "no tray icon"
read -r IX IY IW IH < <(geometry_of "$(tray_icon)")
xdotool mousemove $((IX + IW / 2)) $((IY + IH / 2)) click 1
wait_for popup_open || fail "left click opened no popup"
POPUP=$(popup_open)
is_override_redirect "$POPUP" || fail "the popup is placed by the window manager"
shot a11y-popup
/usr/bin/python3 "$(dirname "$0")/a11y-tree.py" $((20 * ${TIDBIN_E2E_SLOWNESS:-1})) "$ARTIFACTS/tree.txt" shop blog \
    || fail "the panel is not reachable by a screen reader (tree in $ARTIFACTS/tree.txt)"
xdotool key Escape
wait_for popup_closed || fail "Escape did not close the popup"
echo "PASS"

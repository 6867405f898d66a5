#!/usr/bin/env bash
# End to end over StatusNotifierItem: a private D-Bus session with Debian's standalone
# watcher and tray (status-notifier-watcher, gtk-sni-tray-standalone). The icon reports no
# geometry there, so the popup anchors on the pointer. Run inside dbus-run-session.
#   sni-e2e.sh TIDBIN ARTIFACTS
source "$(dirname "$0")/lib.sh"
e2e_begin "$@"
cleanup() {
    stop_app
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
    rm -rf "${CLEANUP[@]}"
}
trap cleanup EXIT
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "run this inside dbus-run-session"

start_x 1280x800x24
start_sni_watcher
gtk-sni-tray-standalone --top --size 30 >/dev/null 2>&1 &
PIDS+=($!)
TIMEOUT=20 wait_for sh -c 'xwininfo -root -tree | grep -q "\"gtk-sni-tray-standalone\": (.*)  1280x30"' \
    || fail "the tray bar did not start"

fresh_home
mkdir -p "$XDG_CONFIG_HOME/dev.tidbin.Tidbin"
printf '[General]\nhasSeenWelcome=true\n' >"$XDG_CONFIG_HOME/dev.tidbin.Tidbin/Tidbin.conf"
start_app
wait_for registered || fail "the icon was not registered with the watcher"

wait_for icon_x || fail "the tray drew no icon"
X=$(( $(icon_x) + 8 )); Y=15
shot sni-bar
xdotool mousemove "$X" "$Y" click 1
wait_for popup_open || fail "a click on the icon opened no popup"
read -r PX PY PW PH < <(geometry_of "$(popup_open)")
# Nothing is reserved without a window manager: the popup hangs from the top edge just
# under the pointer, centred on it as far as the screen allows.
[ "$PY" -eq $((Y + 1)) ] || fail "popup top $PY, expected $((Y + 1)) (under the pointer)"
expected_x=$((X - PW / 2)); [ $expected_x -lt 0 ] && expected_x=0
[ "$PX" -eq "$expected_x" ] || fail "popup left $PX, expected $expected_x (centred on the pointer)"
drawn() { import -window root -crop 1x1+$((PX + PW / 2))+$((PY + PH / 2)) -depth 8 txt:- 2>/dev/null | awk -F'[,:() ]+' 'NR == 2 {exit !($4 + $5 + $6 > 0)}'; }
wait_for drawn || fail "the popup was never drawn"
shot sni-popup
xdotool key Escape
wait_for popup_closed || fail "Escape did not close the popup"
echo "PASS"

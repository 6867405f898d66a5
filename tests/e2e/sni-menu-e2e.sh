#!/usr/bin/env bash
# The tray menu over StatusNotifierItem: a host reads the item's menu once, when the item
# registers, so the menu must be there by then. A probe host (tidbin-sni-menu-probe) asks for
# it at that moment, with the host started before the app, after it, and before an app slowed
# down by busy cores; then a real tray (gtk-sni-tray-standalone) shows it on a right click.
# Run inside dbus-run-session.
#   sni-menu-e2e.sh TIDBIN PROBE ARTIFACTS
probe=$(realpath "$2")
source "$(dirname "$0")/lib.sh"
e2e_begin "$1" "$3"
LOAD=()
cleanup() {
    stop_app
    for pid in "${LOAD[@]}" "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
    rm -rf "${CLEANUP[@]}"
}
trap cleanup EXIT
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "run this inside dbus-run-session"

start_x 1280x800x24
start_sni_watcher
fresh_home
mkdir -p "$XDG_CONFIG_HOME/dev.tidbin.Tidbin"
printf '[General]\nhasSeenWelcome=true\n' >"$XDG_CONFIG_HOME/dev.tidbin.Tidbin/Tidbin.conf"
unregistered() { ! registered; }

# Every item of the tray menu, as the desktop would draw it.
check_menu() {
    local out=$1 item
    for item in "Open Tidbin" "Add Folder…" "Welcome Guide…" "Settings…" "Quit Tidbin"; do
        grep -qxF "$item" "$out" || fail "$2: the menu the host read lacks \"$item\": $(tr '\n' '|' <"$out")"
    done
    note "$2: $(tr '\n' '|' <"$out")"
}

# The host first: it reads the menu the moment the item registers.
host_first() {
    local name=$1 out=$ARTIFACTS/$1.txt
    "$probe" 60 >"$out" 2>&1 &
    local pid=$!
    wait_for grep -q watching "$out" || fail "$name: the probe host did not start"
    start_app
    wait "$pid" || fail "$name: the host could not read the menu: $(tr '\n' '|' <"$out")"
    check_menu "$out" "$name"
    stop_app
    wait_for unregistered || fail "$name: the item stayed registered after the app ended"
}
host_first host-first

# The app first: a host that starts later reads the items already registered. (Qt puts its
# icon on the bus only where some host is registered when it starts: one holds meanwhile.)
"$probe" hold >"$ARTIFACTS/holder.txt" 2>&1 &
holder=$!
wait_for grep -q holding "$ARTIFACTS/holder.txt" || fail "the holding host did not start"
start_app
wait_for registered || fail "the icon was not registered with the watcher"
"$probe" 20 >"$ARTIFACTS/app-first.txt" 2>&1 || fail "app first: the host could not read the menu: $(tr '\n' '|' <"$ARTIFACTS/app-first.txt")"
check_menu "$ARTIFACTS/app-first.txt" app-first
stop_app
kill "$holder"
wait_for unregistered || fail "the item stayed registered after the app ended"

# A slow start: every core busy while the app starts.
for _ in $(seq $(( $(nproc) * 2 ))); do
    sh -c 'while :; do :; done' &
    LOAD+=($!)
done
host_first under-load
for pid in "${LOAD[@]}"; do kill "$pid" 2>/dev/null; done
LOAD=()

# A real tray: a right click on the icon shows the menu.
gtk-sni-tray-standalone --top --size 30 >/dev/null 2>&1 &
PIDS+=($!)
TIMEOUT=20 wait_for sh -c 'xwininfo -root -tree | grep -q "\"gtk-sni-tray-standalone\": (.*)  1280x30"' \
    || fail "the tray bar did not start"
start_app
wait_for registered || fail "the icon was not registered with the watcher"
wait_for icon_x || fail "the tray drew no icon"
X=$(( $(icon_x) + 8 )); Y=15
# The tray's menu is a window of its own below the bar, tall enough for five items.
menu_shown() {
    xwininfo -root -tree | awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) {
        split($i, g, /[x+]/); if (g[2] >= 100 && g[2] < 800 && g[1] >= 80 && g[1] < 1280) found = 1 } }
        END { exit !found }'
}
not menu_shown || fail "a menu-sized window is up before the right click"
xdotool mousemove "$X" "$Y" click 3
wait_for menu_shown || { shot sni-menu-missing; fail "a right click on the icon showed no menu"; }
shot sni-menu
xdotool key Escape
echo "PASS"

#!/usr/bin/env bash
# End to end on Wayland: a headless weston (pixman renderer, screenshots allowed by --debug)
# with a StatusNotifierItem watcher in a private D-Bus session. No tray host here runs on
# Wayland (gtk-sni-tray-standalone needs X11), so the test registers the watcher itself as
# the host and clicks the icon the way a host does, with Activate over D-Bus. The panel is
# an ordinary window there, placed by the compositor; without a global position nothing
# about its place is checked, only that activating the tray item shows it. Run inside
# dbus-run-session.
#   wayland-e2e.sh TIDBIN ARTIFACTS
source "$(dirname "$0")/lib.sh"
e2e_begin "$@"
cleanup() {
    stop_app
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    rm -rf "${CLEANUP[@]}"
}
trap cleanup EXIT
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "run this inside dbus-run-session"
unset DISPLAY

fresh_home
mkdir -p "$XDG_CONFIG_HOME/dev.tidbin.Tidbin"
printf '[General]\nhasSeenWelcome=true\n' >"$XDG_CONFIG_HOME/dev.tidbin.Tidbin/Tidbin.conf"
export WAYLAND_DISPLAY=tidbin-e2e QT_QPA_PLATFORM=wayland GDK_BACKEND=wayland
weston --debug --use-pixman --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" \
    --width=1280 --height=800 >"$ARTIFACTS/weston.log" 2>&1 &
PIDS+=($!)
wait_for test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" || fail "weston did not start"
status-notifier-watcher >/dev/null 2>&1 &
PIDS+=($!)
watcher_property() { dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher \
    /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get \
    string:org.kde.StatusNotifierWatcher "string:$1"; }
host_registered() { watcher_property IsStatusNotifierHostRegistered | grep -q true; }
register_host() { dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher \
    /StatusNotifierWatcher org.kde.StatusNotifierWatcher.RegisterStatusNotifierHost \
    string:org.kde.StatusNotifierWatcher; }
wait_for register_host || fail "no StatusNotifierWatcher on the bus"
wait_for host_registered || fail "the watcher has no host"

# The compositor's screen, as a file name; screenshots land in the working folder.
cd "$ARTIFACTS"
screenshot() { # $1: name
    rm -f wayland-screenshot-*.png
    timeout 10 weston-screenshooter >/dev/null 2>&1 || return 1
    mv wayland-screenshot-*.png "$1.png"
}

# Qt 6.4's Wayland text input dereferences a missing input device on a compositor without
# a seat (headless weston), crashing the first Text that asks for the input direction.
# Real desktops have a seat; here the input method is left out.
export QT_IM_MODULE=none
start_app
item() { watcher_property RegisteredStatusNotifierItems | grep -o 'string "[^"]*"' | head -1 | cut -d'"' -f2 | grep .; }
wait_for item || fail "the app registered no tray item"
ITEM=$(item)
SERVICE=${ITEM%%/*}; OBJECT=/${ITEM#*/}; [ "$SERVICE" = "$ITEM" ] && OBJECT=/StatusNotifierItem
wait_for screenshot before || fail "no screenshot of the compositor"

dbus-send --session --print-reply --dest="$SERVICE" "$OBJECT" \
    org.kde.StatusNotifierItem.Activate int32:640 int32:15 >/dev/null || fail "Activate failed"
changed() { screenshot after && ! cmp -s before.png after.png; }
wait_for changed || fail "activating the tray item showed nothing"
cp after.png panel.png

"$TIDBIN" >>"$ARTIFACTS/tidbin.log" 2>&1 || fail "the second start exited with $?"
kill -0 "$APP_PID" || fail "the first copy is gone"
echo "PASS"

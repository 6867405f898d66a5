#!/usr/bin/env bash
# End to end under a window manager (openbox) with an XEmbed tray, at the scale given: the
# first launch as a user meets it (Welcome, Choose Folder…, the folder dialog, the panel
# that must stay open), every window with its title bar on the screen and inside the
# available area, the popup clear of the tray, and, without a tray, a window that quits
# when closed. Screenshots go to ARTIFACTS.
#   windows-e2e.sh TIDBIN ARTIFACTS SCALE
source "$(dirname "$0")/lib.sh"
e2e_begin "$1" "$2"
SCALE=${3:-1}
export QT_SCALE_FACTOR=$SCALE
cleanup() {
    stop_app
    [ -n "${TRAYER_PID:-}" ] && kill "$TRAYER_PID" 2>/dev/null
    [ -n "${WM_PID:-}" ] && kill "$WM_PID" 2>/dev/null
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
    rm -rf "${CLEANUP[@]}"
}
trap cleanup EXIT

SCREEN_W=1280 SCREEN_H=800
start_x ${SCREEN_W}x${SCREEN_H}x24
start_wm
start_tray 28

# The popup is 380 logical pixels wide.
popup_open() { viewable_window Tidbin $((380 * SCALE)); }
popup_closed() { ! popup_open; }

fresh_home
mkdir -p "$HOME/code/shop/node_modules/pkg" "$HOME/code/blog/node_modules/pkg"
head -c 200000 /dev/urandom >"$HOME/code/shop/node_modules/pkg/blob"
head -c 50000 /dev/urandom >"$HOME/code/blog/node_modules/pkg/blob"

# Fails unless window $1 lies inside the screen below the tray, its title bar included
# (the client area starts at least a title bar's height below the top of the screen).
on_screen() {
    local x y w h
    read -r x y w h < <(geometry_of "$1")
    [ "$x" -ge 0 ] && [ "$y" -ge 20 ] && [ $((x + w)) -le $SCREEN_W ] && [ $((y + h)) -le $SCREEN_H ] \
        || fail "$2 at ${w}x${h}+${x}+${y} is not inside the ${SCREEN_W}x${SCREEN_H} screen below the tray"
}

start_app
wait_for viewable_window "Welcome to Tidbin" || fail "Welcome did not open on first launch"
WELCOME=$(viewable_window "Welcome to Tidbin")
sleep 0.5
on_screen "$WELCOME" Welcome
shot "welcome-x$SCALE"

# --- Choose Folder… (Return), the dialog, the panel: it stays open by itself ---------------
xdotool windowactivate --sync "$WELCOME" key Return
dialog() { xdotool search --name "Choose the folders where you keep your projects" | head -1 | grep .; }
wait_for dialog || fail "Choose Folder… opened no dialog"
DIALOG=$(dialog)
xdotool windowactivate --sync "$DIALOG"
xdotool type --delay 20 "$HOME/code"
xdotool key Return
sleep 0.5
xdotool key Return
wait_for popup_open || fail "the panel did not open after choosing a folder"
grep -q "code" "$XDG_CONFIG_HOME/dev.tidbin.Tidbin/Tidbin.conf" || fail "the folder was not stored"
sleep 2
popup_open >/dev/null || fail "the panel opened after choosing a folder closed by itself"
POPUP=$(popup_open)
read -r PX PY PW PH < <(geometry_of "$POPUP")
tray_icon() { xwininfo -root -tree | grep '"Tidbin": ("tidbin" "Tidbin")' | grep -v " $((380 * SCALE))x" | awk '{print $1; exit}' | grep .; }
ICON=$(tray_icon) || fail "no tray icon"
read -r IX IY IW IH < <(geometry_of "$ICON")
[ "$PY" -ge $((IY + IH)) ] || fail "the popup at y $PY covers the tray icon (bottom $((IY + IH)))"
[ $((PY + PH)) -le $SCREEN_H ] || fail "the popup (${PW}x${PH}+${PX}+${PY}) runs off the screen"
shot "panel-x$SCALE"
xdotool key Escape
wait_for popup_closed || fail "Escape left the panel open"

# --- Settings from the menu: inside the screen, as tall as its content or the screen -------
menu_open() { app_windows | awk -F'\t' '$2 == "Tidbin" {print $1}' | while read -r id; do is_viewable "$id" && is_override_redirect "$id" && echo "$id"; done | grep .; }
# Open Tidbin, Add Folder…, Welcome Guide…, Check for Updates…, (a build without the release
# key: one disabled line), Settings…: Up twice from the top. Keys that arrive while the menu
# is still taking the keyboard are lost (the app is rebuilding the closed panel meanwhile,
# slowly in a sanitizer build): a person would press them again, and so does this.
for attempt in 1 2 3; do
    for click in 1 2 3; do
        xdotool mousemove $((IX + IW / 2)) $((IY + IH / 2)) click 3
        TIMEOUT=4 wait_for menu_open && break
    done
    xdotool key Up Up Return
    TIMEOUT=4 wait_for viewable_window "Tidbin Settings" && break
    menu_open >/dev/null && xdotool key Escape
done
viewable_window "Tidbin Settings" >/dev/null || fail "the menu opened no Settings"
SETTINGS=$(viewable_window "Tidbin Settings")
sleep 0.5
on_screen "$SETTINGS" Settings
shot "settings-x$SCALE"
xdotool windowactivate --sync "$SETTINGS" key ctrl+w
wait_for not is_viewable "$SETTINGS" || fail "Ctrl+W left Settings open"
stop_app

# --- No tray: the panel is the window; closing it quits ------------------------------------
kill "$TRAYER_PID"; wait "$TRAYER_PID" 2>/dev/null || true; TRAYER_PID=
wait_for sh -c '! xwininfo -root -tree | grep -q "\"panel\": (\"panel\" \"trayer\")"'
start_app
wait_for viewable_window Tidbin || fail "without a tray the panel did not open"
PANEL=$(viewable_window Tidbin)
sleep 0.5
on_screen "$PANEL" "the panel window"
xprop -id "$PANEL" WM_NORMAL_HINTS | grep -q "program specified minimum size" || fail "the panel window is resizable"
shot "no-tray-x$SCALE"
# The window manager's close (openbox: Alt+F4), as the title bar's button does.
xdotool windowactivate --sync "$PANEL" key alt+F4
wait_for not kill -0 "$APP_PID" || fail "closing the window left the app running without a tray"
APP_PID=
echo "PASS"

#!/usr/bin/env bash
# End to end on a real X server (Xvfb) with a real XEmbed tray (trayer): the tray icon, the
# popup and its closing, the menu, Settings, Welcome on first launch only, a second start,
# and the panel in an ordinary window when there is no tray. Screenshots go to ARTIFACTS.
#   tray-e2e.sh TIDBIN ARTIFACTS
source "$(dirname "$0")/lib.sh"
e2e_begin "$@"
cleanup() {
    stop_app
    [ -n "${TRAYER_PID:-}" ] && kill "$TRAYER_PID" 2>/dev/null
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
    rm -rf "${CLEANUP[@]}"
}
trap cleanup EXIT

start_x 1280x800x24
start_tray 24

fresh_home
# --- First launch: the icon appears, Welcome shows and the flag is stored -----------------
started=$(date +%s.%N)
start_app
tray_icon() { xwininfo -root -tree | awk '/"Tidbin": \("tidbin" "Tidbin"\)  22x22/ {print $1; exit}' | grep .; }
wait_for tray_icon || fail "no tray icon"
ICON=$(tray_icon)
wait_for is_viewable "$ICON" || fail "tray icon not shown"
note "tray icon after $(echo "$(date +%s.%N) - $started" | bc) s"
read -r IX IY IW IH < <(geometry_of "$ICON")
CX=$((IX + IW / 2)); CY=$((IY + IH / 2))

wait_for viewable_window "Welcome to Tidbin" || fail "Welcome did not open on first launch"
WELCOME=$(viewable_window "Welcome to Tidbin")
read -r _ _ WW WH < <(geometry_of "$WELCOME")
[ "$WW x $WH" = "600 x 600" ] || fail "Welcome is $WW x $WH"
grep -q '^hasSeenWelcome=true' "$XDG_CONFIG_HOME/dev.tidbin.Tidbin/Tidbin.conf" \
    || fail "hasSeenWelcome not stored"
shot welcome
xdotool windowfocus --sync "$WELCOME" key ctrl+w
wait_for not is_viewable "$WELCOME" || fail "Ctrl+W left Welcome open"

# --- Left click: the popup, flush under the icon; Escape closes it ------------------------
xdotool mousemove "$CX" "$CY" click 1
wait_for popup_open || fail "left click opened no popup"
POPUP=$(popup_open)
is_override_redirect "$POPUP" || fail "the popup is an ordinary window"
read -r PX PY PW PH < <(geometry_of "$POPUP")
[ "$PY" -eq $((IY + IH)) ] || fail "popup top $PY is not flush under the icon (bottom $((IY + IH)))"
expected_x=$((CX - PW / 2)); [ $expected_x -gt $((1280 - PW)) ] && expected_x=$((1280 - PW))
[ "$PX" -eq "$expected_x" ] || fail "popup left $PX, expected $expected_x"
shot popup
xdotool key Escape
wait_for popup_closed || fail "Escape did not close the popup"

# --- A press outside closes it; the same click does not reopen it -------------------------
xdotool mousemove "$CX" "$CY" click 1
wait_for popup_open || fail "popup did not reopen"
xdotool mousemove 200 600 click 1
wait_for popup_closed || fail "a click outside did not close the popup"
# A click on the icon right after such a close counts as the same click; a later one opens.
sleep 0.4
xdotool mousemove "$CX" "$CY" click 1
wait_for popup_open || fail "popup did not reopen after an outside close"
# A click on the icon while open closes it (and is not taken as a reopen).
xdotool mousemove "$CX" "$CY" click 1
wait_for popup_closed || fail "a second click on the icon did not close the popup"

# --- Right click: the menu; "Settings…" twice opens one window ----------------------------
menu_open() { app_windows | awk -F'\t' '$2 == "Tidbin" && $3 !~ /^(380|22|1)x/ {print $1}' | while read -r id; do is_viewable "$id" && echo "$id"; done | grep .; }
# A right click on the icon until the menu shows (a click that lands while the popup is
# still taking or giving up the mouse grab can be lost; a person would click again).
right_click_menu() {
    local attempt
    for attempt in 1 2 3; do
        xdotool mousemove "$CX" "$CY" click 3
        TIMEOUT=4 wait_for menu_open && return 0
    done
    return 1
}
open_menu_item() { # the keys that reach the item from the menu's top
    right_click_menu || fail "right click showed no menu"
    xdotool key "$@"
    xdotool key Return
}
sleep 0.4 # past the reopen guard of the close just before
xdotool mousemove "$CX" "$CY" click 1
wait_for popup_open || fail "popup did not open"
right_click_menu || fail "right click showed no menu"
wait_for popup_closed || fail "the right click left the popup open"
shot menu
xdotool key Escape
wait_for not menu_open || fail "Escape left the menu open"
# Items: Open Tidbin, Add Folder…, Welcome Guide…, Check for Updates… (and, in a build
# without the release key, a disabled line saying so), Settings…, Quit Tidbin: Settings is
# the one before the last (Up from the top wraps to the last).
for _ in 1 2; do
    open_menu_item Up Up
    wait_for viewable_window "Tidbin Settings" || fail "Settings… opened no window"
done
[ "$(count_viewable "Tidbin Settings")" -eq 1 ] || fail "Settings… twice opened two windows"
SETTINGS=$(viewable_window "Tidbin Settings")
read -r _ _ SW _ < <(geometry_of "$SETTINGS")
[ "$SW" -eq 480 ] || fail "Settings is $SW wide"
shot settings
xdotool windowfocus --sync "$SETTINGS" key ctrl+w
wait_for not is_viewable "$SETTINGS" || fail "Ctrl+W left Settings open"

# --- A second start exits 0 and opens the first one's popup -------------------------------
"$TIDBIN" >>"$ARTIFACTS/tidbin.log" 2>&1 || fail "the second start exited with $?"
wait_for popup_open || fail "the second start did not open the popup"
kill -0 "$APP_PID" || fail "the first copy is gone"
xdotool key Escape
wait_for popup_closed

# --- Quit from the menu; the next launch shows no Welcome ---------------------------------
open_menu_item Up
wait_for not kill -0 "$APP_PID" || fail "Quit did not end the app"
wait "$APP_PID" || fail "the app exited with $?"
APP_PID=
start_app
wait_for tray_icon || fail "no tray icon on the second launch"
ICON=$(tray_icon)
wait_for is_viewable "$ICON"
xdotool mousemove "$CX" "$CY" click 1
wait_for popup_open || fail "no popup on the second launch"
[ "$(count_viewable "Welcome to Tidbin")" -eq 0 ] || fail "Welcome showed on the second launch"
stop_app

# --- No tray: the panel in an ordinary window --------------
kill "$TRAYER_PID"; wait "$TRAYER_PID" 2>/dev/null || true; TRAYER_PID=
wait_for sh -c '! xwininfo -root -tree | grep -q "\"panel\": (\"panel\" \"trayer\")"'
start_app
wait_for viewable_window Tidbin 380 || fail "without a tray the panel did not open"
PANEL=$(viewable_window Tidbin 380)
is_override_redirect "$PANEL" && fail "without a tray the panel is not an ordinary window"
shot no-tray
# It is the main window now: Escape leaves it open, and a second start only raises it.
xdotool windowfocus --sync "$PANEL" key Escape
"$TIDBIN" >>"$ARTIFACTS/tidbin.log" 2>&1 || fail "the second start exited with $?"
is_viewable "$PANEL" || fail "the panel window closed"
stop_app
echo "PASS"

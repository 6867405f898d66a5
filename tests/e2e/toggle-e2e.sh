#!/usr/bin/env bash
# Left clicks on the tray icon toggle the popup while the machine is busy: under openbox and
# an XEmbed tray, with LOAD busy loops (six for each core) and the scan each opening starts
# running, the app is started, its icon clicked, and clicked again half a second after the
# popup opened, ROUNDS times (5). Each round is a first opening as after installing: the
# panel is built, its caches are empty and every folder is measured. The second click must
# close the popup within 3 s (a person clicks again, or gives up, before that) and the popup
# must stay closed. Run inside dbus-run-session.
#   toggle-e2e.sh TIDBIN ARTIFACTS
source "$(dirname "$0")/lib.sh"
e2e_begin "$@"
cleanup() {
    stop_app
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    [ -n "${TRAYER_PID:-}" ] && kill "$TRAYER_PID" 2>/dev/null
    [ -n "${WM_PID:-}" ] && kill "$WM_PID" 2>/dev/null
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
    rm -rf "${CLEANUP[@]}"
}
trap cleanup EXIT
ROUNDS=${ROUNDS:-5}

start_x 1280x800x24
start_wm
start_tray 24
fresh_home
mkdir -p "$XDG_CONFIG_HOME/dev.tidbin.Tidbin"
printf '[General]\nhasSeenWelcome=true\nfolders=%s\n' "$HOME/code" \
    >"$XDG_CONFIG_HOME/dev.tidbin.Tidbin/Tidbin.conf"
# Projects enough that a scan outlasts the half second between the clicks.
for p in $(seq 40); do
    mkdir -p "$HOME/code/p$p/node_modules/a/b" "$HOME/code/p$p/node_modules/c"
    (cd "$HOME/code/p$p/node_modules" && touch $(seq -f "a/f%g" 400) $(seq -f "a/b/f%g" 400) $(seq -f "c/f%g" 400))
done
for _ in $(seq "${LOAD:-$((6 * $(nproc)))}"); do
    sh -c 'while :; do :; done' &
    PIDS+=($!)
done

closes_within() { # $1 ms, counted from $clicked
    until popup_closed; do
        [ $((($(date +%s%N) - clicked) / 1000000)) -lt "$1" ] || return 1
        sleep 0.05
    done
    closed=$(date +%s%N)
}
stays_closed() { # closed now and for the next second
    local n
    for n in $(seq 10); do popup_closed || return 1; sleep 0.1; done
}
tray_icon() { app_windows | awk -F'\t' '$2 == "Tidbin" && $3 ~ /^22x22/ {print $1; exit}' | grep .; }
failures=0
for round in $(seq "$ROUNDS"); do
    # A first opening as after installing: no saved sizes (every folder is measured while
    # the popup is open) and no caches (Qt's compiled QML, the graphics driver's shaders).
    rm -rf "$XDG_DATA_HOME/dev.tidbin.Tidbin/projects.json" "$XDG_CACHE_HOME"
    start_app
    TIMEOUT=20 wait_for tray_icon || fail "round $round: no tray icon"
    ICON=$(tray_icon)
    TIMEOUT=20 wait_for is_viewable "$ICON" || fail "round $round: tray icon not shown"
    read -r IX IY IW IH < <(geometry_of "$ICON")
    CX=$((IX + IW / 2)); CY=$((IY + IH / 2))
    xdotool mousemove "$CX" "$CY" click 1
    TIMEOUT=20 wait_for popup_open || fail "round $round: the first click opened no popup"
    sleep 0.5
    clicked=$(date +%s%N)
    xdotool mousemove "$CX" "$CY" click 1
    if closes_within $((3000 * ${TIDBIN_E2E_SLOWNESS:-1})) && stays_closed; then
        note "round $round: toggled, closed $(((closed - clicked) / 1000000)) ms after the click"
    else
        failures=$((failures + 1))
        note "round $round: the second click left the popup open"
        shot "left-open-$round"
    fi
    stop_app
done
[ "$failures" -eq 0 ] || fail "$failures of $ROUNDS second clicks left the popup open"
echo "PASS"

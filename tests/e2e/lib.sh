# Helpers for the end-to-end tests: a private X server, home and D-Bus session, polling
# instead of sleeping, and window lookups with xwininfo and xdotool.
# Sourced by the scenarios, which then call e2e_begin with their arguments (the program and
# the folder for screenshots and the app's log).

set -euo pipefail

# Sets TIDBIN and ARTIFACTS, starts an empty app log and empty lists of what to clean up.
e2e_begin() {
    TIDBIN=$(realpath "$1")
    ARTIFACTS=$2
    mkdir -p "$ARTIFACTS"
    : >"$ARTIFACTS/tidbin.log"
    CLEANUP=()
    PIDS=()
}
not() { ! "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*"; }

# Polls `$@` every 50 ms until it succeeds or TIMEOUT seconds (default 10) pass, times
# TIDBIN_E2E_SLOWNESS for a program built with sanitizers.
wait_for() {
    local deadline=$((SECONDS + ${TIMEOUT:-10} * ${TIDBIN_E2E_SLOWNESS:-1}))
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.05
    done
}

# A private X server; DISPLAY names it afterwards. The server picks its own free display and
# reports it (-displayfd), so tests started side by side never share or lose one. It never
# resets when its last client leaves (-noreset): a reset after the probe below could leave it
# without its listening socket, and the window manager started next without a display.
start_x() {
    local size=${1:-1280x800x24} number
    XVFB_DISPLAY_FILE=$(mktemp "${TMPDIR:-/tmp}/tidbin-e2e-display-XXXXXX")
    CLEANUP+=("$XVFB_DISPLAY_FILE")
    Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp -noreset 3>"$XVFB_DISPLAY_FILE" >/dev/null 2>&1 &
    XVFB_PID=$!
    TIMEOUT=10 wait_for grep -q '[0-9]' "$XVFB_DISPLAY_FILE" || fail "no X server could be started"
    number=$(tr -dc 0-9 <"$XVFB_DISPLAY_FILE")
    export DISPLAY=":$number"
    TIMEOUT=10 wait_for xwininfo -root || fail "the X server on $DISPLAY does not answer"
}

# A window manager (openbox) on that server, ready to activate windows; WM_PID names it. Its
# output goes to ARTIFACTS/openbox.log. Its first start on a new machine can take long
# (fontconfig builds its caches), the more so beside other tests: it is given a minute.
start_wm() {
    openbox >"${ARTIFACTS:-/tmp}/openbox.log" 2>&1 &
    WM_PID=$!
    wm_ready() { xprop -root _NET_SUPPORTED | grep -q _NET_ACTIVE_WINDOW || ! kill -0 "$WM_PID"; }
    TIMEOUT=60 wait_for wm_ready && xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_ACTIVE_WINDOW &&
        return 0
    kill -0 "$WM_PID" 2>/dev/null && note "openbox runs but has not set up $DISPLAY" \
        || note "openbox ended: $(tail -3 "${ARTIFACTS:-/tmp}/openbox.log" | tr '\n' ' ')"
    xprop -root >/dev/null || note "the X server on $DISPLAY does not answer"
    fail "openbox did not start"
}

# An XEmbed tray (trayer) along the top of the screen, at its right, $1 pixels high (24);
# TRAYER_PID names it. A trayer that misses the start of the screen is given a second try.
start_tray() {
    local attempt
    for attempt in 1 2; do
        trayer --edge top --align right --widthtype request --height "${1:-24}" --SetDockType true \
            --transparent false >/dev/null 2>&1 &
        TRAYER_PID=$!
        TIMEOUT=15 wait_for sh -c 'xwininfo -root -tree | grep -q "\"panel\": (\"panel\" \"trayer\")"' && return 0
        kill "$TRAYER_PID" 2>/dev/null || true
    done
    fail "trayer did not start"
}

# A fresh home with its own XDG folders.
fresh_home() {
    TEST_HOME=$(mktemp -d "${TMPDIR:-/tmp}/tidbin-e2e-home-XXXXXX")
    export HOME=$TEST_HOME XDG_CONFIG_HOME=$TEST_HOME/.config XDG_DATA_HOME=$TEST_HOME/.local/share \
        XDG_CACHE_HOME=$TEST_HOME/.cache XDG_RUNTIME_DIR=$TEST_HOME/run
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    CLEANUP+=("$TEST_HOME")
}

start_app() {
    "$TIDBIN" >>"$ARTIFACTS/tidbin.log" 2>&1 &
    APP_PID=$!
}

stop_app() {
    if [ -n "${APP_PID:-}" ] && kill -0 "$APP_PID" 2>/dev/null; then
        kill "$APP_PID"; wait "$APP_PID" 2>/dev/null || true
    fi
    APP_PID=
}

# Lines of `xwininfo -root -tree` for the app's windows: id, name, WxH+X+Y (absolute).
# A window that goes away during the walk fails the whole query, so it is asked again.
app_windows() {
    local tree attempt
    for attempt in 1 2 3 4 5; do
        tree=$(xwininfo -root -tree 2>/dev/null) && break
        sleep 0.05
    done
    printf '%s\n' "$tree" | awk '/\("tidbin" "Tidbin"\)/ {
        id=$1; match($0, /"[^"]*"/); name=substr($0, RSTART+1, RLENGTH-2)
        geometry=$(NF-1); absolute=$NF
        split(geometry, g, "+"); print id "\t" name "\t" g[1] absolute }'
}

is_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }
is_override_redirect() { xwininfo -id "$1" -wm 2>/dev/null | grep -q "Override redirect" || xwininfo -id "$1" -all 2>/dev/null | grep -q "Override Redirect State: yes"; }

# The id of the viewable app window named $1 (and $2 wide, when given); fails if none.
viewable_window() {
    local id
    for id in $(app_windows | awk -F'\t' -v n="$1" -v w="${2:-}" '$2 == n && (w == "" || index($3, w "x") == 1) {print $1}'); do
        if is_viewable "$id"; then echo "$id"; return 0; fi
    done
    return 1
}
count_viewable() {
    local id n=0
    for id in $(app_windows | awk -F'\t' -v n="$1" '$2 == n {print $1}'); do
        is_viewable "$id" && n=$((n + 1))
    done
    echo $n
}
# x y w h of a window, absolute.
geometry_of() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'
}

shot() { import -window root "$ARTIFACTS/$1.png"; }

popup_open() { viewable_window Tidbin 380; }
popup_closed() { ! popup_open; }

# StatusNotifierItem: Debian's standalone watcher on the session bus (PIDS names it), whether
# an item is registered with it, and the x of the first icon's ink in gtk-sni-tray-standalone's
# bar along the top of a 1280 px screen.
start_sni_watcher() {
    status-notifier-watcher >/dev/null 2>&1 &
    PIDS+=($!)
    watcher() { dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher | grep -q true; }
    wait_for watcher || fail "no StatusNotifierWatcher on the bus"
}
registered() { dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher \
    /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get \
    string:org.kde.StatusNotifierWatcher string:RegisteredStatusNotifierItems | grep -q string; }
icon_x() {
    import -window root -crop 1280x30+0+0 -depth 8 txt:- 2>/dev/null | awk -F'[,:() ]+' \
        'NR > 1 && $4 + $5 + $6 > 600 {print $1; exit}'
}

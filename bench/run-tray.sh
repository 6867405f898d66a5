#!/usr/bin/env bash
# The tray application against the least a Qt tray program pays, side by side in one run, on
# a private X server (Xvfb) with a window manager (openbox) and an XEmbed tray (trayer):
#
#   start to a painted icon  seconds from exec to the tray slot's final pixels (the icon
#                            drawn), by bench/tidbin-bench-paint; ordinary start (folders
#                            set, Welcome seen) and first launch (fresh home, Welcome shown),
#                            against tidbin-tray-reference (QApplication + QSystemTrayIcon,
#                            the same icon) started the same way.            goal <= 1.5x
#   click to fully measured  a left click on the icon to the saved state written (the app
#                            writes it once the last size is in the list), empty size cache,
#                            warm page cache, against `tidbin-cli list ROOT` (exec to exit)
#                            with an empty size cache on the same tree.      goal <= 1.2x
#   idle wake-ups            times any thread of the process was scheduled in IDLE seconds
#                            (/proc/PID/task/*/schedstat), with folders set: before the popup
#                            is first opened, and after it was opened and closed. A thread
#                            that ends within the window counts one.          goal 0
#   private dirty memory     Private_Dirty of /proc/PID/smaps_rollup: before opening, after
#                            measuring (popup open) and CLOSED seconds after the popup closed,
#                            against tidbin-qml-tray-reference (the bare program plus a hidden
#                            QQuickView with a ListView of 1,000 text rows) before, with its
#                            list shown, and CLOSED seconds after hiding it.
#                            goal: after measuring <= 1.5x the reference; after closing <= 1.3x
#                            before opening
#
# usage: bench/run-tray.sh BUILD_DIR
# Environment: TIDBIN and TIDBIN_CLI name other binaries to measure (another build's, for
# before-and-after figures; the references and the probe always come from BUILD_DIR); RUNS
# (3) runs of the click, PAINT_RUNS (5) of each start, medians compared; IDLE (30) and
# CLOSED (60) seconds; the tree comes from bench/tree.sh with PROJECTS (21) and FILES (6000)
# unless TREE names one; SECTIONS picks some of "paint click session" (all three by default);
# SMAPS names a folder that keeps each memory reading's whole smaps.
# Each figure is printed as it is taken, with the machine's load average: figures taken
# while other work runs are not worth much.
set -euo pipefail

# A D-Bus session of its own, as the end-to-end tests have: the desktop's own session could
# offer a StatusNotifierItem host, which would take the icons away from the private tray.
if [[ -z ${TIDBIN_BENCH_OWN_BUS:-} ]]; then
    TIDBIN_BENCH_OWN_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:?usage: bench/run-tray.sh BUILD_DIR}")
runs=${RUNS:-3}
paint_runs=${PAINT_RUNS:-5}
sections=" ${SECTIONS:-paint click session} "
wanted() { [[ $sections == *" $1 "* ]]; }
summary=()
# One line of the summary: what, goal, ratio, the figures.
conclude() { summary+=("$(printf "%-46s %-7s %s" "$1" "$2" "$3")"); }
idle=${IDLE:-30}
closed=${CLOSED:-60}
export PROJECTS=${PROJECTS:-21} FILES=${FILES:-6000}

for tool in Xvfb openbox trayer xdotool xwininfo xprop; do
    command -v $tool >/dev/null || { echo "$tool is not installed (make deps installs it)" >&2; exit 1; }
done
tidbin=$(realpath "${TIDBIN:-$build/app/shell/tidbin}")
cli=$(realpath "${TIDBIN_CLI:-$build/cli/tidbin-cli}")
bare=$build/bench/tidbin-tray-reference
qmlref=$build/bench/tidbin-qml-tray-reference
probe=$build/bench/tidbin-bench-paint
missing=()
[[ -n ${TIDBIN:-} || -x $tidbin ]] || missing+=(tidbin)
[[ -n ${TIDBIN_CLI:-} || -x $cli ]] || missing+=(tidbin-cli)
for target in tidbin-tray-reference tidbin-qml-tray-reference tidbin-bench-paint; do
    [[ -x $build/bench/$target ]] || missing+=("$target")
done
((${#missing[@]} == 0)) || cmake --build "$build" --target "${missing[@]}"
tree=$("$here/tree.sh" "$build")
# Pages of a program or module written less than dirty_expire_centisecs ago (ten minutes
# here) count as its private dirty memory until they reach the disk: a fresh build would
# weigh on the memory figures.
sync

source "$here/../tests/e2e/lib.sh"
CLEANUP=()
PIDS=()
cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    [ -n "${TRAYER_PID:-}" ] && kill "$TRAYER_PID" 2>/dev/null
    [ -n "${WM_PID:-}" ] && kill "$WM_PID" 2>/dev/null
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
    rm -rf "${CLEANUP[@]}"
    return 0
}
trap cleanup EXIT
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR

load() { cut -d' ' -f1-3 /proc/loadavg; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "n/a" }'; }

echo "tidbin:     $tidbin"
echo "tidbin-cli: $cli"
echo "tree:       $tree ($(find "$tree" -name node_modules -prune | wc -l) node_modules)"
echo "load average at start: $(load)"

# --- The desktop: X server, window manager, tray -------------------------------------------
export QT_QPA_PLATFORM=xcb
start_x 1280x800x24
start_wm
start_tray 24
xdotool mousemove 600 700

# A private home: HOME and the XDG folders, as a shell fragment to eval.
new_home() {
    local home
    home=$(mktemp -d "${TMPDIR:-/tmp}/tidbin-bench-home-XXXXXX")
    mkdir -p -m 700 "$home/run"
    CLEANUP+=("$home")
    echo "HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/run"
}
saved_of() { echo "$1/.local/share/dev.tidbin.Tidbin/projects.json"; }
home_dir() { sed -e 's/^HOME=//' -e 's/ .*//' <<<"$1"; }
# A private home as a returning user has it: Welcome seen, the tree in the folder list.
returning_home() {
    local home
    home=$(new_home)
    mkdir -p "$(home_dir "$home")/.config/dev.tidbin.Tidbin"
    printf '[General]\nhasSeenWelcome=true\n' >"$(home_dir "$home")/.config/dev.tidbin.Tidbin/Tidbin.conf"
    (eval "export $home"; "$cli" folders add "$tree" >/dev/null)
    echo "$home"
}

# The window tree; a window that goes away during the walk fails the query, so it is asked
# again.
window_tree() {
    local attempt
    for attempt in 1 2 3 4 5; do
        xwininfo -root -tree 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}
# The centre of the tray icon of the program named $1 (its file name), once it is viewable.
icon_centre() {
    local id x y w h
    id=$(window_tree | awk -v c="(\"$(basename "$1")\" " 'index($0, c) && $(NF-1) ~ /^2[0-9]x2[0-9]\+/ {print $1; exit}')
    [ -n "$id" ] && is_viewable "$id" || return 1
    read -r x y w h < <(geometry_of "$id") || return 1
    echo $((x + w / 2)) $((y + h / 2))
}
# The same, waiting for it (a tray moves its icons about while another one comes or goes).
centre_of() {
    local attempt centre
    for attempt in $(seq 100); do
        centre=$(icon_centre "$1") && [ -n "$centre" ] && echo "$centre" && return 0
        sleep 0.1
    done
    fail "no tray icon of $1"
}

# Wake-ups: "tid name count" for every thread of $1, count being schedstat's third field.
threads() {
    local task
    for task in /proc/"$1"/task/*; do
        read -r _ _ n <"$task/schedstat" 2>/dev/null && echo "${task##*/} $(tr ' ' _ <"$task/comm") $n"
    done 2>/dev/null || true
}
# Prints the wake-ups of $1 over $2 seconds and, when there were any, which threads had them.
wakeups() {
    local before after
    before=$(threads "$1")
    sleep "$2"
    after=$(threads "$1")
    awk 'FNR == NR { was[$1] = $3; name[$1] = $2; next }
        { n = $3 - ($1 in was ? was[$1] : 0); seen[$1] = 1; if (n > 0) { total += n; who = who " " $2 ":" n } }
        END { for (t in was) if (!(t in seen)) { total += 1; who = who " " name[t] ":ended" }
              print total + 0 (who ? "  (" substr(who, 2) ")" : "") }' \
        <(echo "$before") <(echo "$after")
}
# With SMAPS naming a folder, each reading also keeps the whole /proc/PID/smaps there, for
# finding out which mappings grew.
dirty_kb() {
    [[ -n ${SMAPS:-} ]] && mkdir -p "$SMAPS" && cp "/proc/$1/smaps" "$SMAPS/$1.$(date +%s.%N)"
    awk '/^Private_Dirty:/ { print $2 }' "/proc/$1/smaps_rollup"
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

# =========================================================================================
if wanted paint; then
echo
echo "== Start to a painted tray icon ($paint_runs runs; load average $(load)) =="
# The ordinary start's home has a saved state too.
ordinary=$(returning_home)
(eval "export $ordinary"; "$cli" list >/dev/null)
declare -A paint
for run in $(seq "$paint_runs"); do
    first=$(new_home)
    for mode in ordinary first; do
        [ $mode = ordinary ] && home=$ordinary || home=$first
        for who in reference app; do
            [ $who = reference ] && program=$bare || program=$tidbin
            # The first launch's reference starts in a home of its own, equally fresh.
            [ $mode = first ] && [ $who = reference ] && home=$(new_home)
            figure=$(eval "export $home"; "$probe" -- "$program") || fail "$who, $mode start: no painted icon"
            read -r seconds _ <<<"$figure"
            paint[$mode,$who]+="$seconds "
            printf "  run %d %-8s %-9s %.3f s   (load %s)\n" "$run" "$mode" "$who" "$seconds" "$(load)"
        done
    done
done
for mode in ordinary first; do
    app=$(tr ' ' '\n' <<<"${paint[$mode,app]}" | grep . | median)
    ref=$(tr ' ' '\n' <<<"${paint[$mode,reference]}" | grep . | median)
    printf "%-8s start: tidbin %.3f s, bare tray program %.3f s = %s (goal <= 1.5x)\n" \
        "$mode" "$app" "$ref" "$(ratio "$app" "$ref")"
    conclude "painted icon, $mode start (goal <= 1.5x)" "$(ratio "$app" "$ref")" \
        "$(printf "%.3f s vs %.3f s" "$app" "$ref")"
done
fi

clihome=$(new_home)
clirun() { (eval "export $clihome"; "$cli" list "$tree" >/dev/null); }
# Starts the app in $1 with an empty size cache and waits for its icon and a quiet second;
# sets APP_PID.
start_measured() {
    rm -f "$(saved_of "$(home_dir "$1")")"
    (eval "export $1"; exec "$tidbin" >/dev/null 2>&1) &
    APP_PID=$!
    PIDS+=("$APP_PID")
    wait_for icon_centre "$tidbin" || fail "no tray icon"
    sleep 1
}
# Clicks the app's icon and prints the seconds to the saved state written.
click_to_measured() {
    local saved x y start
    saved=$(saved_of "$(home_dir "$1")")
    [ ! -e "$saved" ] || fail "the saved state was written before the click"
    read -r x y <<<"$(centre_of "$tidbin")"
    start=$(date +%s.%N)
    xdotool mousemove "$x" "$y" click 1
    TIMEOUT=120 wait_for test -e "$saved" || fail "the scan did not end"
    echo "$(stat -c %.9Y "$saved") - $start" | bc
}
stop_pid() { kill "$1" 2>/dev/null && wait "$1" 2>/dev/null || true; }

# =========================================================================================
if wanted click; then
echo
echo "== Click on the icon to a fully measured list ($runs runs; load average $(load)) =="
clirun # the page cache warm
measured=$(returning_home)
cli_times=() app_times=()
for run in $(seq "$runs"); do
    start=$(date +%s.%N); clirun; seconds=$(echo "$(date +%s.%N) - $start" | bc)
    cli_times+=("$seconds")
    printf "  run %d tidbin-cli list ROOT  %.3f s   (load %s)\n" "$run" "$seconds" "$(load)"
    start_measured "$measured"
    seconds=$(click_to_measured "$measured")
    app_times+=("$seconds")
    printf "  run %d tidbin click          %.3f s   (load %s)\n" "$run" "$seconds" "$(load)"
    stop_pid "$APP_PID"
done
app=$(printf '%s\n' "${app_times[@]}" | median)
ref=$(printf '%s\n' "${cli_times[@]}" | median)
printf "click to measured: tidbin %.3f s, tidbin-cli list %.3f s = %s (goal <= 1.2x)\n" \
    "$app" "$ref" "$(ratio "$app" "$ref")"
conclude "click to measured vs CLI (goal <= 1.2x)" "$(ratio "$app" "$ref")" \
    "$(printf "%.3f s vs %.3f s" "$app" "$ref")"
fi

# =========================================================================================
if wanted session; then
echo
echo "== Idle wake-ups and memory (one session: ${idle} s windows, memory ${closed} s after closing) =="
# All three programs at once, each in its own home, so that they sit through the same quiet
# windows: nothing is clicked while wake-ups are counted.
session=$(returning_home)
start_measured "$session"
(eval "export $(new_home)"; exec "$bare" >/dev/null 2>&1) &
BARE_PID=$!; PIDS+=("$BARE_PID")
(eval "export $(new_home)"; exec "$qmlref" >/dev/null 2>&1) &
QML_PID=$!; PIDS+=("$QML_PID")
wait_for icon_centre "$bare" || fail "the bare tray program shows no icon"
wait_for icon_centre "$qmlref" || fail "the QML tray program shows no icon"
# The wake-ups of all three over the same $idle seconds, into $out/{app,bare,qml}.idle.
count_all_wakeups() {
    local counters=()
    wakeups "$APP_PID" "$idle" >"$out/app.idle" & counters+=($!)
    wakeups "$BARE_PID" "$idle" >"$out/bare.idle" & counters+=($!)
    wakeups "$QML_PID" "$idle" >"$out/qml.idle" & counters+=($!)
    wait "${counters[@]}"
}
show_wakeups() {
    echo "    tidbin                 $(cat "$out/app.idle")"
    echo "    bare tray program      $(cat "$out/bare.idle")"
    echo "    QML tray program       $(cat "$out/qml.idle")"
}
out=$(home_dir "$session")
sleep 3
echo "  load average $(load)"
echo "  before the popup is first opened, over $idle s:"
count_all_wakeups
show_wakeups
app_idle_before=$(cat "$out/app.idle")
bare_idle_before=$(cat "$out/bare.idle")
qml_idle_before=$(cat "$out/qml.idle")
app_before=$(dirty_kb "$APP_PID")
qml_before=$(dirty_kb "$QML_PID")

seconds=$(click_to_measured "$session")
sleep 1
app_after=$(dirty_kb "$APP_PID")
# Closed with Escape (the popup holds the keyboard, and the mouse: a click elsewhere would
# only close it).
xdotool key Escape
wait_for popup_closed || fail "Escape left the popup open"
list_shown() {
    local id
    for id in $(window_tree | awk -v c="(\"$(basename "$qmlref")\" " 'index($0, c) && / 380x560\+/ {print $1}'); do
        is_viewable "$id" && return 0
    done
    return 1
}
read -r x y <<<"$(centre_of "$qmlref")"
xdotool mousemove "$x" "$y" click 1
wait_for list_shown || fail "the QML tray program showed no list"
sleep 1
qml_after=$(dirty_kb "$QML_PID")
xdotool click 1
wait_for not list_shown || fail "the QML tray program's list stayed"
# Memory is read again once both have been closed for at least $closed seconds.
closed_at=$SECONDS
xdotool mousemove 600 700
sleep 3
echo "  after the popup was opened (scan: $seconds s) and closed, over $idle s (load $(load)):"
count_all_wakeups
show_wakeups
app_idle_after=$(cat "$out/app.idle")
bare_idle_after=$(cat "$out/bare.idle")
qml_idle_after=$(cat "$out/qml.idle")
sleep $((closed - (SECONDS - closed_at) > 0 ? closed - (SECONDS - closed_at) : 0))
app_closed=$(dirty_kb "$APP_PID")
qml_closed=$(dirty_kb "$QML_PID")
echo "  private dirty memory:"
echo "    before opening         tidbin $(mib "$app_before"), QML tray program $(mib "$qml_before")"
echo "    after measuring        tidbin $(mib "$app_after"), QML tray program (list shown) $(mib "$qml_after")"
echo "    ${closed} s after closing  tidbin $(mib "$app_closed"), QML tray program $(mib "$qml_closed")"

conclude "idle wake-ups before first open (goal 0)" "${app_idle_before%% *}" \
    "bare tray program ${bare_idle_before%% *}, QML tray program ${qml_idle_before%% *}"
conclude "idle wake-ups after open and close (goal 0)" "${app_idle_after%% *}" \
    "bare tray program ${bare_idle_after%% *}, QML tray program ${qml_idle_after%% *}"
conclude "memory after measuring (goal <= 1.5x)" "$(ratio "$app_after" "$qml_after")" \
    "$(mib "$app_after") vs $(mib "$qml_after") (QML tray program, list shown)"
conclude "memory ${closed} s after close (goal <= 1.3x)" "$(ratio "$app_closed" "$app_before")" \
    "$(mib "$app_closed") vs $(mib "$app_before") before opening"
fi

# =========================================================================================
echo
echo "== Summary (load average at the end: $(load)) =="
printf '%s\n' "${summary[@]}"

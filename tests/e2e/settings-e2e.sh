#!/usr/bin/env bash
# End to end on a real X server without a tray (the panel is then an ordinary window): the
# running app follows the folder list that tidbin-cli changes, from the very first run on,
# when not even the settings folder exists; and a settings path that holds no settings file
# (a FIFO) neither holds the app at start nor is written over. The app's log and
# screenshots go to ARTIFACTS.
#   settings-e2e.sh TIDBIN TIDBIN_CLI ARTIFACTS
source "$(dirname "$0")/lib.sh"
CLI=$(realpath "$2")
e2e_begin "$1" "$3"
cleanup() {
    stop_app
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
    rm -rf "${CLEANUP[@]}"
}
trap cleanup EXIT

start_x 1280x800x24

# A project with an installed node_modules under $HOME/$1.
make_project() {
    mkdir -p "$HOME/$1/node_modules/dep"
    echo '{}' >"$HOME/$1/package.json"
    head -c 5000 /dev/zero >"$HOME/$1/node_modules/dep/index.js"
}
# Whether the app's saved state lists the node_modules of $HOME/$1 (saved after each scan).
scanned() { grep -qF "\"$HOME/$1/node_modules\"" "$XDG_DATA_HOME/dev.tidbin.Tidbin/projects.json"; }

# --- First run, no settings folder: folders added with tidbin-cli are scanned --------------
fresh_home
[ ! -e "$XDG_CONFIG_HOME" ] || fail "the fresh home already has $XDG_CONFIG_HOME"
make_project code/first
make_project work/second
start_app
wait_for viewable_window Tidbin 380 || fail "without a tray the panel did not open"
"$CLI" folders add "$HOME/code" || fail "tidbin-cli folders add exited with $?"
TIMEOUT=20 wait_for scanned code/first || fail "the running app did not scan the folder tidbin-cli added"
"$CLI" folders add "$HOME/work" || fail "tidbin-cli folders add exited with $?"
TIMEOUT=20 wait_for scanned work/second || fail "the running app did not scan the second folder"
shot panel-after-cli-adds
stop_app

# --- A FIFO as the settings file: the app starts with its defaults and leaves it alone -----
fresh_home
mkdir -p "$XDG_CONFIG_HOME/dev.tidbin.Tidbin"
mkfifo "$XDG_CONFIG_HOME/dev.tidbin.Tidbin/Tidbin.conf"
start_app
wait_for viewable_window Tidbin 380 || fail "with a FIFO as the settings file the app did not start"
[ -p "$XDG_CONFIG_HOME/dev.tidbin.Tidbin/Tidbin.conf" ] || fail "the FIFO was replaced"
grep -q "is not a regular file" "$ARTIFACTS/tidbin.log" || fail "the app's log does not say what is wrong"
stop_app
[ -p "$XDG_CONFIG_HOME/dev.tidbin.Tidbin/Tidbin.conf" ] || fail "the FIFO was replaced at quit"
echo "PASS"

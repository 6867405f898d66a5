#!/usr/bin/env bash
# SIGTERM (a logout) and SIGINT (Ctrl-C) end the application the way Quit does: it leaves
# its event loop and exits 0, rather than dying wherever the signal finds it.
#
# usage: quit-on-signal.sh TIDBIN
set -euo pipefail

app=${1:?usage: quit-on-signal.sh TIDBIN}
work=$(mktemp -d)
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

for signal in TERM INT; do
    home=$work/$signal
    mkdir -p "$home/run"
    chmod 700 "$home/run"
    settings=$home/.config/dev.tidbin.Tidbin/Tidbin.conf
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
        XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/run QT_QPA_PLATFORM=offscreen \
        "$app" >"$home/log" 2>&1 &
    pid=$!
    # Started: the first launch records that Welcome was shown, after the handlers are in.
    for _ in $(seq 600); do
        grep -qs hasSeenWelcome "$settings" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    grep -qs hasSeenWelcome "$settings" || { echo "SIG$signal: the application did not start"; cat "$home/log"; exit 1; }
    kill "-$signal" "$pid"
    status=0
    wait "$pid" || status=$?
    pid=
    if [[ $status -ne 0 ]]; then
        echo "SIG$signal: exit status $status, not 0"
        cat "$home/log"
        exit 1
    fi
done
echo "SIGTERM and SIGINT end the application as Quit does"

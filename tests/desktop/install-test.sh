#!/usr/bin/env bash
# Installs the build to a fresh prefix and checks what a desktop needs there: the programs,
# the tray program's application module, found and run from there, a desktop entry and
# metainfo that validate, and the icon in every hicolor size.
#   install-test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/tidbin-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
for f in bin/tidbin bin/tidbin-cli libexec/tidbin/tidbin-install-update; do
    [ -x "$prefix/$f" ] || fail "$f is not installed"
done
# The installed program runs: offscreen there is no tray, so the application shows its
# panel in a window and, on this first launch, records that Welcome was shown.
home=$prefix/home
mkdir -p -m 700 "$home/run"
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
    XDG_RUNTIME_DIR=$home/run QT_QPA_PLATFORM=offscreen "$prefix/bin/tidbin" >"$home/log" 2>&1 &
pid=$!
for _ in $(seq 300); do
    grep -qs hasSeenWelcome "$home/.config/dev.tidbin.Tidbin/Tidbin.conf" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
started=$(grep -cs hasSeenWelcome "$home/.config/dev.tidbin.Tidbin/Tidbin.conf" || true)
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
[ "$started" = 1 ] || fail "the installed program did not run the application: $(cat "$home/log")"

entry=$prefix/share/applications/dev.tidbin.Tidbin.desktop
metainfo=$prefix/share/metainfo/dev.tidbin.Tidbin.metainfo.xml
[ -f "$entry" ] || fail "no desktop entry"
[ -f "$metainfo" ] || fail "no metainfo"
[ -f "$prefix/share/icons/hicolor/scalable/apps/dev.tidbin.Tidbin.svg" ] || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256 512; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/dev.tidbin.Tidbin.png
    [ -f "$png" ] || fail "no ${size}px icon"
    file "$png" | grep -q "PNG image data, $size x $size" || fail "$png is not ${size}x${size}"
done

# The polkit action names the installed update helper, and is well-formed.
policy=$prefix/share/polkit-1/actions/dev.tidbin.Tidbin.policy
[ -f "$policy" ] || fail "no polkit action"
grep -q "<annotate key=\"org.freedesktop.policykit.exec.path\">$prefix/libexec/tidbin/tidbin-install-update</annotate>" "$policy" ||
    fail "the polkit action does not name the installed helper"
python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' "$policy" ||
    fail "the polkit action is not well-formed XML"

# The entry starts the installed program, wherever the prefix is.
grep -qx "Exec=$prefix/bin/tidbin" "$entry" || fail "Exec does not name the installed program: $(grep ^Exec= "$entry")"

out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
echo "installed and valid under $prefix"

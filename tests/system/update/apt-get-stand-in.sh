#!/bin/sh
# Stands in for apt-get behind the tests' build of tidbin-install-update: first runs
# $TIDBIN_TEST_APT_FIRST (what another process might do meanwhile), then writes its arguments
# and the SHA-256 of the package it was given to $TIDBIN_TEST_APT_RECORD, and exits with
# $TIDBIN_TEST_APT_STATUS (0 by default).
set -eu
if [ -n "${TIDBIN_TEST_APT_FIRST:-}" ]; then sh -c "$TIDBIN_TEST_APT_FIRST"; fi
for argument in "$@"; do package=$argument; done
{
    printf '%s\n' "$@"
    sha256sum <"$package" | cut -d' ' -f1
} >"$TIDBIN_TEST_APT_RECORD"
exit "${TIDBIN_TEST_APT_STATUS:-0}"

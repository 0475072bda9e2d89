#!/bin/sh
# `make run`: the card in its window; where no display answers (neither
# DISPLAY nor WAYLAND_DISPLAY is set, or the one set names no running
# server), the card is recorded instead (tools/record-without-display.sh).
#   usage: tools/run-card.sh [build folder]
set -eu

build="${1:-build}"
here=$(dirname "$0")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec "$here/record-without-display.sh" "$build"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tinselby-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The card's messages reach the terminal as they come; a copy says whether
# it found no display (status 1 and its line "tinselby: no display: ..."),
# which this script then says in its own words.
{ "$build/tinselby" 2>&1 1>&3 3>&- && echo 0 >"$work/status" || echo $? >"$work/status"; } 3>&1 |
    tee "$work/said" | grep -v '^tinselby: no display: ' >&2 || true
status=$(cat "$work/status")
if [ "$status" = 1 ] && grep -q '^tinselby: no display: ' "$work/said"; then
    exec "$here/record-without-display.sh" "$build"
fi
exit "$status"

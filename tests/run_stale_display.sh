#!/bin/sh
# `make run` with a DISPLAY that names no running server records the card,
# as it does with no display at all: status 0, the video and the sound in
# out/, one line saying why, and not the program's own no-display line.
#   usage: run_stale_display.sh <source folder> <build folder>
set -eu
source="$1"
build=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*" >&2; exit 1; }

# A display number no server on this machine has.
number=$(( $$ % 1000 + 6000 ))
while [ -e "/tmp/.X11-unix/X$number" ]; do number=$(( number + 1 )); done
cd "$work"
status=0
env -u WAYLAND_DISPLAY DISPLAY=":$number" XDG_RUNTIME_DIR="$work" SDL_AUDIODRIVER=dummy \
    sh "$source/tools/run-card.sh" "$build" >"$work/said" 2>&1 || status=$?
[ "$status" = 0 ] || fail "make run with a stale DISPLAY ended with status $status: $(cat "$work/said")"
grep -q "DISPLAY=:$number names no running server), so the card is recorded instead" "$work/said" ||
    fail "make run with a stale DISPLAY said: $(cat "$work/said")"
grep -q '^tinselby: no display' "$work/said" && fail "the program's own no-display line came through"
[ -s out/card.wav ] && { [ -s out/card.mp4 ] || [ -s out/card.gif ]; } || fail "no recording in out/: $(ls out 2>&1)"
echo "a stale DISPLAY: the card recorded into out/"

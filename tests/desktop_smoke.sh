#!/bin/sh
# The desktop program in a real window under a virtual X server: the window
# is titled "Kestrowin" and shows the display at the largest whole-number
# scale that fits, a second copy ends at once with status 0, and Escape ends
# the card with status 0. Skipped (77) where Xvfb or xdotool is missing.
#   usage: desktop_smoke.sh <tinselby executable>
set -eu
program="$1"
command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1 || exit 77

work=$(mktemp -d)
chmod 700 "$work"
xvfb=""
card=""
cleanup() {
    [ -n "$card" ] && kill "$card" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=":$(cat "$work/display")"
export DISPLAY
# A private runtime folder: the single-instance lock of a card the developer
# runs meanwhile is not this one's.
XDG_RUNTIME_DIR="$work"
export XDG_RUNTIME_DIR
SDL_AUDIODRIVER=dummy
export SDL_AUDIODRIVER

"$program" &
card=$!
window=$(timeout 20 xdotool search --sync --name '^Kestrowin$' | head -n 1)
[ -n "$window" ] || { echo "no Kestrowin window appeared" >&2; exit 1; }

geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
# 1280 x 1024 fits the 176 x 220 display four times (880 + frame <= 1024).
[ "$geometry" = "704x880" ] || { echo "window is $geometry, expected 704x880" >&2; exit 1; }

timeout 10 "$program" || { echo "a second copy did not end with status 0" >&2; exit 1; }
kill -0 "$card" || { echo "the first copy ended when the second started" >&2; exit 1; }

sleep 1
xdotool key --window "$window" Escape
status=0
for _ in $(seq 100); do kill -0 "$card" 2>/dev/null || break; sleep 0.1; done
wait "$card" || status=$?
card=""
[ "$status" = 0 ] || { echo "the card ended with status $status" >&2; exit 1; }
echo "window $geometry, second copy ended, Escape ended the card with status 0"

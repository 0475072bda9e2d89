#!/bin/sh
# The desktop program's sleep, under a virtual X server with a window
# manager (openbox), counted in the main thread's waits (voluntary context
# switches: each is one sleep that ended):
#  - running, the loop sleeps about once a frame (15 a second), not a second
#    time for the server's word that it has read each frame;
#  - minimised, the card pauses and its loop does not wake at all;
#  - minimised, a second copy still brings it back at once (the loop, which
#    waits for events alone then, is woken for it), and it runs again;
#  - keys still reach it after all that: M mutes (the title says so), and
#    Escape ends it with status 0.
# Skipped (77) where Xvfb, xdotool, xprop, xwininfo or openbox is missing.
#   usage: desktop_waiting.sh <tinselby executable>
set -eu
program="$1"
for tool in Xvfb xdotool xprop xwininfo openbox; do command -v "$tool" >/dev/null 2>&1 || exit 77; done

work=$(mktemp -d)
chmod 700 "$work"
pids=""
cleanup() {
    for p in $pids; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "$*" >&2; exit 1; }

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids="$!"
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=":$(cat "$work/display")"
XDG_RUNTIME_DIR="$work"
SDL_AUDIODRIVER=dummy
export DISPLAY XDG_RUNTIME_DIR SDL_AUDIODRIVER
openbox >/dev/null 2>&1 &
pids="$pids $!"
sleep 0.5

"$program" &
card=$!
pids="$pids $card"
window=$(timeout 20 xdotool search --sync --name '^Tinselby$' | head -n 1)
[ -n "$window" ] || fail "no Tinselby window appeared"

# The main thread's waits over $1 seconds.
waits() {
    before=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$card/task/$card/status")
    sleep "$1"
    after=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$card/task/$card/status")
    echo $(( after - before ))
}
viewable() {
    xwininfo -id "$window" | grep -q 'Map State: IsViewable'
}

# 15 frames a second for 4 s: 60 sleeps, about 120 were it woken twice a
# frame; fewer than 30 would mean it is not running.
sleep 2
running=$(waits 4)
[ "$running" -ge 30 ] && [ "$running" -le 80 ] ||
    fail "running, the loop slept $running times in 4 s (15 frames a second: about 60)"

xdotool windowminimize "$window"
for _ in $(seq 50); do viewable || break; sleep 0.1; done
viewable && fail "the window did not minimise"
sleep 1
paused=$(waits 4)
[ "$paused" -le 2 ] || fail "minimised, the loop woke $paused times in 4 s"

timeout 10 "$program" 2>"$work/second.err" || fail "a second copy did not end with status 0: $(cat "$work/second.err")"
for _ in $(seq 50); do viewable && break; sleep 0.1; done
viewable || fail "a second copy did not bring the minimised card back"
sleep 1
resumed=$(waits 2)
[ "$resumed" -ge 15 ] || fail "brought back, the loop slept $resumed times in 2 s: the card does not run again"

xdotool key --window "$window" m
for _ in $(seq 50); do
    xprop -id "$window" _NET_WM_NAME | grep -q '"Tinselby (muted)"' && break
    sleep 0.1
done
xprop -id "$window" _NET_WM_NAME | grep -q '"Tinselby (muted)"' || fail "M after the pause did not mute"

xdotool key --window "$window" Escape 2>/dev/null || true
for _ in $(seq 50); do kill -0 "$card" 2>/dev/null || break; sleep 0.1; done
kill -0 "$card" 2>/dev/null && fail "Escape did not end the card within 5 s"
status=0
wait "$card" || status=$?
[ "$status" = 0 ] || fail "the card ended with status $status"
echo "running: $running sleeps in 4 s; minimised: $paused; a second copy brought it back ($resumed sleeps in 2 s after); M muted; Escape ended it"

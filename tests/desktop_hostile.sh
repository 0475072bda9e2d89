#!/bin/sh
# The desktop program under a virtual X server, attacked from outside:
#  - without a display it ends at once with status 1 and one line saying why;
#  - without a sound device it plays on and says so in one line, ALSA's own
#    error lines kept quiet;
#  - clients of its single-instance socket that connect and send nothing
#    (and connect again whenever dropped) do not stop it: Escape still ends it;
#  - with the first copy stopped, a second copy gives up within a few seconds,
#    says that a copy is running but not answering, and ends with status 1,
#    also when the stopped copy's connection queue is full.
# Skipped (77) where Xvfb or xdotool is missing.
#   usage: desktop_hostile.sh <tinselby executable> <instance_client executable>
set -eu
program="$1"
client="$2"
command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1 || exit 77

work=$(mktemp -d)
chmod 700 "$work"
xvfb=""
card=""
helper=""
cleanup() {
    [ -n "$helper" ] && kill "$helper" 2>/dev/null || true
    [ -n "$card" ] && { kill -CONT "$card"; kill "$card"; } 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "$*" >&2; exit 1; }

XDG_RUNTIME_DIR="$work"
export XDG_RUNTIME_DIR
SDL_AUDIODRIVER=dummy
export SDL_AUDIODRIVER

# ---- no display
for display in "" ":$(( $$ % 1000 + 5000 ))"; do
    status=0
    if [ -z "$display" ]; then
        env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$program" >"$work/out" 2>"$work/err" || status=$?
    else
        env -u WAYLAND_DISPLAY DISPLAY="$display" timeout 10 "$program" >"$work/out" 2>"$work/err" || status=$?
    fi
    [ "$status" = 1 ] || fail "without a display ('$display') the card ended with status $status"
    [ "$(wc -l <"$work/err")" = 1 ] || fail "without a display: expected one line, got: $(cat "$work/err")"
    grep -q 'DISPLAY' "$work/err" && grep -q 'tinselby-record' "$work/err" ||
        fail "without a display the message does not say what is missing and what to do: $(cat "$work/err")"
done

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=":$(cat "$work/display")"
export DISPLAY

start_card() {
    "$program" &
    card=$!
    window=$(timeout 20 xdotool search --sync --name . | head -n 1)
    [ -n "$window" ] || fail "no window appeared"
    socket=""
    for _ in $(seq 50); do
        socket=$(ls "$work"/tinselby/*.sock 2>/dev/null | head -n 1) || true
        [ -n "$socket" ] && break
        sleep 0.1
    done
    [ -n "$socket" ] || fail "the card does not listen for other copies"
}

# Escape ends the card within five seconds with status 0.
end_card() {
    # A card quick to end has its window gone before the key is released,
    # which xdotool reports as an error; whether the card ended is checked below.
    xdotool key --window "$window" Escape 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$card" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$card" 2>/dev/null && fail "$1: Escape did not end the card within 5 s"
    status=0
    wait "$card" || status=$?
    card=""
    [ "$status" = 0 ] || fail "$1: the card ended with status $status"
}

# ---- silent clients
start_card
"$client" silent "$socket" 2 8 >"$work/reconnects" &
helper=$!
sleep 1
# The card goes on drawing: two photographs half a second apart differ (the
# snow moves). Only where ffmpeg can photograph an X display.
if command -v ffmpeg >/dev/null 2>&1 && ffmpeg -hide_banner -devices 2>/dev/null | grep -q x11grab; then
    geometry=$(xdotool getwindowgeometry "$window")
    position=$(echo "$geometry" | sed -n 's/.*Position: \([0-9]*,[0-9]*\).*/\1/p')
    size=$(echo "$geometry" | sed -n 's/.*Geometry: //p')
    for shot in 1 2; do
        ffmpeg -loglevel error -f x11grab -draw_mouse 0 -video_size "$size" -i "$DISPLAY+$position" \
            -frames:v 1 -f rawvideo -pix_fmt rgb24 -y "$work/shot$shot.rgb"
        sleep 0.5
    done
    cmp -s "$work/shot1.rgb" "$work/shot2.rgb" && fail "with two silent clients the card stopped drawing"
fi
end_card "with two silent clients"
kill "$helper" 2>/dev/null || true
wait "$helper" 2>/dev/null || true
helper=""

# ---- a second copy against a stopped one
for queue in empty full; do
    start_card
    kill -STOP "$card"
    if [ "$queue" = full ]; then
        "$client" hold "$socket" 64 20 >"$work/held" &
        helper=$!
        for _ in $(seq 50); do [ -s "$work/held" ] && break; sleep 0.1; done
    fi
    began=$(date +%s)
    status=0
    timeout 20 "$program" 2>"$work/err" || status=$?
    took=$(( $(date +%s) - began ))
    [ "$status" = 124 ] && fail "queue $queue: a second copy hung on the stopped one"
    [ "$status" = 1 ] || fail "queue $queue: a second copy ended with status $status"
    [ "$took" -le 4 ] || fail "queue $queue: a second copy took $took s to give up"
    grep -q 'already running but not answering' "$work/err" || fail "queue $queue: second copy said: $(cat "$work/err")"
    if [ -n "$helper" ]; then
        kill "$helper" 2>/dev/null || true
        wait "$helper" 2>/dev/null || true
        helper=""
    fi
    kill -CONT "$card"
    end_card "after the stop (queue $queue)"
done
# ---- no sound device: ALSA's own complaints stay quiet and one line says
# the card plays on without music; the card still shows and ends with Escape.
SDL_AUDIODRIVER=alsa AUDIODEV=hw:99,0 "$program" 2>"$work/err" &
card=$!
window=$(timeout 20 xdotool search --sync --name '^Tinselby$' | head -n 1)
[ -n "$window" ] || fail "without a sound device no window appeared"
end_card "without a sound device"
grep -q 'ALSA lib' "$work/err" && fail "without a sound device ALSA's lines came through: $(cat "$work/err")"
[ "$(wc -l <"$work/err")" = 1 ] && grep -q 'plays without music' "$work/err" ||
    fail "without a sound device the card said: $(cat "$work/err")"

echo "no display: status 1 and one line; silent clients: Escape still ends the card; stopped copy: second copy ends with status 1; no sound: one line"

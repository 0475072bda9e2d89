#!/bin/sh
# The desktop program and the recorder show the same frames for the same
# greeting: the real window under a virtual X server, given --greeting,
# is photographed a few times, and a photograph must be, pixel for pixel,
# one of the recorder's frames for that greeting, and one that the card's
# own text does not give. The recordings are made afterwards, as long as
# the window ran. (A photograph can catch the window half redrawn, so of
# eight photographs at least one must match.) Both programs must also warn alike about the
# characters the font lacks. Skipped (77) where Xvfb, xdotool or ffmpeg's
# X11 capture is missing.
#   usage: desktop_greeting.sh <tinselby> <tinselby-record> <frame_match>
set -eu
program="$1"
recorder="$2"
match="$3"
command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1 && command -v ffmpeg >/dev/null 2>&1 || exit 77
ffmpeg -hide_banner -devices 2>/dev/null | grep -q x11grab || exit 77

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

# A greeting that starts with another letter than the card's own, with a
# typographic apostrophe, letters of the greeting font and two characters it
# lacks (the underscore and an esh).
printf 'Merry Christmas from the desktop, don\342\200\231t miss the snow; caf\303\251_\312\203!\n' >"$work/greeting.txt"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=":$(cat "$work/display")"
export DISPLAY
XDG_RUNTIME_DIR="$work"
export XDG_RUNTIME_DIR
SDL_AUDIODRIVER=dummy
export SDL_AUDIODRIVER

started=$(date +%s)
"$program" --greeting "$work/greeting.txt" 2>"$work/desktop.err" &
card=$!
window=$(timeout 20 xdotool search --sync --name . | head -n 1)
[ -n "$window" ] || { echo "no window appeared" >&2; exit 1; }
geometry=$(xdotool getwindowgeometry "$window")
position=$(echo "$geometry" | sed -n 's/.*Position: \([0-9]*,[0-9]*\).*/\1/p')
size=$(echo "$geometry" | sed -n 's/.*Geometry: //p')
width=${size%x*}
height=${size#*x}

# The text comes in from frame 47 (about 3 s); photograph while it passes.
sleep 4
for shot in 1 2 3 4 5 6 7 8; do
    ffmpeg -loglevel error -f x11grab -draw_mouse 0 -video_size "${width}x${height}" -i "$DISPLAY+$position" \
        -frames:v 1 -f rawvideo -pix_fmt rgb24 -y "$work/shot$shot.rgb"
    sleep 0.3
done
ran=$(( $(date +%s) - started ))

xdotool key --window "$window" Escape
status=0
for _ in $(seq 100); do kill -0 "$card" 2>/dev/null || break; sleep 0.1; done
wait "$card" || status=$?
card=""
[ "$status" = 0 ] || { echo "the card ended with status $status" >&2; exit 1; }

# The card shows a frame every 66 ms at most.
frames=$(( (ran + 2) * 16 ))
"$recorder" --greeting "$work/greeting.txt" --frames $frames --raw "$work/greeting.raw" 2>"$work/recorder.err"
"$recorder" --frames $frames --raw "$work/own.raw" 2>/dev/null
matched=""
for shot in 1 2 3 4 5 6 7 8; do
    if result=$("$match" "$work/shot$shot.rgb" "$width" "$height" "$work/greeting.raw" "$work/own.raw"); then
        matched="$matched $(echo "$result" | tail -n 1)"
    else
        echo "photograph $shot: $result" >&2
    fi
done
[ -n "$matched" ] || { echo "no photograph of the window is a frame of the recorder's" >&2; exit 1; }
# Only the programs' own lines: a sanitizer may add its report.
grep '^tinselby-record: ' "$work/recorder.err" | sed 's/^tinselby-record: /tinselby: /' >"$work/recorder.lines" || true
grep '^tinselby: ' "$work/desktop.err" >"$work/desktop.lines" || true
cmp -s "$work/recorder.lines" "$work/desktop.lines" || {
    echo "the two programs warn differently:" >&2
    cat "$work/recorder.err" "$work/desktop.err" >&2
    exit 1
}
grep -q 'U+005F.*U+0283' "$work/desktop.lines" || { echo "no warning about the unknown characters" >&2; exit 1; }
echo "window ${width}x${height}: photographs show recorder frames$matched; the same warning from both"

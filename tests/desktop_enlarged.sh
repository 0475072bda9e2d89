#!/bin/sh
# The enlarged card in the window is always a whole frame of the card's:
# the desktop program under a virtual X server, in a window four times the
# card and full screen on a 3840 x 2160 screen (nine times), while the snow
# moves, is photographed again and again, and every photograph must be,
# pixel for pixel, one of the recorder's frames. Then another window is put
# over part of the card, and moved away, and put back and closed: once it
# is gone, every photograph must be a frame again (the window must not keep
# rows that the other window hid, nor rows the window system could not
# copy). And whenever the window system asks for the card again, it gets a
# whole frame. Skipped (77) where Xvfb, xdotool, xmessage, python3 or
# ffmpeg's X11 capture is missing.
#   usage: desktop_enlarged.sh <tinselby> <tinselby-record> <frame_match> <send_expose.py>
set -eu
program="$1"
recorder="$2"
match="$3"
expose="$4"
for tool in Xvfb xdotool xmessage ffmpeg python3; do command -v "$tool" >/dev/null 2>&1 || exit 77; done
ffmpeg -hide_banner -devices 2>/dev/null | grep -q x11grab || exit 77

work=$(mktemp -d)
chmod 700 "$work"
pids=""
cleanup() {
    for p in $pids; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "$*" >&2; exit 1; }
XDG_RUNTIME_DIR="$work"
export XDG_RUNTIME_DIR
SDL_AUDIODRIVER=dummy
export SDL_AUDIODRIVER

# The card's frames as the recorder draws them, enough for the longest run.
"$recorder" --frames 400 --raw "$work/frames.raw" 2>/dev/null

# Starts a server of $1 and the card on it (with the options that follow);
# sets DISPLAY, card and the card's area on the screen (left, top, side x
# side: the card enlarged, without the black around it).
start() {
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
    pids="$pids $!"
    for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
    DISPLAY=":$(cat "$work/display")"
    export DISPLAY
    shift
    "$program" "$@" 2>"$work/desktop.err" &
    card=$!
    pids="$pids $card"
    window=$(timeout 20 xdotool search --sync --name '^Tinselby$' | head -n 1)
    [ -n "$window" ] || fail "no window appeared"
    sleep 1
    geometry=$(xdotool getwindowgeometry "$window")
    position=$(echo "$geometry" | sed -n 's/.*Position: \([0-9]*,[0-9]*\).*/\1/p')
    size=$(echo "$geometry" | sed -n 's/.*Geometry: //p')
    width=${size%x*}
    height=${size#*x}
    scale=$(( width / 176 < height / 220 ? width / 176 : height / 220 ))
    left=$(( ${position%,*} + (width - 176 * scale) / 2 ))
    top=$(( ${position#*,} + (height - 220 * scale) / 2 ))
    side="$(( 176 * scale ))x$(( 220 * scale ))"
}

# Photographs the card $1 times, 0.25 s apart; each must be a recorded frame.
photographs_match() {
    for shot in $(seq "$1"); do
        ffmpeg -loglevel error -f x11grab -draw_mouse 0 -video_size "$side" -i "$DISPLAY+$left,$top" \
            -frames:v 1 -f rawvideo -pix_fmt rgb24 -y "$work/shot.rgb"
        result=$("$match" --every-pixel "$work/shot.rgb" "${side%x*}" "${side#*x}" "$work/frames.raw") ||
            fail "$2: photograph $shot of the card at ${scale}x is no frame of the card's: $result"
        sleep 0.25
    done
}

stop() {
    xdotool key --window "$window" Escape
    status=0
    for _ in $(seq 100); do kill -0 "$card" 2>/dev/null || break; sleep 0.1; done
    wait "$card" || status=$?
    [ "$status" = 0 ] || fail "the card ended with status $status"
}

# A window of four times the card, the snow falling.
start 1280x1024x24
[ "$scale" = 4 ] || fail "a 1280x1024 screen shows the card at ${scale}x"
photographs_match 6 "running"

# The window system asks for the card again (as it does when part of the
# window comes back into view) while nothing else changes on the screen.
for _ in 1 2 3; do
    python3 "$expose" "$window" "$width" "$height"
    sleep 0.2
    photographs_match 1 "drawn again when asked"
done

# Another window over the card's top left quarter, then moved off it; put
# back over it and closed.
xmessage -geometry "$(( 88 * scale ))x$(( 110 * scale ))+$(( left + 20 ))+$(( top + 20 ))" -name cover \
    "over the card" 2>/dev/null &
cover=$!
pids="$pids $cover"
cover_window=$(timeout 10 xdotool search --sync --classname "^cover$" | head -n 1)
[ -n "$cover_window" ] || fail "the covering window did not appear"
sleep 0.5
xdotool windowmove "$cover_window" $(( left + 176 * scale + 10 )) "$top"
sleep 0.5
photographs_match 3 "another window moved off the card"
xdotool windowmove "$cover_window" $(( left + 30 )) $(( top + 50 ))
sleep 0.5
kill "$cover"
sleep 0.5
photographs_match 3 "another window over the card closed"
stop

# Full screen at nine times the card.
start 3840x2160x24 --fullscreen
[ "$scale" = 9 ] || fail "full screen on 3840x2160 shows the card at ${scale}x"
photographs_match 4 "full screen"
stop
echo "every photograph at 4x and 9x a frame of the card's, also after another window covered it"

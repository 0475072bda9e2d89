#!/bin/sh
# The desktop program's fallbacks on X11 show the card's frames as its
# usual way does. Without a graphics card it shows each frame through a
# shared-memory image of its own, on an X connection of its own:
#   no-shm          on a server without the MIT-SHM extension it shows them
#                   in SDL's window pixels instead;
#   remote          on a server reached over TCP, as from another machine,
#                   which offers MIT-SHM but refuses to attach memory that
#                   only the program's user may read, it gives its image up
#                   (catching the server's error) and shows them in SDL's
#                   window pixels;
#   no-own-display  where its own connection is refused (every connection
#                   the program's code opens, not SDL's, is refused by the
#                   preloaded no_own_x_connection library) the image is sent
#                   on SDL's connection, and no window-sized pixels of SDL's
#                   are made.
# Under a virtual X server of 1280 x 1024 the real program runs in a window
# (4x), which is then resized (to 3x with black borders) and hidden under
# another window for a moment, and full screen (4x with black borders), hidden
# too and taken out of full screen (F11) and back. After each step the window
# is photographed, and every photograph must be, pixel for pixel, a frame of
# the recorder's, each later than the last; Escape must end the card with
# status 0. Skipped (77) where Xvfb, xdotool, xdpyinfo (or, for remote, xauth)
# is missing, or where a graphics card's render node would draw the window
# through OpenGL instead.
#   usage: desktop_fallbacks.sh no-shm|remote|no-own-display <tinselby> <tinselby-record> <frame_match> <window_shot> <no_own_x_connection.so>
set -eu
mode="$1"
program="$2"
recorder="$3"
match="$4"
shoot="$5"
shim="$6"
for tool in Xvfb xdotool xdpyinfo; do command -v "$tool" >/dev/null 2>&1 || exit 77; done
for node in /dev/dri/renderD*; do [ -r "$node" ] && [ -w "$node" ] && exit 77; done
work=$(mktemp -d)
chmod 700 "$work"
case "$mode" in
no-shm) server_options="-nolisten tcp -extension MIT-SHM" ;;
remote)
    # Only clients with the cookie of $work/server.auth may connect over TCP.
    command -v xauth >/dev/null 2>&1 || exit 77
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    : >"$work/server.auth"
    : >"$work/client.auth"
    xauth -q -f "$work/server.auth" add :0 . "$cookie"
    server_options="-listen tcp -auth $work/server.auth"
    ;;
no-own-display) server_options="-nolisten tcp" ;;
*) echo "unknown mode $mode" >&2; exit 2 ;;
esac
xvfb=""
card=""
cleanup() {
    [ -n "$card" ] && kill "$card" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "$mode: $*" >&2; exit 1; }

# shellcheck disable=SC2086
Xvfb -displayfd 3 -screen 0 1280x1024x24 $server_options 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "the virtual X server did not start"
DISPLAY=":$(cat "$work/display")"
if [ "$mode" = remote ]; then
    DISPLAY="127.0.0.1$DISPLAY"
    XAUTHORITY="$work/client.auth"
    export XAUTHORITY
    xauth -q add "$DISPLAY" . "$cookie"
fi
XDG_RUNTIME_DIR="$work"
SDL_AUDIODRIVER=dummy
export DISPLAY XDG_RUNTIME_DIR SDL_AUDIODRIVER
unset SDL_RENDER_DRIVER SDL_VIDEODRIVER 2>/dev/null || true
if xdpyinfo -queryExtensions | grep -q 'MIT-SHM'; then
    [ "$mode" = no-shm ] && fail "the server offers MIT-SHM all the same"
else
    [ "$mode" != no-shm ] && fail "the server offers no MIT-SHM"
fi

started=$(date +%s)
shots=0
# photograph NAME: photographs the running card's window, the Nth photograph
# into $work/N.rgb, its size into N.size and NAME into N.name.
photograph() {
    shots=$((shots + 1))
    kill -0 "$card" 2>/dev/null || { cat "$work/card.err" >&2; fail "the card ended before $1"; }
    "$shoot" shot "$window" "$work/$shots.rgb" >"$work/$shots.size" || fail "$1: no photograph of the window"
    echo "$1" >"$work/$shots.name"
}
# run_card NAME ARGUMENTS...: starts the card, waits for its window and for
# the main scene (frame 45, about 3 s in), photographs it twice.
run_card() {
    run="$1"
    shift
    if [ "$mode" = no-own-display ]; then
        X_CONNECTION_LOG="$work/connections" LD_PRELOAD="$shim${LD_PRELOAD:+:$LD_PRELOAD}" \
            ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
            "$program" "$@" 2>"$work/card.err" &
    else
        "$program" "$@" 2>"$work/card.err" &
    fi
    card=$!
    window=$(timeout 20 xdotool search --sync --name '^Tinselby$' | head -n 1)
    [ -n "$window" ] || fail "no window appeared"
    sleep 3.5
    photograph "$run: first"
    sleep 0.3
    photograph "$run: a little later"
}
# wait_size SIZE: waits until the window is SIZE (WIDTHxHEIGHT).
wait_size() {
    for _ in $(seq 50); do
        [ "$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')" = "$1" ] && return 0
        sleep 0.1
    done
    fail "the window did not become $1"
}
# end_card: Escape must end the card with status 0.
end_card() {
    xdotool key --window "$window" Escape
    for _ in $(seq 100); do kill -0 "$card" 2>/dev/null || break; sleep 0.1; done
    status=0
    wait "$card" || status=$?
    card=""
    [ "$status" = 0 ] || { cat "$work/card.err" >&2; fail "the card ended with status $status"; }
}
# hide_and_show NAME: hides the window under another for a moment; shortly
# after, it must show the card again whole.
hide_and_show() {
    "$shoot" cover "$window" 300 || fail "$1: the window could not be covered"
    sleep 0.3
    photograph "$1"
}

# A 4x window, then resized to 600 x 700, where 3x fits with black borders.
run_card window
[ "$(cat "$work/1.size")" = "704 880" ] || fail "the window is $(cat "$work/1.size"), not a 4x 704 880"
xdotool windowsize "$window" 600 700
wait_size 600x700
sleep 0.5
photograph "window resized to 600x700"
hide_and_show "window uncovered"
end_card

# Full screen: the card 4x in the middle of the screen.
run_card "full screen" --fullscreen
full_size=$(cat "$work/$shots.size")
[ "$full_size" = "1280 1024" ] || fail "full screen is $full_size, not 1280 1024"
if [ "$mode" = no-own-display ]; then
    grep -q '^connected' "$work/connections" 2>/dev/null || fail "the library refusing connections was not loaded"
    grep -q '^refused' "$work/connections" || fail "the program never asked for a connection of its own"
fi
# What the program shares with the server is looked at where the system
# lists its shared memory.
if [ ! -r /proc/sysvipc/shm ]; then
    echo "$mode: /proc/sysvipc/shm cannot be read: the shared memory is not looked at"
elif [ "$mode" = no-own-display ]; then
    # With its own connection refused, the image the program shows the
    # frames in (shared memory it made, attached by it and the server) is
    # smaller than the window's pixels, which SDL would have made.
    segments=$(awk -v pid="$card" '$5 == pid && $7 >= 2 { print $4 }' /proc/sysvipc/shm)
    [ -n "$segments" ] || fail "the program shares no memory with the server"
    for bytes in $segments; do
        [ "$bytes" -lt $((1280 * 1024 * 4)) ] || fail "the program shares $bytes bytes, the window's pixels"
    done
elif [ "$mode" = remote ]; then
    # The program's own image, smaller than the window, was given up (SDL may
    # share the window's pixels with the server, which may read those).
    for bytes in $(awk -v pid="$card" '$5 == pid && $7 >= 2 { print $4 }' /proc/sysvipc/shm); do
        [ "$bytes" -ge $((1280 * 1024 * 4)) ] || fail "the server shares $bytes bytes with the program after all"
    done
else
    awk -v pid="$card" '$5 == pid { found = 1 } END { exit !found }' /proc/sysvipc/shm &&
        fail "the program made shared memory the server cannot use"
fi
hide_and_show "full screen: uncovered"
xdotool key --window "$window" F11
wait_size 704x880
sleep 0.5
photograph "full screen: F11 out of it"
xdotool key --window "$window" F11
wait_size 1280x1024
sleep 0.5
photograph "full screen: F11 into it again"
end_card
ran=$(( $(date +%s) - started ))

# The card shows a frame every 66 ms at most: 16 a second covers both runs.
frames=$(( (ran + 2) * 16 ))
"$recorder" --frames $frames --raw "$work/card.raw" 2>"$work/recorder.err" || fail "the recorder failed"
last=-1
shown=""
i=1
while [ "$i" -le "$shots" ]; do
    name=$(cat "$work/$i.name")
    # shellcheck disable=SC2046
    set -- $(cat "$work/$i.size")
    result=$("$match" --every-pixel "$work/$i.rgb" "$1" "$2" "$work/card.raw") || fail "photograph $i ($name, $1x$2): $result"
    frame=$(echo "$result" | tail -n 1 | sed 's/^frame \([0-9]*\).*/\1/')
    # Each run starts from the first frame; within one, each photograph must
    # show a later frame than the one before.
    case "$name" in *": first") last=-1 ;; esac
    [ "$frame" -gt "$last" ] || fail "photograph $i ($name) shows frame $frame, not after frame $last"
    last=$frame
    shown="$shown $frame"
    i=$((i + 1))
done
echo "$mode: $shots photographs, each a frame of the recorder's (frames$shown), Escape ended both runs with status 0"

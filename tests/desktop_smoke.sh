#!/bin/sh
# The desktop program in a real window under a virtual X server: the window
# is "Tinselby" with the desktop entry's class and icons of 16 to 256
# pixels, shows the display at the largest whole-number scale that fits (or
# the one asked for), cannot shrink
# below the card, says "(muted)" in its title while M has muted it, a
# second copy on the same display ends at once with status 0 (saying, when
# given a greeting, that the running copy keeps its own) while one on
# another display runs there on its own, full screen covers the screen with
# no window manager too (and F11 leaves it and comes back), and Escape ends
# the card with status 0. Skipped (77) where Xvfb, xdotool or xprop is missing.
#   usage: desktop_smoke.sh <tinselby executable>
set -eu
program="$1"
for tool in Xvfb xdotool xprop; do command -v "$tool" >/dev/null 2>&1 || exit 77; done

work=$(mktemp -d)
chmod 700 "$work"
pids=""
cleanup() {
    # The X servers' ids are kept in a file, so that a server started from
    # a subshell is ended too.
    for p in $pids $(cat "$work/servers" 2>/dev/null); do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "$*" >&2; exit 1; }

# Starts a virtual X server of size $1 whose display number goes to
# $work/display-$2.
start_x() {
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display-$2" >/dev/null 2>&1 &
    echo "$!" >>"$work/servers"
    for _ in $(seq 50); do [ -s "$work/display-$2" ] && break; sleep 0.1; done
}
# Waits for the card's window on display $1; prints its id.
card_window() {
    DISPLAY="$1" timeout 20 xdotool search --sync --name '^Tinselby$' | head -n 1
}
geometry() {
    DISPLAY="$1" xdotool getwindowgeometry "$2" | sed -n 's/.*Geometry: //p'
}

start_x 1280x1024x24 a
start_x 640x480x24 b
first=":$(cat "$work/display-a")"
second=":$(cat "$work/display-b")"
# A private runtime folder: the single-instance lock of a card the developer
# runs meanwhile is not this one's.
XDG_RUNTIME_DIR="$work"
SDL_AUDIODRIVER=dummy
export XDG_RUNTIME_DIR SDL_AUDIODRIVER

"$program" --help | grep -q -- '--fullscreen' || fail "--help does not list --fullscreen"
status=0; "$program" --scale 0 2>"$work/err" || status=$?
[ "$status" = 2 ] && grep -q "scale" "$work/err" || fail "--scale 0 was not refused with status 2"

DISPLAY="$first" "$program" &
card=$!; pids="$pids $card"
window=$(card_window "$first")
[ -n "$window" ] || fail "no Tinselby window appeared"

class=$(DISPLAY="$first" xprop -id "$window" WM_CLASS)
echo "$class" | grep -q '"org.tinselby.Tinselby", "org.tinselby.Tinselby"' || fail "window class: $class"
DISPLAY="$first" xprop -id "$window" WM_NORMAL_HINTS | grep -q 'minimum size: 176 by 220' ||
    fail "the window may shrink below the card"
# The window offers its icon at every size a desktop asks for.
icons=$(DISPLAY="$first" xprop -len 1000000 -id "$window" _NET_WM_ICON)
for size in 16 32 48 128 256; do
    echo "$icons" | grep -q "Icon ($size x $size)" || fail "the window has no $size x $size icon"
done
# 1280 x 1024 without a frame fits the 176 x 220 display four times.
size=$(geometry "$first" "$window")
[ "$size" = "704x880" ] || fail "window is $size, expected 704x880"

# M mutes the music and the title says so; M again gives both back.
title() {
    DISPLAY="$first" xprop -id "$window" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = //p'
}
wait_title() {
    for _ in $(seq 50); do [ "$(title)" = "$1" ] && return 0; sleep 0.1; done
    fail "the title is $(title), expected $1"
}
DISPLAY="$first" xdotool key --window "$window" m
wait_title '"Tinselby (muted)"'
DISPLAY="$first" xdotool key --window "$window" m
wait_title '"Tinselby"'

timeout 10 env DISPLAY="$first" "$program" 2>"$work/second.err" || fail "a second copy did not end with status 0"
[ ! -s "$work/second.err" ] || fail "a second copy said: $(cat "$work/second.err")"
# Given a greeting, it says in one line that the running copy keeps its own.
echo "Hello from a second copy" >"$work/greeting.txt"
timeout 10 env DISPLAY="$first" "$program" --greeting "$work/greeting.txt" 2>"$work/second.err" ||
    fail "a second copy with a greeting did not end with status 0"
[ "$(wc -l <"$work/second.err")" = 1 ] && grep -q 'keeps its own greeting' "$work/second.err" ||
    fail "a second copy with a greeting said: $(cat "$work/second.err")"
kill -0 "$card" || fail "the first copy ended when the second started"

# Another display gets a copy of its own, at the scale asked for.
DISPLAY="$second" "$program" --scale 2 &
other=$!; pids="$pids $other"
other_window=$(card_window "$second")
[ -n "$other_window" ] || fail "no window on the second display"
size=$(geometry "$second" "$other_window")
[ "$size" = "352x440" ] || fail "--scale 2 gave $size, expected 352x440"
DISPLAY="$second" xdotool key --window "$other_window" Escape

# Full screen with no window manager to size the window: the program sizes
# it over the screen itself, F11 puts it back where it was windowed (the
# largest scale of the card that fits: 352 x 440) and makes it full screen
# again.
start_x 800x600x24 c
third=":$(cat "$work/display-c")"
mkdir -m 700 "$work/third"
XDG_RUNTIME_DIR="$work/third" DISPLAY="$third" "$program" --fullscreen &
full=$!; pids="$pids $full"
full_window=$(card_window "$third")
[ -n "$full_window" ] || fail "no window on the full-screen display"
wait_size() {
    for _ in $(seq 50); do [ "$(geometry "$third" "$full_window")" = "$1" ] && return 0; sleep 0.1; done
    fail "$2: the window is $(geometry "$third" "$full_window"), expected $1"
}
wait_size 800x600 "--fullscreen without a window manager"
DISPLAY="$third" xdotool key --window "$full_window" F11
wait_size 352x440 "F11 out of full screen"
DISPLAY="$third" xdotool key --window "$full_window" F11
wait_size 800x600 "F11 into full screen"
DISPLAY="$third" xdotool key --window "$full_window" Escape

sleep 1
DISPLAY="$first" xdotool key --window "$window" Escape
for p in $card $other $full; do
    for _ in $(seq 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    status=0; wait "$p" || status=$?
    [ "$status" = 0 ] || fail "a card ended with status $status"
done
echo "window 704x880 of class org.tinselby.Tinselby, muted in its title, second copy ended, another display ran its own, full screen without a window manager covered the screen and F11 left and took it again, Escape ended them all"

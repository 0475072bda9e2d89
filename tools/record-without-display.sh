#!/bin/sh
# Without a display (none set, or none answering), `make run` records the
# card instead of showing it:
# twenty seconds with the music, as out/card.mp4 when ffmpeg is installed
# (out/card.gif otherwise) and out/card.wav.
#   usage: tools/record-without-display.sh [build folder]
set -eu

build="${1:-build}"
recorder="$build/tinselby-record"
out="out"

if [ ! -x "$recorder" ]; then
    echo "$recorder is missing: build it first with 'make build'." >&2
    exit 1
fi

mkdir -p "$out"
# Enlarged (nearest-neighbour) so that a desktop player shows the 176 x 220
# card at a comfortable size; the GIF less, to keep the file small.
if command -v ffmpeg >/dev/null 2>&1; then
    video="$out/card.mp4"
    scale=3
else
    video="$out/card.gif"
    scale=2
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display answers here (${DISPLAY:+DISPLAY=$DISPLAY }${WAYLAND_DISPLAY:+WAYLAND_DISPLAY=$WAYLAND_DISPLAY }names no running server), so the card is recorded instead."
else
    echo "No display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the card is recorded instead."
fi
"$recorder" --seconds 20 --scale "$scale" --video "$video" --wav "$out/card.wav"

echo
echo "Twenty seconds of the card are in $out/:"
echo "  $video   the pictures$( [ "${video##*.}" = mp4 ] && echo ' with the music' )"
echo "  $out/card.wav   the music alone"
echo
echo "To play them on a machine with a screen:"
case "$video" in
*.mp4)
    echo "  mpv $video            (or vlc, ffplay, or any web browser)" ;;
*)
    echo "  open $video in a web browser or an image viewer (it loops)"
    echo "  ffmpeg was not found, so the video has no sound; install it with"
    echo "  'sudo apt-get install ffmpeg' for an MP4 with the music." ;;
esac
echo "  aplay $out/card.wav          (or play, mpv, vlc)"

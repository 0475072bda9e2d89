#!/bin/sh
# Installs the Debian packages the build, the card and the tests need, when
# any is missing: as root with apt-get, otherwise through sudo; when neither
# is possible it prints the command to run and fails.
set -eu

PACKAGES="cmake make g++ pkg-config libsdl2-dev libopenmpt-dev libpng-dev libgtest-dev \
libbenchmark-dev libpixman-1-dev libgif-dev clang libclang-rt-dev"
if [ "${1:-}" = "--test" ]; then
    PACKAGES="$PACKAGES xvfb xauth xdotool x11-utils sox ffmpeg desktop-file-utils appstream help2man"
fi
if [ "${1:-}" = "--assets" ]; then
    # The art tools: Python with PIL (FreeType inside) and NumPy, and the DejaVu fonts.
    PACKAGES="python3 python3-pil python3-numpy fonts-dejavu-core fonts-dejavu-extra"
fi

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

command="apt-get install -y --no-install-recommends$missing"
if [ "$(id -u)" = 0 ]; then
    apt-get update -qq || true
    DEBIAN_FRONTEND=noninteractive $command
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo apt-get update -qq || true
    sudo DEBIAN_FRONTEND=noninteractive $command
else
    echo "Some packages are missing. Install them with:" >&2
    echo "  sudo apt-get update && sudo $command" >&2
    exit 1
fi

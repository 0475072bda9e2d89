#!/bin/sh
# Installs the Debian packages that are missing, when any is: as root with
# apt-get, otherwise through sudo; when neither is possible it prints the
# command to run and fails. apt's own output goes to a log that is shown only
# when the installation fails.
#   tools/install-deps.sh            what building and running the card needs
#   tools/install-deps.sh --test     that, and what the tests, benchmarks and fuzzers need
#   tools/install-deps.sh --web      the web page's build (make web): emscripten, node and npm, cmake
#   tools/install-deps.sh --assets   the art tools (make assets)
#   tools/install-deps.sh --deb      the Debian packages' build and check (make deb)
set -eu

# Building the card and the recorder, and running them.
PACKAGES="cmake make g++ pkg-config libsdl2-dev libopenmpt-dev libpng-dev libgif-dev"
if [ "${1:-}" = "--test" ]; then
    # The unit tests and benchmarks, the fuzzers (clang), the desktop smoke test
    # under a virtual X server (xprop reads the window's properties), the
    # recorder's MP4 and sound checks, the install check's validators, the
    # recorder's man page and nroff (groff-base), which lays the man page out
    # for the install check; the arm64 cross compiler and qemu-user, which
    # build and run the engine's tests for 64-bit ARM; the desktop benchmark's
    # window manager (openbox), which places, minimises and makes full screen
    # the window as a desktop does; python3, which checks the greeting font's
    # generated tables against their generator.
    PACKAGES="$PACKAGES libgtest-dev libbenchmark-dev libpixman-1-dev clang libclang-rt-dev \
xvfb xauth xdotool x11-utils sox ffmpeg desktop-file-utils appstream help2man groff-base \
g++-aarch64-linux-gnu qemu-user openbox python3"
fi
# The Debian packages (make deb, and the test that builds them): debhelper,
# dpkg's development tools (whose package builds also need build-essential)
# and lintian; help2man makes a man page.
DEB_PACKAGES="build-essential debhelper dpkg-dev lintian help2man"
if [ "${1:-}" = "--test" ] || [ "${1:-}" = "--deb" ]; then
    PACKAGES="$PACKAGES $DEB_PACKAGES"
fi
# The web page: Debian's emscripten, and npm for the page's music player.
# A node that did not come from Debian (with its own npm) is used as it is.
WEB_PACKAGES="emscripten"
command -v npm >/dev/null 2>&1 || WEB_PACKAGES="$WEB_PACKAGES nodejs npm"
if [ "${1:-}" = "--web" ]; then
    # CMake and a host compiler with libpng for the build's picture converter.
    PACKAGES="cmake make g++ pkg-config libpng-dev $WEB_PACKAGES"
fi
if [ "${1:-}" = "--test" ]; then
    # The browser test of the web page: the web build and headless chromium.
    PACKAGES="$PACKAGES $WEB_PACKAGES chromium"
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

command="apt-get install -y -q --no-install-recommends$missing"
if [ "$(id -u)" = 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo="sudo"
else
    echo "Some packages are missing. Install them with:" >&2
    echo "  sudo apt-get update && sudo $command" >&2
    exit 1
fi

log=$(mktemp "${TMPDIR:-/tmp}/tinselby-apt.XXXXXX")
trap 'rm -f "$log"' EXIT
echo "Installing the missing Debian packages:$missing"
$sudo apt-get update -q >"$log" 2>&1 || true
# shellcheck disable=SC2086
if ! $sudo env DEBIAN_FRONTEND=noninteractive $command >>"$log" 2>&1; then
    cat "$log" >&2
    echo "Installing the packages failed (apt's output is above)." >&2
    exit 1
fi

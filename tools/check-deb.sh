#!/bin/sh
# Builds the Debian packages (tools/build-deb.sh: debhelper, then lintian
# with no errors or warnings), unpacks all three into a scratch root with
# dpkg -x and checks them as a user of each would: the programs, their man
# pages, desktop entry, metainfo and icons in the program's package, and
# starting from the unpacked root; the shared engine with its SONAME in the
# library's package; and a consumer and the engine's examples built against
# the unpacked development package, through CMake and through pkg-config,
# with the compiler's default standard, and run.
#   usage: tools/check-deb.sh SOURCE_DIR SCRATCH_DIR
set -eu

source=$(cd "$1" && pwd)
scratch=$2
fail() { echo "deb check: $*" >&2; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
sh "$source/tools/build-deb.sh" "$source" "$scratch/work" "$scratch/debs" || fail "the packages do not build"

root="$scratch/root"
mkdir -p "$root"
for package in tinselby libtinselby-engine1 libtinselby-engine-dev; do
    deb=$(ls "$scratch/debs/${package}_"*.deb)
    dpkg-deb -x "$deb" "$root" || fail "dpkg -x $deb"
    # Each package says what it holds, and holds it.
    dpkg-deb -c "$deb" >"$scratch/$package.list"
done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib="usr/lib/$multiarch"
app=org.tinselby.Tinselby
has() { grep -q " \./$2\$" "$scratch/$1.list" || fail "$1 lacks $2"; }
has tinselby usr/bin/tinselby
has tinselby usr/bin/tinselby-record
has tinselby usr/share/man/man1/tinselby.1.gz
has tinselby usr/share/man/man1/tinselby-record.1.gz
has tinselby "usr/share/applications/$app.desktop"
has tinselby "usr/share/metainfo/$app.metainfo.xml"
has tinselby "usr/share/icons/hicolor/256x256/apps/$app.png"
has tinselby usr/share/doc/tinselby/copyright
has libtinselby-engine1 "$lib/libtinselby-engine.so.1.0.0"
has libtinselby-engine-dev usr/include/tinselby/gfx/surface.h
has libtinselby-engine-dev "$lib/pkgconfig/tinselby-engine.pc"
has libtinselby-engine-dev "$lib/cmake/tinselby/tinselbyConfig.cmake"
grep -q " \./$lib/libtinselby-engine.so.1 -> " "$scratch/libtinselby-engine1.list" ||
    fail "libtinselby-engine1 lacks the libtinselby-engine.so.1 link"
grep -q " \./$lib/libtinselby-engine.so -> " "$scratch/libtinselby-engine-dev.list" ||
    fail "libtinselby-engine-dev lacks the libtinselby-engine.so link"
if grep -q '\.a$\|usr/include' "$scratch/tinselby.list" "$scratch/libtinselby-engine1.list"; then
    fail "a development file is in the program's or the library's package"
fi
soname=$(readelf -d "$root/$lib/libtinselby-engine.so.1.0.0" | sed -n 's/.*SONAME.*\[\(.*\)\].*/\1/p')
[ "$soname" = libtinselby-engine.so.1 ] || fail "the packaged engine's SONAME is '$soname'"
dpkg-deb -f "$scratch/debs/tinselby_"*.deb Depends | grep -q 'libtinselby-engine1' ||
    fail "tinselby does not depend on libtinselby-engine1"
# No run path in the packaged programs (lintian's custom-library-search-path).
if readelf -d "$root/usr/bin/tinselby" "$root/usr/bin/tinselby-record" | grep -q 'RPATH\|RUNPATH'; then
    fail "a packaged program carries a run path"
fi

# The unpacked programs start (the engine found through LD_LIBRARY_PATH, as
# the system's folder would give it when installed).
run_env="LD_LIBRARY_PATH=$root/$lib"
env "$run_env" "$root/usr/bin/tinselby-record" --version >/dev/null || fail "the packaged tinselby-record does not start"
env "$run_env" "$root/usr/bin/tinselby" --help >/dev/null || fail "the packaged tinselby does not start"

# Programs of one's own against the unpacked development package.
log="$scratch/programs.log"
cmake -S "$source/tests/install-consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$root/usr" >"$log" 2>&1 ||
    fail "the consumer does not find the packaged engine (see $log)"
cmake --build "$scratch/consumer" >>"$log" 2>&1 || fail "the consumer does not build against the package (see $log)"
env "$run_env" "$scratch/consumer/consumer" || fail "the consumer built against the package gives wrong pixels"
pc="$root/$lib/pkgconfig"
# shellcheck disable=SC2046
c++ $(PKG_CONFIG_PATH="$pc" pkg-config --cflags tinselby-engine) "$source/tests/install-consumer/main.cpp" \
    $(PKG_CONFIG_PATH="$pc" pkg-config --libs tinselby-engine) -o "$scratch/consumer-pc" >>"$log" 2>&1 ||
    fail "the consumer does not build with the package's pkg-config flags (see $log)"
env "$run_env" "$scratch/consumer-pc" || fail "the consumer built with pkg-config gives wrong pixels"
cmake -S "$source/examples" -B "$scratch/examples" -DCMAKE_PREFIX_PATH="$root/usr" >>"$log" 2>&1 ||
    fail "the examples do not configure against the package (see $log)"
cmake --build "$scratch/examples" >>"$log" 2>&1 || fail "the examples do not build against the package (see $log)"
env "$run_env" "$scratch/examples/draw_and_save" "$scratch/example.png" || fail "the example fails against the package"
[ "$(od -An -tx1 -N8 "$scratch/example.png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the example wrote no PNG"
mkdir -p "$scratch/scene"
env "$run_env" "$scratch/examples/winter_scene" "$source/examples/star.png" "$scratch/scene" ||
    fail "the scene fails against the package"
[ "$(ls "$scratch/scene"/frame-*.png | wc -l)" = 4 ] || fail "the scene against the package wrote no four frames"
echo "deb check: three lintian-clean packages, unpacked, their programs started and the examples built against them"

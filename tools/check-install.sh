#!/bin/sh
# Installs a build into a scratch prefix and checks the result: every file in
# its place, the desktop file and the AppStream metainfo valid, and a small
# outside project that finds the engine through CMake and through pkg-config.
#   usage: tools/check-install.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR [EXTRA_FLAGS]
set -eu

build=$1
source=$2
scratch=$3
flags=${4:-}
prefix="$scratch/prefix"

fail() { echo "install check: $*" >&2; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || fail "cmake --install failed (see $scratch/install.log)"

libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
[ -n "$libdir" ] || libdir=lib
app=org.tinselby.Tinselby
for f in bin/tinselby bin/tinselby-record \
         "$libdir/libtinselby-engine.a" \
         include/tinselby/gfx/surface.h include/tinselby/gfx/blit.h include/tinselby/image/files.h \
         include/tinselby/text/font.h include/tinselby/fixmath/fixmath.h \
         "$libdir/pkgconfig/tinselby-engine.pc" \
         "$libdir/cmake/tinselby/tinselbyConfig.cmake" "$libdir/cmake/tinselby/tinselbyConfigVersion.cmake" \
         "$libdir/cmake/tinselby/tinselbyTargets.cmake" \
         "share/applications/$app.desktop" "share/metainfo/$app.metainfo.xml" \
         share/man/man1/tinselby.1 share/man/man1/tinselby-record.1 \
         share/doc/tinselby/LICENSE share/doc/tinselby/THIRD_PARTY_NOTICES.md share/doc/tinselby/CHANGELOG.md; do
    [ -f "$prefix/$f" ] || fail "missing $f"
done
# Every icon, each the size its folder names.
for size in 16 32 48 128 256; do
    icon="$prefix/share/icons/hicolor/${size}x$size/apps/$app.png"
    [ -f "$icon" ] || fail "missing the $size-pixel icon"
    # A PNG's width and height are big-endian 32-bit numbers at bytes 16 and 20.
    dims=$(od -An -tu1 -j16 -N8 "$icon" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4 "x" $5*16777216 + $6*65536 + $7*256 + $8 }')
    [ "$dims" = "${size}x$size" ] || fail "the $size-pixel icon is $dims"
done
grep -q 'video.*FILE' "$prefix/share/man/man1/tinselby-record.1" || fail "tinselby-record.1 lacks the options"
# Each example of the recorder's --help stays a line of its own in its man
# page, even laid out 200 columns wide.
if command -v nroff >/dev/null 2>&1; then
    wanted=$("$prefix/bin/tinselby-record" --help | grep -c '^ *tinselby-record --' || true)
    shown=$(nroff -man -rLL=200n "$prefix/share/man/man1/tinselby-record.1" 2>/dev/null | grep -c '^ *tinselby-record --' || true)
    [ "$shown" = "$wanted" ] || fail "tinselby-record.1 shows $shown example lines of the $wanted in --help"
else
    echo "nroff is not installed; the man page's examples are not checked"
fi
grep -q '<project_license>MIT</project_license>' "$prefix/share/metainfo/$app.metainfo.xml" ||
    fail "the metainfo names no project licence"

if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$prefix/share/applications/$app.desktop" || fail "desktop-file-validate"
else
    echo "desktop-file-validate is not installed; not checked"
fi
if command -v appstreamcli >/dev/null 2>&1; then
    appstreamcli validate --no-net "$prefix/share/metainfo/$app.metainfo.xml" || fail "appstreamcli validate"
else
    echo "appstreamcli is not installed; not checked"
fi

# Every installed header stands on its own with the installed ones.
for h in "$prefix"/include/tinselby/*/*.h; do
    name=${h#"$prefix/include/tinselby/"}
    echo "#include <tinselby/$name>" | c++ -std=c++20 -fsyntax-only -I"$prefix/include" -x c++ - ||
        fail "the installed header $name does not compile by itself"
done

# An outside project through the CMake package...
cmake -S "$source/tests/install-consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$scratch/consumer.log" 2>&1 ||
    fail "the consumer project does not find the package (see $scratch/consumer.log)"
cmake --build "$scratch/consumer" >>"$scratch/consumer.log" 2>&1 || fail "the consumer does not build (see $scratch/consumer.log)"
"$scratch/consumer/consumer" || fail "the consumer built with CMake gives wrong pixels"

# ...and through pkg-config.
pc="$prefix/$libdir/pkgconfig"
cxxflags=$(PKG_CONFIG_PATH="$pc" pkg-config --cflags tinselby-engine) || fail "pkg-config --cflags"
libs=$(PKG_CONFIG_PATH="$pc" pkg-config --libs tinselby-engine) || fail "pkg-config --libs"
# shellcheck disable=SC2086
c++ -std=c++20 $flags $cxxflags "$source/tests/install-consumer/main.cpp" $libs -o "$scratch/consumer-pc" ||
    fail "the consumer does not build with pkg-config's flags"
"$scratch/consumer-pc" || fail "the consumer built with pkg-config gives wrong pixels"
echo "install check: all in place"

#!/bin/sh
# Installs a build into a scratch prefix and checks the result: every file in
# its place, the desktop file and the AppStream metainfo valid, every engine
# header standing on its own, the engine library's symbols, and outside
# programs (a small consumer, and the example of docs/ENGINE.md) built
# against the installed engine through CMake and through pkg-config, with the
# compiler's default language standard. A build configured as `make run`
# does, with the engine the other way (shared when the build is static, and
# the reverse), is installed by component and whole, and checked the same.
#   usage: tools/check-install.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR [EXTRA_FLAGS]
# EXTRA_FLAGS go to the compiler and linker of the outside programs.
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

cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
libdir=$(cached CMAKE_INSTALL_LIBDIR)
[ -n "$libdir" ] || libdir=lib
version=$(cached CMAKE_PROJECT_VERSION)
case "$(cached BUILD_SHARED_LIBS)" in
    ON | on | TRUE | true | YES | yes | 1) kind=shared; engine_file=libtinselby-engine.so ;;
    *) kind=static; engine_file=libtinselby-engine.a ;;
esac
app=org.tinselby.Tinselby
for f in bin/tinselby bin/tinselby-record \
         "$libdir/$engine_file" \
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
# The installed programs start from the prefix (a shared engine is found beside them).
"$prefix/bin/tinselby-record" --version >/dev/null || fail "the installed tinselby-record does not start"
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
# The engine's headers include nothing of the program's.
if grep -l '#include <tinselby/\(app\|audio\|card\|shell\|platform\|recorder\)/' "$prefix"/include/tinselby/*/*.h; then
    fail "an installed header includes a header that is not installed"
fi

# The pkg-config file and the CMake package carry the project's version; the
# package refuses a request for another major version.
got=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --modversion tinselby-engine) || fail "pkg-config --modversion"
[ "$got" = "$version" ] || fail "pkg-config says version $got, the project is $version"
mkdir -p "$scratch/wrong-version"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(v LANGUAGES CXX)\nfind_package(tinselby 2.0 REQUIRED)\n' \
    >"$scratch/wrong-version/CMakeLists.txt"
if cmake -S "$scratch/wrong-version" -B "$scratch/wrong-version/build" -DCMAKE_PREFIX_PATH="$prefix" \
         >"$scratch/wrong-version.log" 2>&1; then
    fail "find_package(tinselby 2.0) accepted version $version"
fi

# check_library PREFIX KIND: the engine library is of that kind (a shared one
# with its SONAME and links), and every symbol it defines for others is in
# the namespace tinselby, none of them the program's state.
check_library() {
    lib="$1/$libdir"
    if [ "$2" = shared ]; then
        [ -f "$lib/libtinselby-engine.so.$version" ] || fail "missing $lib/libtinselby-engine.so.$version"
        [ -L "$lib/libtinselby-engine.so" ] || fail "libtinselby-engine.so is not a link"
        [ ! -e "$lib/libtinselby-engine.a" ] || fail "a shared build installed a static engine too"
        soname=$(readelf -d "$lib/libtinselby-engine.so.$version" | sed -n 's/.*SONAME.*\[\(.*\)\].*/\1/p')
        [ "$soname" = "libtinselby-engine.so.${version%%.*}" ] || fail "the shared engine's SONAME is '$soname'"
        [ "$(readlink -f "$lib/$soname")" = "$(readlink -f "$lib/libtinselby-engine.so.$version")" ] ||
            fail "$soname does not lead to the library"
        symbols=$(nm -D -C --defined-only "$lib/libtinselby-engine.so.$version")
    else
        [ -f "$lib/libtinselby-engine.a" ] || fail "missing $lib/libtinselby-engine.a"
        [ ! -e "$lib/libtinselby-engine.so" ] || fail "a static build installed a shared engine too"
        symbols=$(nm -C --defined-only "$lib/libtinselby-engine.a")
    fi
    # Strong global symbols only: weak ones (W, V, u) are the standard
    # library's templates, instantiated wherever they are used.
    # The linker's own symbols and a sanitised build's markers are not the
    # engine's names.
    strong=$(printf '%s\n' "$symbols" | awk 'NF >= 3 && $2 ~ /^[BCDGRST]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }' |
             grep -v '^\(_init\|_fini\|_edata\|_end\|__bss_start\)$' | grep -v '^__odr_asan\.\|^__asan_\|^___asan_' || true)
    [ -n "$strong" ] || fail "no symbols found in the $2 engine"
    outside=$(printf '%s\n' "$strong" |
              grep -v '^\(\(typeinfo\|typeinfo name\|vtable\|guard variable\) for \)\?tinselby::' || true)
    [ -z "$outside" ] || fail "the $2 engine defines symbols outside tinselby::: $outside"
    state=$(printf '%s\n' "$strong" |
            grep '^tinselby::\(backBuffer\|quitRequested\|displayInfo\|frameClock\|mainWindow\|suspended\|FrameClock\)\b' || true)
    [ -z "$state" ] || fail "the $2 engine holds the program's state: $state"
}

# check_frames FOLDER: the scene's four frames, PNGs of 160 x 120, each
# unlike the one before.
check_frames() {
    previous=""
    for n in 000 015 030 045; do
        frame="$1/frame-$n.png"
        [ -f "$frame" ] || fail "the scene wrote no frame-$n.png"
        [ "$(od -An -tx1 -N8 "$frame" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "frame-$n.png is no PNG"
        dims=$(od -An -tu1 -j16 -N8 "$frame" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4 "x" $5*16777216 + $6*65536 + $7*256 + $8 }')
        [ "$dims" = 160x120 ] || fail "frame-$n.png is $dims"
        if [ -n "$previous" ] && cmp -s "$previous" "$frame"; then fail "frame-$n.png is the frame before it again"; fi
        previous=$frame
    done
}

# check_programs PREFIX LABEL: the consumer through CMake and pkg-config, and
# the example through CMake, each built against PREFIX and run.
check_programs() {
    at=$1
    label=$2
    log="$scratch/programs-$label.log"
    cmake -S "$source/tests/install-consumer" -B "$scratch/consumer-$label" -DCMAKE_PREFIX_PATH="$at" \
          -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$log" 2>&1 ||
        fail "the consumer project does not find the $label package (see $log)"
    cmake --build "$scratch/consumer-$label" >>"$log" 2>&1 || fail "the consumer does not build, $label (see $log)"
    "$scratch/consumer-$label/consumer" || fail "the consumer built with CMake, $label, gives wrong pixels"

    pc="$at/$libdir/pkgconfig"
    cxxflags=$(PKG_CONFIG_PATH="$pc" pkg-config --cflags tinselby-engine) || fail "pkg-config --cflags"
    libs=$(PKG_CONFIG_PATH="$pc" pkg-config --libs tinselby-engine) || fail "pkg-config --libs"
    # No standard of our own: pkg-config's flags must bring what the headers need.
    # shellcheck disable=SC2086
    c++ $flags $cxxflags "$source/tests/install-consumer/main.cpp" $libs -o "$scratch/consumer-pc-$label" ||
        fail "the consumer does not build with pkg-config's flags, $label"
    # pkg-config gives no run-time path; a shared engine is found through the environment.
    LD_LIBRARY_PATH="$at/$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$scratch/consumer-pc-$label" ||
        fail "the consumer built with pkg-config, $label, gives wrong pixels"

    cmake -S "$source/examples" -B "$scratch/example-$label" -DCMAKE_PREFIX_PATH="$at" \
          -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >>"$log" 2>&1 ||
        fail "the example project does not configure, $label (see $log)"
    cmake --build "$scratch/example-$label" >>"$log" 2>&1 || fail "the example does not build, $label (see $log)"
    # The animated scene, through CMake and through pkg-config: a few of its
    # frames, each a PNG of the scene's size, no two alike.
    # shellcheck disable=SC2086
    c++ $flags $cxxflags "$source/examples/winter_scene.cpp" $libs -o "$scratch/winter-scene-pc-$label" ||
        fail "the scene does not build with pkg-config's flags, $label"
    for built in "$scratch/example-$label/winter_scene" "$scratch/winter-scene-pc-$label"; do
        frames="$scratch/scene-$label"
        rm -rf "$frames"
        mkdir -p "$frames"
        LD_LIBRARY_PATH="$at/$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$built" "$source/examples/star.png" "$frames" ||
            fail "the scene $built fails"
        check_frames "$frames"
    done
    picture="$scratch/example-$label.png"
    "$scratch/example-$label/draw_and_save" "$picture" || fail "the example, $label, fails"
    # A PNG (its signature) of the example's 64 x 40 pixels.
    [ "$(od -An -tx1 -N8 "$picture" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the example wrote no PNG"
    dims=$(od -An -tu1 -j16 -N8 "$picture" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4 "x" $5*16777216 + $6*65536 + $7*256 + $8 }')
    [ "$dims" = 64x40 ] || fail "the example's picture is $dims"
}

check_library "$prefix" "$kind"
check_programs "$prefix" "$kind"

# A second build the other way (shared when the build is static, and the
# reverse), configured and built as `make run` does: tests and benchmarks
# off, only the two programs built. Each component installs from it on its
# own (the program alone must start, a shared engine included), and then
# both into one prefix, which is checked like the first.
if [ "$kind" = static ]; then other=shared; other_switch=ON; else other=static; other_switch=OFF; fi
other_build="$scratch/run-build-$other"
other_prefix="$scratch/prefix-$other"
other_log="$scratch/run-build-$other.log"
cmake -S "$source" -B "$other_build" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS="$other_switch" \
      -DTINSELBY_TESTS=OFF -DTINSELBY_BENCH=OFF >"$other_log" 2>&1 ||
    fail "the $other build does not configure (see $other_log)"
cmake --build "$other_build" -j "${TINSELBY_CHECK_JOBS:-4}" --target tinselby tinselby-record >>"$other_log" 2>&1 ||
    fail "the $other build of the programs fails (see $other_log)"
for component in program development; do
    cmake --install "$other_build" --prefix "$scratch/prefix-$other-$component" --component "$component" \
          >>"$other_log" 2>&1 || fail "cmake --install --component $component fails after a make run build (see $other_log)"
done
[ -f "$scratch/prefix-$other-program/share/man/man1/tinselby-record.1" ] ||
    fail "the program component of a make run build lacks tinselby-record.1"
[ ! -e "$scratch/prefix-$other-program/include" ] || fail "the program component installed the headers"
[ ! -e "$scratch/prefix-$other-development/bin" ] || fail "the development component installed the programs"
# The programs of the program component alone start from their prefix,
# without LD_LIBRARY_PATH: a shared engine is found through their run path.
env -u LD_LIBRARY_PATH "$scratch/prefix-$other-program/bin/tinselby-record" --version >/dev/null ||
    fail "tinselby-record of the program component alone ($other) does not start"
cmake --install "$other_build" --prefix "$other_prefix" >>"$other_log" 2>&1 ||
    fail "cmake --install fails after a make run build (see $other_log)"
check_library "$other_prefix" "$other"
check_programs "$other_prefix" "$other"
echo "install check: all in place, the engine checked static and shared, the make run build installed"

#!/bin/sh
# Builds the Debian packages (tinselby, libtinselby-engine1,
# libtinselby-engine-dev) from a copy of the source tree, with debhelper,
# and checks them with lintian: any error or warning fails (the overrides in
# debian/*.lintian-overrides say why each is there).
#   usage: tools/build-deb.sh SOURCE_DIR WORK_DIR OUT_DIR
# WORK_DIR holds the copy and the package build; the .deb files and the
# .changes end in OUT_DIR. JOBS sets the build's parallel jobs.
set -eu

source=$(cd "$1" && pwd)
work=$2
out=$3
jobs=${JOBS:-4}

fail() { echo "deb: $*" >&2; exit 1; }
for tool in dpkg-buildpackage dh lintian; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (tools/install-deps.sh --test installs it)"
done

version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
tree="$work/tinselby-$version"
rm -rf "$work"
mkdir -p "$tree" "$out"
# The files of the tree, committed or not, without the build folders and
# anything else git ignores; a tree without git is copied whole but for those.
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # (A file deleted but not yet committed is passed over.)
    (cd "$source" && git ls-files -co --exclude-standard -z |
        tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$tree"
else
    (cd "$source" && tar --exclude='./build*' --exclude=./out --exclude=./.git -cf - .) | tar -xf - -C "$tree"
fi

log="$work/build.log"
echo "Building the Debian packages in $work/ ..."
(cd "$tree" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -b -us -uc) >"$log" 2>&1 ||
    { tail -n 60 "$log" >&2; fail "dpkg-buildpackage failed (the whole log is $log)"; }

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
changes="$work/tinselby_${version}_$arch.changes"
[ -f "$changes" ] || fail "no $changes"
# Info and pedantic tags are not failures; errors and warnings are.
lintian --fail-on error,warning --tag-display-limit 0 "$changes" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian found errors or warnings"; }
for package in tinselby libtinselby-engine1 libtinselby-engine-dev; do
    deb="$work/${package}_${version}_$arch.deb"
    [ -f "$deb" ] || fail "no $deb"
    cp "$deb" "$out/"
done
cp "$changes" "$out/"
echo "Done: $(cd "$out" && ls ./*.deb | tr '\n' ' ')(lintian: $work/lintian.log)"

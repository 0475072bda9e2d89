#!/bin/sh
# Checks which parts of src/tinselby may include which: the engine (gfx,
# fixmath, image, text) builds on nothing of the program's, gfx does no file
# I/O (so it includes nothing from image), and the card reads the shell's
# state through shell/ without including app/. Lists every include that
# breaks the rule and fails if there is one.
#   usage: tools/check-layers.sh SOURCE_DIR
set -eu
source=$1

# part: the parts its files may include (besides its own).
allowed() {
    case $1 in
        fixmath) echo "" ;;
        gfx) echo "fixmath" ;;
        image) echo "gfx fixmath" ;;
        text) echo "gfx fixmath image" ;;
        shell) echo "gfx" ;;
        audio) echo "gfx fixmath image platform" ;;
        card) echo "gfx fixmath image text audio shell" ;;
        app) echo "gfx fixmath image text audio shell card platform" ;;
        platform) echo "gfx fixmath image" ;;
        recorder | web) echo "gfx fixmath image text audio shell card app platform" ;;
        *) echo "?" ;;
    esac
}

status=0
for dir in "$source"/src/tinselby/*/; do
    part=$(basename "$dir")
    ok=$(allowed "$part")
    if [ "$ok" = "?" ]; then
        echo "layers: src/tinselby/$part is a part with no rule in tools/check-layers.sh" >&2
        status=1
        continue
    fi
    # Every include of another part, as file:line:part.
    includes=$(grep -rnoE '#include <tinselby/[a-z_]+/' "$dir" | sed -E 's|#include <tinselby/([a-z_]+)/$|\1|') || true
    for hit in $includes; do
        other=${hit##*:}
        [ "$other" = "$part" ] && continue
        case " $ok " in *" $other "*) continue ;; esac
        echo "layers: ${hit%:*} includes $other/, which $part/ may not" >&2
        status=1
    done
done
[ $status -eq 0 ] && echo "layers: every include runs the allowed way"
exit $status

#!/bin/sh
# The committed greeting font tables are what tools/art/greeting_tables.py
# makes: run it again and compare. Skipped (77) without python3, or when its
# unicodedata is another Unicode version than the one the tables were made
# from (the tables name it).
#   usage: greeting_tables_check.sh SOURCE_DIR SCRATCH_FILE
set -eu
source="$1"
made="$2"
committed="$source/src/tinselby/card/greeting_font_tables.h"
python=$(command -v python3 || true)
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
if [ -z "$python" ]; then
    echo "skipped: no python3 to run the tables' generator"
    exit 77
fi
"$python" "$source/tools/art/greeting_tables.py" "$made"
version() { sed -n 's/.*(Unicode \([0-9.]*\)).*/\1/p' "$1" | head -n 1; }
if [ "$(version "$committed")" != "$(version "$made")" ]; then
    echo "skipped: this python3 has Unicode $(version "$made"), the tables were made from $(version "$committed")"
    exit 77
fi
if ! cmp -s "$committed" "$made"; then
    diff "$committed" "$made" | head -n 20 >&2
    echo "the committed greeting font tables are not what the generator makes: run make assets" >&2
    exit 1
fi
echo "the greeting font tables are the generator's (Unicode $(version "$made"))"

#!/bin/sh
# Installs the npm packages a folder's package-lock.json pins into another
# folder, quietly (npm's output is shown only when it fails), and marks it
# done with a file named "installed".
#   tools/npm-install.sh FOLDER_WITH_LOCK_FILE TARGET_FOLDER
set -eu
from="$1"
to="$2"
mkdir -p "$to"
cp "$from/package.json" "$from/package-lock.json" "$to/"
if ! npm ci --prefix "$to" --ignore-scripts --no-audit --no-fund --loglevel=error >"$to/npm.log" 2>&1; then
    cat "$to/npm.log" >&2
    echo "Installing the npm packages of $from failed (npm's output is above)." >&2
    exit 1
fi
touch "$to/installed"

#!/bin/sh
# Runs one of the web page's browser tests (page_test.mjs unless another is
# named). Skipped (77) only where
# node or chromium is missing; a page or test packages not yet made are a
# failure, with what to run.
#   usage: page_test.sh RECORDER PAGE_DIR NPM_DIR [TEST.mjs]
set -eu
recorder="$1"
page="$2"
npm="$3"
test="${4:-page_test.mjs}"
chromium=$(command -v chromium || true)
if ! command -v node >/dev/null 2>&1 || [ -z "$chromium" ]; then
    echo "skipped: the web page's test needs node and chromium (tools/install-deps.sh --test installs them)"
    exit 77
fi
if [ ! -f "$page/index.html" ]; then
    echo "no web page in $page: run make web (make test does)" >&2
    exit 1
fi
if [ ! -f "$npm/installed" ]; then
    echo "no puppeteer-core in $npm: run make test, which installs it" >&2
    exit 1
fi
exec node "$(dirname "$0")/$test" "$page" "$recorder" "$npm" "$chromium"

#!/bin/sh
# The card's frame pass in WebAssembly under node against the same program
# built natively, on this machine: each case's time a frame natively with
# SSE2 and AVX2 and in wasm (with its SIMD kernels), the wasm time over the
# SSE2 one, and the goal for that ratio. The last frames' checksums must
# agree: the three builds draw the same pixels.
#
#   sh bench/web/frame_pass.sh NATIVE_FRAME_PASS WASM_FRAME_PASS_JS [FRAMES]
set -eu
native=$1
wasm=$2
frames=${3:-500}
GOAL=4

out=$(mktemp -d "${TMPDIR:-/tmp}/tinselby-frame-pass.XXXXXX")
trap 'rm -rf "$out"' EXIT
TINSELBY_KERNELS=sse2 "$native" "$frames" >"$out/sse2"
TINSELBY_KERNELS=avx2 "$native" "$frames" >"$out/avx2"
node "$wasm" "$frames" >"$out/wasm"

printf '%-16s %10s %10s %10s %11s %5s\n' case sse2_us avx2_us wasm_us wasm/sse2 goal
status=0
for name in $(awk '$1 != "checksum" { print $1 }' "$out/sse2"); do
    s=$(awk -v n="$name" '$1 == n { print $3 }' "$out/sse2")
    a=$(awk -v n="$name" '$1 == n { print $3 }' "$out/avx2")
    w=$(awk -v n="$name" '$1 == n { print $3 }' "$out/wasm")
    awk -v n="$name" -v s="$s" -v a="$a" -v w="$w" -v g="$GOAL" 'BEGIN {
        r = w / s
        printf "%-16s %10.2f %10.2f %10.2f %10.2fx %5s%s\n", n, s, a, w, r, g "x", (r > g ? "  OVER" : "")
    }'
done
# The kernel set each build ran (wasm names its own; the native one may
# fall back when the CPU lacks AVX2).
echo "sets: native $(awk 'NR == 1 { print $2 }' "$out/sse2") and $(awk 'NR == 1 { print $2 }' "$out/avx2"), web $(awk 'NR == 1 { print $2 }' "$out/wasm")"
for k in avx2 wasm; do
    if [ "$(grep checksum "$out/$k")" != "$(grep checksum "$out/sse2")" ]; then
        echo "the $k build's last frame differs from the sse2 build's" >&2
        status=1
    fi
done
exit $status

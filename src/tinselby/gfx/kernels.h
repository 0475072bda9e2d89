// The pixel loops behind the translucent and blend-mode blitters (and the
// row copies of blit, the translucent fills and lines, and the runs of the
// translucent run-mask blits), in several builds of the same rules: a plain
// scalar loop (any CPU), SSE2 (every x86-64 CPU), AVX2 (chosen at run time
// when the CPU has it), NEON (every 64-bit ARM CPU) and WebAssembly SIMD (the
// web build). All of them give the same pixels for every input; the vector ones work on
// 16-bit lanes, a pixel's three channels split apart or in their fields,
// where the weighted mix c + floor((t - c) * w / 64) and the blend-table
// formulas fit 16-bit multiplies exactly.
//
// A blitter clips first, then picks the kernel set once for the call and
// hands the whole clipped rectangle to one kernel; the rows are walked
// inside it. This header only declares plain records and functions, so the
// AVX2 build of the loops can include it without pulling in any inline code
// that other files share.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tinselby {

enum class KernelPath : std::uint8_t {
    scalar,  // plain per-pixel loops
    sse2,    // 8 pixels per step (x86-64 baseline)
    avx2,    // 16 pixels per step
    neon,    // 8 pixels per step (64-bit ARM)
    wasm,    // 8 pixels per step (WebAssembly SIMD, the web build)
};

// Every path, in the order of the enumeration and of kernelPathName's names:
// what TINSELBY_KERNELS may name, and what a warning about it lists.
inline constexpr KernelPath KERNEL_PATHS[] = {KernelPath::scalar, KernelPath::sse2, KernelPath::avx2, KernelPath::neon,
                                              KernelPath::wasm};

// A clipped rectangle of rows. `d` is the destination's first pixel, `s`
// and `t` the first and second source's, `m` the mask's (unused ones may be
// null); each pitch is its Surface's width in pixels. w and h are at least 1.
// A kernel reads each pixel's inputs before it writes that pixel, and never
// reads or writes outside the w x h pixels of each Surface; d must not share
// storage with s, t or m unless `overlapping` says so and the set is the
// scalar one (a Surface drawn onto itself takes the scalar set).
struct PixelRows {
    std::uint16_t* d = nullptr;
    const std::uint16_t* s = nullptr;
    const std::uint16_t* t = nullptr;
    const std::uint16_t* m = nullptr;
    std::ptrdiff_t dPitch = 0, sPitch = 0, tPitch = 0, mPitch = 0;
    int w = 0, h = 0;
    // d shares storage with s, t or m (a Surface drawn onto itself): only the
    // scalar set takes such rows, and walks them strictly pixel by pixel.
    bool overlapping = false;
};

// The constants of one call: the key (source pixels equal to it leave d
// alone in the keyed kernels), a colour, a mixing weight 0..63 and an alpha
// byte 4..255 for the mask kernels.
struct PixelParams {
    std::uint16_t key = 0;
    std::uint16_t colour = 0;
    int weight = 0;
    int alpha = 255;
};

using PixelKernel = void (*)(const PixelRows&, const PixelParams&);
// A batch: `count` rectangles (a sprite each) through one rule with the same
// constants, in order, as `count` calls of the rule's kernel would draw them;
// the set-up is made once. count may be 0. The rectangles may overlap one
// another (a later sprite is drawn over an earlier one) but none overlaps
// its own sources, and none is `overlapping`.
using PixelBatchKernel = void (*)(const PixelRows* rows, int count, const PixelParams&);

// A batch of sprites cut from a few cells of the same sheets. Each cell is
// a PixelRows whose d is unused: its sources, their pitches, its size and
// the destination's pitch. Each sprite is where its rectangle starts in the
// destination, which cell it draws (0 <= cell < cellCount) and, for a
// sprite the destination's edges cut, which part of the cell: w > 0 draws
// only columns left .. left + w - 1 of rows top .. top + h - 1 of the cell
// (a window inside it), with d at the window's first pixel; w == 0 draws the
// whole cell. The sprites are drawn in order, each as the rule's kernel
// would draw its cell's rows (or the window of them, the sources moved to
// the window's first pixel) with d in place, under the same terms as a
// PixelBatchKernel's rectangles. cellCount is at most CELL_BATCH_CELLS;
// count may be 0.
struct CellSprite {
    std::uint16_t* d = nullptr;
    int cell = 0;
    std::uint16_t left = 0, top = 0, w = 0, h = 0;
};
inline constexpr int CELL_BATCH_CELLS = 16;
using CellBatchKernel = void (*)(const PixelRows* cells, int cellCount, const CellSprite* sprites, int count,
                                 const PixelParams&);

// Mask weight rule of the mask kernels: m = (mask >> 5) & 63; at alpha 255
// the weight is m, otherwise floor(m * alpha / 256).
// Blend colour through a table: per channel on the 8-bit scale (red and blue
// << 3, green << 2), screen e = 255 - floor((255 - i)(255 - k) / 256);
// overlay e = floor(k * i / 128) for i < 128, else
// 255 - floor((255 - i)(255 - k) / 128); i destination, k source; back by >> 3
// (red, blue) or >> 2 (green).
struct KernelSet {
    KernelPath path;
    PixelKernel copy;           // d = s, each row a block copy
    PixelKernel mix;            // d = mix565(d, s, weight)
    PixelKernel average;        // d = average565(d, s)
    PixelKernel maskedMix;      // d = mix565(d, s, mask weight at alpha)
    PixelKernel keyedStore;     // s != key: d = s
    PixelKernel keyedMix;       // s != key: d = mix565(d, s, weight)
    PixelKernel keyedAverage;   // s != key: d = average565(s, d)
    PixelKernel tintSolid;      // s != key: d = colour
    PixelKernel tintHalf;       // s != key: d = average565(s, colour)
    PixelKernel tintMix;        // s != key: d = mix565(s, colour, weight)
    PixelKernel mixToColour;    // d = mix565(d, colour, weight); reads no source
    PixelKernel fill;           // d = colour; reads no source
    PixelKernel screen;         // d = mix565(d, screen colour of s over d, 63)
    PixelKernel overlay;        // d = mix565(d, overlay colour of s over d, 63)
    PixelKernel screenMasked;   // d = mix565(d, screen colour of s over d, m's green field)
    PixelKernel overlayMasked;  // the same through the overlay table
    PixelKernel screenWash;     // d = mix565(d, screen colour of `colour` over d, green field of s); s is the mask
    PixelKernel overlayWash;    // the same through the overlay table
    PixelKernel screenKeyed;    // s != key: as screen
    PixelKernel overlayKeyed;   // s != key: as overlay
    // The snowflake's two steps for each pixel in turn: d = mix565(d, screen
    // colour of s over d, 63), then d = mix565(d, t, mask weight at alpha).
    PixelKernel screenThenMasked;
    // Batches of the rules sprites are drawn with (the snow, lines of text).
    PixelBatchKernel keyedStoreBatch;
    PixelBatchKernel tintSolidBatch;
    PixelBatchKernel tintHalfBatch;
    PixelBatchKernel tintMixBatch;
    // Batches of one-row runs (the run-mask blitters' opaque stretches).
    PixelBatchKernel mixBatch;          // each rectangle as mix
    PixelBatchKernel mixToColourBatch;  // each rectangle as mixToColour
    // The snow's batch given by cell: each sprite as screenThenMasked of its cell.
    CellBatchKernel screenThenMaskedCells;
};

// The set for a path; a path this build or CPU lacks gives the best one below
// it in its own family (avx2 -> sse2 -> scalar; neon, wasm -> scalar).
const KernelSet& kernelSetFor(KernelPath path);
// The set the blitters use. Chosen once per process, on first use: the
// TINSELBY_KERNELS environment variable ("scalar", "sse2", "avx2", "neon",
// "wasm") if set,
// else the build's default (CMake option TINSELBY_KERNELS), else the best the
// CPU has; never above what the CPU has. A value it cannot follow is named in
// one line on standard error (chooseKernelPath's warning), once.
const KernelSet& activeKernels();
// How activeKernels chooses: `forced` is TINSELBY_KERNELS's value (null when
// unset), `buildDefault` the build's default (null for the best the CPU
// has). Returns the path to use, always one this build and CPU can run. When
// `forced` names no path, or one that cannot run here, `warning` (of
// `warningSize` bytes) gets one line without a newline that names the value,
// the valid names and the path used instead; otherwise it is made empty.
KernelPath chooseKernelPath(const char* forced, const char* buildDefault, char* warning, std::size_t warningSize);
// Makes the blitters use `path` (or the best below it that is available)
// from now on; returns the path now in use. For tests and benchmarks.
KernelPath useKernelPath(KernelPath path);
// Whether the build and this CPU can run `path` as it is.
bool kernelPathAvailable(KernelPath path);
// "scalar", "sse2", "avx2", "neon", "wasm".
const char* kernelPathName(KernelPath path);
// Parses a name as kernelPathName gives it; false leaves `path` alone.
bool parseKernelPath(const char* name, KernelPath& path);

// The vector sets themselves (each only where its instructions are: SSE2 and
// AVX2 on x86-64, NEON on 64-bit ARM, wasm in a web build with SIMD;
// elsewhere the set below it).
const KernelSet& sse2Kernels();
const KernelSet& avx2Kernels();
const KernelSet& neonKernels();
const KernelSet& wasmKernels();
const KernelSet& scalarKernels();
// The scalar set's plain twin: the blend rules (screen, overlay and the glow
// and core) looked up in the blend tables one pixel at a time, as they are
// stated, the keyed mix through mix565 behind a branch on the key, the fill
// by plain stores, the rest as the scalar set; the scalar set is checked
// against it. Its path is `scalar`; no blitter chooses it.
const KernelSet& plainKernels();

} // namespace tinselby

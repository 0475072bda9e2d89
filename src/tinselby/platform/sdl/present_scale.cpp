/*
 * Enlarges RGB565 pixels into blocks of 32-bit pixels and finds which tiles of a frame changed.
 * The public enlarging calls, the reference aside, end in enlargeThrough, which checks the sizes,
 * turns the byte pitch into pixels and picks the AVX2 function, a lane type's enlargeRuns or
 * enlargeScalar. The lane types here supply the vector steps that the shared templates are built
 * from. changedRects writes no pixels: it gathers the bits of lanes::changedBits, which the vector
 * scan uses too, over each band of tiles. No frame is kept between calls, so the caller holds both
 * the previous and the current one.
 */
#include <tinselby/platform/sdl/present_scale.h>

#include <algorithm>
#include <cstring>

#include <tinselby/platform/sdl/present_scale_lanes.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
// Needs 64-bit ARM because vaddv_u8, vdupq_laneq_u32 and vzip1q_u32, used below, do not exist in
// 32-bit NEON.
#define TINSELBY_NEON_ENLARGE 1
#endif

namespace tinselby {

namespace platform::sdl {

namespace {

#if defined(__SSE2__)
// Four 32-bit pixels a vector.
struct Sse2Lanes {
    using V = __m128i;
    static constexpr int N = 4;

    static V set1(std::uint32_t c) { return _mm_set1_epi32(static_cast<int>(c)); }
    static std::uint32_t first(V v) { return static_cast<std::uint32_t>(_mm_cvtsi128_si32(v)); }
    // Reads exactly 4 pixels (8 bytes), so s must have that many; spreadRow copies a shorter run
    // into a padded array first. Each channel is masked and shifted into its byte, then its top
    // bits are shifted into the low bits left empty. 0x8410 gives red 0x800000 | 0x040000, green
    // 0x8000 | 0x0200 and blue 0x80 | 0x04, together 0xFF848284.
    static V widen(const std::uint16_t* s)
    {
        const V p = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const V*>(s)), _mm_setzero_si128());
        const V r = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(p, set1(0xF800)), 8),
                                 _mm_slli_epi32(_mm_and_si128(p, set1(0xE000)), 3));
        const V g = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(p, set1(0x07E0)), 5),
                                 _mm_srli_epi32(_mm_and_si128(p, set1(0x0600)), 1));
        const V b = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(p, set1(0x001F)), 3),
                                 _mm_srli_epi32(_mm_and_si128(p, set1(0x001C)), 2));
        return _mm_or_si128(_mm_or_si128(r, g), _mm_or_si128(b, set1(0xFF000000u)));
    }
    // The shuffle takes its pattern as a compile-time constant, so each lane needs its own case.
    // The pattern repeats the 2-bit lane number four times: lane 1 is 01 01 01 01, or 0x55.
    static V lane(V v, int k)
    {
        switch (k) {
        case 0: return _mm_shuffle_epi32(v, 0x00);
        case 1: return _mm_shuffle_epi32(v, 0x55);
        case 2: return _mm_shuffle_epi32(v, 0xAA);
        default: return _mm_shuffle_epi32(v, 0xFF);
        }
    }
    // Pixels 0 1 2 3 become 0 0 1 1 in lo and 2 2 3 3 in hi, which is a row at scale 2.
    static void doubled(V v, V& lo, V& hi)
    {
        lo = _mm_unpacklo_epi32(v, v);
        hi = _mm_unpackhi_epi32(v, v);
    }
    static V loadu(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
    static void storeu(std::uint32_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
    // p must be 16-byte aligned, or the store faults. copyRowStreaming ensures it by streaming
    // only from the start of a 64-byte line.
    static void stream(std::uint32_t* p, V v) { _mm_stream_si128(reinterpret_cast<V*>(p), v); }
    // Streamed stores are weakly ordered; enlargeRuns calls this once after its last row, so that
    // they come before whatever is stored next.
    static void fence() { _mm_sfence(); }
};
#endif

#if defined(TINSELBY_NEON_ENLARGE)
// Four 32-bit pixels a vector, for 64-bit ARM.
struct NeonLanes {
    using V = uint32x4_t;
    static constexpr int N = 4;

    static V set1(std::uint32_t c) { return vdupq_n_u32(c); }
    static std::uint32_t first(V v) { return vgetq_lane_u32(v, 0); }
    // The same masks and shifts as in Sse2Lanes::widen, and the same need for 4 readable pixels at
    // s.
    static V widen(const std::uint16_t* s)
    {
        const V p = vmovl_u16(vld1_u16(s));
        const V r = vorrq_u32(vshlq_n_u32(vandq_u32(p, set1(0xF800)), 8), vshlq_n_u32(vandq_u32(p, set1(0xE000)), 3));
        const V g = vorrq_u32(vshlq_n_u32(vandq_u32(p, set1(0x07E0)), 5), vshrq_n_u32(vandq_u32(p, set1(0x0600)), 1));
        const V b = vorrq_u32(vshlq_n_u32(vandq_u32(p, set1(0x001F)), 3), vshrq_n_u32(vandq_u32(p, set1(0x001C)), 2));
        return vorrq_u32(vorrq_u32(r, g), vorrq_u32(b, set1(0xFF000000u)));
    }
    // The lane number must be a constant here too, hence the switch; k is 0 to 3.
    static V lane(V v, int k)
    {
        switch (k) {
        case 0: return vdupq_laneq_u32(v, 0);
        case 1: return vdupq_laneq_u32(v, 1);
        case 2: return vdupq_laneq_u32(v, 2);
        default: return vdupq_laneq_u32(v, 3);
        }
    }
    static void doubled(V v, V& lo, V& hi)
    {
        lo = vzip1q_u32(v, v);
        hi = vzip2q_u32(v, v);
    }
    static V loadu(const std::uint32_t* p) { return vld1q_u32(p); }
    static void storeu(std::uint32_t* p, V v) { vst1q_u32(p, v); }
    static void stream(std::uint32_t* p, V v) { vst1q_u32(p, v); }  // no store that bypasses the cache here
    // Nothing to order, since stream is an ordinary store here.
    static void fence() {}
};
#endif

} // namespace

// n must not exceed 64, since pixel i is shifted to bit i of one 64-bit word. Bits from n up stay
// 0, so callers can pass a short last piece of a row and find no change past its end.
std::uint64_t lanes::changedBits(const std::uint16_t* a, const std::uint16_t* b, int n)
{
    std::uint64_t bits = 0;
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const __m128i same = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
        // The compare leaves 0xFFFF in equal lanes; packing makes each lane a byte and movemask
        // takes one bit from each. The pack fills both halves with the same 8 results, so only the
        // low 8 bits are kept. If only pixel 2 differs, sameBits is 0xFB and its complement 0x04
        // is what gets shifted to i.
        const unsigned sameBits = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(same, same))) & 0xFFu;
        bits |= std::uint64_t{~sameBits & 0xFFu} << i;
    }
#elif defined(TINSELBY_NEON_ENLARGE)
    // NEON has no movemask: each differing lane keeps its own power of two, and adding the lanes
    // gives the mask. The sum is at most 255, so it fits the byte vaddv_u8 returns.
    static const std::uint8_t laneBits[8] = {1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x8_t weights = vld1_u8(laneBits);
    for (; i + 8 <= n; i += 8) {
        const uint8x8_t differ = vmvn_u8(vmovn_u16(vceqq_u16(vld1q_u16(a + i), vld1q_u16(b + i))));
        bits |= std::uint64_t{vaddv_u8(vand_u8(differ, weights))} << i;
    }
#endif
    // Takes the last n % 8 pixels, or all of them in a build without vectors.
    for (; i < n; ++i)
        bits |= std::uint64_t{a[i] != b[i]} << i;
    return bits;
}

namespace {

// The scalar form: each pixel widened once and stored `scale` times, the
// block's other rows copied from its first.
void enlargeScalar(const std::uint16_t* previous, const std::uint16_t* current, int sourcePitch, DisplayRect r,
                   int scale, std::uint32_t* out, std::size_t outPitch, ChangedBoxes* boxes)
{
    lanes::forEachChange(previous, current, sourcePitch, r, [&](int x, int y, int w) {
        // A full enlarge has no changes to note; enlargeRuns leaves the boxes alone in that case
        // too.
        if (previous != nullptr)
            lanes::noteRun(boxes, x, y, w, scale);
        const std::size_t rowBytes = static_cast<std::size_t>(w) * scale * sizeof(std::uint32_t);
        const std::uint16_t* s = current + static_cast<std::size_t>(y) * sourcePitch + x;
        // Display pixel (2, 1) at scale 3 starts at out + 3 * outPitch + 6.
        std::uint32_t* first = out + static_cast<std::size_t>(y) * scale * outPitch + static_cast<std::size_t>(x) * scale;
        std::uint32_t* d = first;
        for (int i = 0; i < w; ++i) {
            const std::uint32_t c = xrgbFrom565(s[i]);
            for (int j = 0; j < scale; ++j)
                *d++ = c;
        }
        // Only the run's own pixels are copied down, so what lies between runs in these rows stays
        // as it was.
        for (int i = 1; i < scale; ++i)
            std::memcpy(first + static_cast<std::size_t>(i) * outPitch, first, rowBytes);
    });
}

// enlargeTo8888 (`previous` null) or enlargeChangesTo8888 through `path`.
void enlargeThrough(KernelPath path, const std::uint16_t* previous, const std::uint16_t* current, int sourcePitch,
                    DisplayRect rect, int scale, std::uint32_t* out, std::size_t outPitchBytes, ChangedBoxes* boxes,
                    ChangeWrites writes)
{
    // An empty rect or a scale below 1 writes nothing. The loops below rely on this, as they do
    // not check for it themselves.
    if (rect.w <= 0 || rect.h <= 0 || scale < 1)
        return;
    // From here on the pitch counts pixels, as the enlarging loops expect; the byte pitch must be
    // a multiple of 4 or the division would lose the remainder.
    const std::size_t outPitch = outPitchBytes / sizeof(std::uint32_t);
#if defined(__SSE2__)
    // The AVX2 code would fault on a CPU without it, so it is asked for again here; when it is not
    // available, the next test takes the same path through SSE2.
    if (path == KernelPath::avx2 && kernelPathAvailable(KernelPath::avx2)) {
        enlargeTo8888Avx2(previous, current, sourcePitch, rect, scale, out, outPitch, boxes, writes);
        return;
    }
    if (path == KernelPath::avx2 || path == KernelPath::sse2) {
        lanes::enlargeRuns<Sse2Lanes>(previous, current, sourcePitch, rect, scale, out, outPitch, boxes, writes);
        return;
    }
#elif defined(TINSELBY_NEON_ENLARGE)
    if (path == KernelPath::neon) {
        lanes::enlargeRuns<NeonLanes>(previous, current, sourcePitch, rect, scale, out, outPitch, boxes, writes);
        return;
    }
#endif
    // Reached for the scalar path and for a path of another instruction set. The casts keep builds
    // without vector code from warning about unused parameters.
    static_cast<void>(path);
    static_cast<void>(writes);  // the plain loop writes through the cache
    enlargeScalar(previous, current, sourcePitch, rect, scale, out, outPitch, boxes);
}

} // namespace

void enlargeTo8888(KernelPath path, const std::uint16_t* source, int sourcePitch, DisplayRect rect, int scale,
                   std::uint32_t* out, std::size_t outPitchBytes)
{
    enlargeThrough(path, nullptr, source, sourcePitch, rect, scale, out, outPitchBytes, nullptr, ChangeWrites::pieces);
}

void enlargeChangesTo8888(KernelPath path, const std::uint16_t* previous, const std::uint16_t* current,
                          int sourcePitch, DisplayRect rect, int scale, std::uint32_t* out, std::size_t outPitchBytes,
                          ChangeWrites writes)
{
    enlargeThrough(path, previous, current, sourcePitch, rect, scale, out, outPitchBytes, nullptr, writes);
}

void enlargeChangesTo8888(KernelPath path, const std::uint16_t* previous, const std::uint16_t* current,
                          int sourcePitch, DisplayRect rect, int scale, std::uint32_t* out, std::size_t outPitchBytes,
                          ChangedBoxes& boxes, ChangeWrites writes)
{
    // Reset before the sizes are checked, so an empty rect reports 0 runs and not the count of an
    // earlier call.
    boxes.count = 0;
    enlargeThrough(path, previous, current, sourcePitch, rect, scale, out, outPitchBytes, &boxes, writes);
}

void scaleTo8888(const std::uint16_t* source, int width, int height, int scale, std::uint32_t* out,
                 std::size_t outPitchBytes)
{
    enlargeTo8888(activeKernels().path, source, width, DisplayRect{0, 0, width, height}, scale, out, outPitchBytes);
}

void scaleTo8888Reference(const std::uint16_t* source, int width, int height, int scale, std::uint32_t* out,
                          std::size_t outPitchBytes)
{
    const std::size_t pitch = outPitchBytes / sizeof(std::uint32_t);
    // Walks the output and divides back to the source: at scale 3, output column 7 reads source
    // column 2. It shares only xrgbFrom565 with the other paths, so their run and block handling
    // is checked independently.
    for (int y = 0; y < height * scale; ++y)
        for (int x = 0; x < width * scale; ++x)
            out[static_cast<std::size_t>(y) * pitch + x] =
                xrgbFrom565(source[static_cast<std::size_t>(y / scale) * width + x / scale]);
}

static_assert(64 % CHANGE_TILE_WIDTH == 0, "a tile's columns lie in one 64-pixel word of change bits");

// Works one band (a row of tiles) at a time: the change bits of its rows are ORed together, so a
// tile changed when any of its 8 bits is set. Neighbouring changed tiles grow into a run, and each
// finished run becomes a rectangle as high as the band.
int changedRects(const std::uint16_t* previous, const std::uint16_t* current, int width, int height,
                 DisplayRect* out, int maxRects)
{
    if (width <= 0 || height <= 0 || maxRects < 1)
        return 0;
    constexpr std::uint64_t TILE_COLUMNS = (std::uint64_t{1} << CHANGE_TILE_WIDTH) - 1;
    int count = 0;
    int overflowTop = -1;      // the first row of tiles that did not fit, once one did not
    int lastChangeBottom = 0;  // the bottom of the lowest row of tiles with a change
    for (int top = 0; top < height; top += CHANGE_TILE_HEIGHT) {
        const int rows = std::min(CHANGE_TILE_HEIGHT, height - top);
        const int bandFirst = count;
        bool changed = false;
        int runStart = -1, runEnd = -1;  // the run being gathered, in pixels
        // A row of tiles adds its runs only while a place stays free after them.
        const auto place = [&](int start, int end) {
            // The last entry of out is held back for the rectangle that covers the overflow, so
            // there is always room to add it at the end.
            if (overflowTop < 0 && count < maxRects - 1) {
                out[count++] = DisplayRect{start, top, end - start, rows};
                return;
            }
            if (overflowTop < 0) {
                // Drops the rectangles this band already placed: the covering rectangle starts at
                // this band and spans the full width, so keeping them would make rectangles
                // overlap.
                count = bandFirst;
                overflowTop = top;
            }
        };
        std::uint64_t bandBits = 0;  // the pixels of 64 columns that changed in any row of the band
        for (int x = 0; x < width; x += CHANGE_TILE_WIDTH) {
            const int cols = std::min(CHANGE_TILE_WIDTH, width - x);
            // One load serves 8 tiles. This must come before the skip of unchanged tiles, or the
            // tiles after it would be tested against the previous word.
            if (x % 64 == 0) {
                const std::size_t at = static_cast<std::size_t>(top) * width + x;
                bandBits = 0;
                for (int i = 0; i < rows; ++i)
                    bandBits |= lanes::changedBits(previous + at + static_cast<std::size_t>(i) * width,
                                                   current + at + static_cast<std::size_t>(i) * width,
                                                   std::min(64, width - x));
            }
            if (((bandBits >> (x % 64)) & TILE_COLUMNS) == 0)
                continue;
            changed = true;
            if (overflowTop >= 0)
                break;  // below the overflow only whether a row changed matters
            // After a tile at 0, runEnd is 8: a changed tile at 16 still joins (16 <= 8 + 8),
            // while one at 24 starts a new run.
            if (runStart >= 0 && x <= runEnd + CHANGE_TILE_WIDTH) {
                runEnd = x + cols;  // adjacent, or one unchanged tile between
                continue;
            }
            if (runStart >= 0)
                place(runStart, runEnd);
            runStart = x;
            runEnd = x + cols;
        }
        // The band's last run has no later tile to close it, so it is placed here.
        if (runStart >= 0 && overflowTop < 0)
            place(runStart, runEnd);
        if (changed)
            lastChangeBottom = top + rows;
    }
    // The overflowing band itself had a change, so lastChangeBottom lies below overflowTop and the
    // height is above 0. Unchanged bands at the bottom are left out.
    if (overflowTop >= 0)
        out[count++] = DisplayRect{0, overflowTop, width, lastChangeBottom - overflowTop};
    return count;
}

} // namespace platform::sdl

} // namespace tinselby

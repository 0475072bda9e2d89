// Run-mask blitters and the .msk reader (from bytes already in memory).
#include <tinselby/gfx/runmask.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <tinselby/gfx/kernels.h>

namespace tinselby {

namespace {

// 24-bit big-endian value at p.
constexpr std::uint32_t read24(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

// The blit rectangle after clipping: destination x, y, sheet sx, sy, size w, h.
struct RunRect {
    std::int64_t x, y, sx, sy, w, h;
};

// Clips to the destination's full size. Flipped blits put sheet row sy + k
// on row y + h - 1 - k, so cutting rows at the bottom moves sy instead of
// cutting at the top; mirrored blits likewise swap which side moves sx.
[[gnu::always_inline]] inline bool clipRun(const Surface& destination, RunRect& r, bool mirrored, bool flipped)
{
    const std::int64_t W = destination.pixels != nullptr ? destination.width : 0;
    const std::int64_t H = destination.pixels != nullptr ? destination.height : 0;
    if (r.x + r.w < 0 || r.x > W - 1 || r.y + r.h < 0 || r.y > H - 1)
        return false;
    if (r.x < 0) {
        r.w += r.x;
        if (!mirrored)
            r.sx -= r.x;
        r.x = 0;
    }
    if (r.x + r.w > W) {
        const std::int64_t k = r.x + r.w - W;
        r.w = W - r.x;
        if (mirrored)
            r.sx += k;
    }
    if (r.y < 0) {
        r.h += r.y;
        if (!flipped)
            r.sy -= r.y;
        r.y = 0;
    }
    if (r.y + r.h > H) {
        const std::int64_t k = r.y + r.h - H;
        r.h = H - r.y;
        if (flipped)
            r.sy += k;
    }
    return true;
}

// The rows and columns the walk will read lie inside the sheet (when there
// is one) and the mask: checked once per call.
[[gnu::always_inline]] inline bool readable(const RunRect& r, const RunMask& mask, const Surface* sheet)
{
    if (mask.rowTable == nullptr || mask.runData == nullptr || r.sy + r.h > mask.rowCount)
        return false;
    if (sheet != nullptr && (sheet->pixels == nullptr || r.sx + r.w > sheet->width || r.sy + r.h > sheet->height))
        return false;
    return true;
}

// Eight pixels in one register: a 16-byte vector where the target has SSE2
// (every x86-64), two 64-bit words elsewhere.
struct Block8 {
#if defined(__SSE2__)
    __m128i v;
    static Block8 load(const std::uint16_t* from) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(from))}; }
    void store(std::uint16_t* to) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v); }
#else
    std::uint64_t lo, hi;
    static Block8 load(const std::uint16_t* from)
    {
        Block8 b;
        std::memcpy(&b.lo, from, 8);
        std::memcpy(&b.hi, from + 4, 8);
        return b;
    }
    void store(std::uint16_t* to) const
    {
        std::memcpy(to, &lo, 8);
        std::memcpy(to + 4, &hi, 8);
    }
#endif
};

// A run of more than 32 pixels for copyPixelRun, out of line: its loop would
// otherwise take registers from the walks around every short run.
[[gnu::noinline]] void copyLongPixelRun(std::uint16_t* to, const std::uint16_t* from, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 32 < n; i += 16) {
        const Block8 a = Block8::load(from + i), b = Block8::load(from + i + 8);
        a.store(to + i);
        b.store(to + i + 8);
    }
    const Block8 a = Block8::load(from + i), b = Block8::load(from + i + 8);
    const Block8 c = Block8::load(from + n - 16), d = Block8::load(from + n - 8);
    a.store(to + i);
    b.store(to + i + 8);
    c.store(to + n - 16);
    d.store(to + n - 8);
}

// n pixels from `from` to `to` in fixed-size block copies: for a run of more
// than 16 pixels, pairs of blocks of 8 from the left until 17 to 32 pixels
// are left, then one pair and one more pair ending at the run's end
// (overlapping it); for a shorter run two overlapping blocks of 8, 4 or 2. A
// run of up to 32 pixels takes no loop. Every load of a block comes before
// its store and the two never share storage, so an overlapped pixel is copied
// twice with the same value.
inline void copyPixelRun(std::uint16_t* to, const std::uint16_t* from, std::size_t n)
{
    if (n > 32) {
        copyLongPixelRun(to, from, n);
    } else if (n > 16) {
        const Block8 a = Block8::load(from), b = Block8::load(from + 8);
        const Block8 c = Block8::load(from + n - 16), d = Block8::load(from + n - 8);
        a.store(to);
        b.store(to + 8);
        c.store(to + n - 16);
        d.store(to + n - 8);
    } else if (n >= 8) {
        const Block8 first = Block8::load(from);
        const Block8 last = Block8::load(from + n - 8);
        first.store(to);
        last.store(to + n - 8);
    } else if (n >= 4) {
        std::uint64_t first, last;
        std::memcpy(&first, from, 8);
        std::memcpy(&last, from + n - 4, 8);
        std::memcpy(to, &first, 8);
        std::memcpy(to + n - 4, &last, 8);
    } else if (n >= 2) {
        std::uint32_t first, last;
        std::memcpy(&first, from, 4);
        std::memcpy(&last, from + n - 2, 4);
        std::memcpy(to, &first, 4);
        std::memcpy(to + n - 2, &last, 4);
    } else if (n == 1) {
        *to = *from;
    }
}

// Per-pixel work of each blitter over one run of n pixels: sheet columns
// s .. s+n-1 of the current row go to destination columns d, d+1, ... (or
// d, d-1, ... when mirrored).
struct CopyRun {
    const std::uint16_t* sheetRow = nullptr;
    std::uint16_t* dstRow = nullptr;
    bool apart = true;  // sheet and destination have separate storage

    template <bool Mirror>
    void run(std::int64_t s, std::int64_t d, std::int64_t n) const
    {
        if constexpr (!Mirror) {
            // A sheet drawn onto itself may overlap its own run: memmove.
            if (apart)
                copyPixelRun(dstRow + d, sheetRow + s, static_cast<std::size_t>(n));
            else
                std::memmove(dstRow + d, sheetRow + s, static_cast<std::size_t>(n) * sizeof(std::uint16_t));
        } else {
            const std::uint16_t* from = sheetRow + s;
            std::uint16_t* to = dstRow + d;
            for (std::int64_t i = 0; i < n; ++i)
                *to-- = *from++;
        }
    }
};

// Runs at least this long go through the pixel kernels; shorter ones cost
// less pixel by pixel than a kernel call.
constexpr std::int64_t KERNEL_RUN = 4;

// One-row runs gathered for one batch kernel call: a kernel call per run
// costs about as much as the pixel work of a short run, so a blitter hands
// them over a batch at a time. The runs of one blit never share a pixel and
// read only storage apart from the destination, so drawing them later and
// together gives the pixels drawing each at once would.
struct RunBatch {
    static constexpr int CAPACITY = 32;
    PixelBatchKernel kernel = nullptr;
    PixelParams params;
    PixelRows rows[CAPACITY];
    int count = 0;

    void add(std::uint16_t* d, const std::uint16_t* s, std::int64_t n)
    {
        if (count == CAPACITY)
            flush();
        PixelRows& row = rows[count++];
        row.d = d;
        row.s = s;
        row.w = static_cast<int>(n);
        row.h = 1;
    }
    void flush()
    {
        if (count > 0)
            kernel(rows, count, params);
        count = 0;
    }
};

// pixel = mix565(pixel, sheet pixel, weight)
struct AlphaRun {
    const std::uint16_t* sheetRow = nullptr;
    std::uint16_t* dstRow = nullptr;
    int weight = 0;
    // Null when the sheet is the destination's storage: each run then goes
    // at once, pixel by pixel through the scalar set, in the walk's order.
    RunBatch* batch = nullptr;

    template <bool Mirror>
    void run(std::int64_t s, std::int64_t d, std::int64_t n) const
    {
        mixRun<Mirror>(dstRow + d, sheetRow + s, n);
    }

    // The run of n pixels from `to` (leftward when mirrored) with the sheet's from `from`.
    template <bool Mirror>
    void mixRun(std::uint16_t* to, const std::uint16_t* from, std::int64_t n) const
    {
        if (!Mirror && n >= KERNEL_RUN) {
            if (batch != nullptr) {
                batch->add(to, from, n);
                return;
            }
            PixelRows row;
            row.d = to;
            row.s = from;
            row.w = static_cast<int>(n);
            row.h = 1;
            row.overlapping = true;
            scalarKernels().mix(row, {.weight = weight});
            return;
        }
        constexpr std::ptrdiff_t step = Mirror ? -1 : 1;
        for (std::int64_t i = 0; i < n; ++i, to += step, ++from)
            *to = mix565(*to, *from, weight);
    }
};

// A row of tags for copyPixelRun.
constexpr std::int64_t TAG_ROW = 32;
constexpr std::uint16_t TAGS[TAG_ROW] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                         0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                         0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                         0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

// pixel = mix565(pixel, 0, weight), tag = 0xFFFF; with Once, tagged pixels are skipped.
template <bool Once>
struct ShadeRun {
    std::uint16_t* dstRow = nullptr;
    std::uint16_t* tagRow = nullptr;
    int weight = 0;
    RunBatch* batch = nullptr;  // null: pixel by pixel (the plane shares the destination's storage)

    template <bool Mirror>
    void run(std::int64_t, std::int64_t d, std::int64_t n) const
    {
        std::uint16_t* to = dstRow + d;
        std::uint16_t* tag = tagRow + d;
        if (!Once && batch != nullptr && n >= KERNEL_RUN) {
            // Without the once test no pixel depends on its tag, so the run's
            // pixels (d - n + 1 .. d when mirrored) are darkened in one go and
            // then tagged.
            const std::int64_t first = Mirror ? d - n + 1 : d;
            batch->add(dstRow + first, nullptr, n);
            // A short run's tags are copied from a row of them: the block
            // copies cost less than a call of the library's fill.
            if (n <= TAG_ROW)
                copyPixelRun(tagRow + first, TAGS, static_cast<std::size_t>(n));
            else
                std::fill_n(tagRow + first, n, std::uint16_t{0xFFFF});
            return;
        }
        constexpr std::ptrdiff_t step = Mirror ? -1 : 1;
        for (std::int64_t i = 0; i < n; ++i, to += step, tag += step) {
            if constexpr (Once)
                if (*tag == 0xFFFF)
                    continue;
            *to = mix565(*to, 0x0000, weight);
            *tag = 0xFFFF;
        }
    }
};

// Where each blitter's rows live: `setRow` points the run worker at sheet row
// `sheetRow` and destination row `dstRow`. The storage and pitches are copied
// out of the Surfaces once: the run workers store 16-bit pixels, which could
// otherwise alias a Surface's 16-bit width and force it to be read again.
struct CopyRows {
    const std::uint16_t* sheet;
    std::ptrdiff_t sheetPitch;
    std::uint16_t* destination;
    std::ptrdiff_t destinationPitch;
    CopyRows(const Surface& sheetSurface, Surface& destinationSurface)
        : sheet(sheetSurface.pixels), sheetPitch(sheetSurface.width), destination(destinationSurface.pixels),
          destinationPitch(destinationSurface.width)
    {
    }
    template <class Op>
    void setRow(Op& op, std::int64_t sheetRow, std::int64_t dstRow) const
    {
        op.sheetRow = sheet + sheetRow * sheetPitch;
        op.dstRow = destination + dstRow * destinationPitch;
    }
};

// The alpha blend walks the same two Surfaces.
using AlphaRows = CopyRows;

struct ShadeRows {
    std::uint16_t* destination;
    std::ptrdiff_t destinationPitch;
    std::uint16_t* tags;
    std::ptrdiff_t tagPitch;
    ShadeRows(Surface& destinationSurface, Surface& tagPlane)
        : destination(destinationSurface.pixels), destinationPitch(destinationSurface.width), tags(tagPlane.pixels),
          tagPitch(tagPlane.width)
    {
    }
    template <bool Once>
    void setRow(ShadeRun<Once>& op, std::int64_t, std::int64_t dstRow) const
    {
        op.dstRow = destination + dstRow * destinationPitch;
        op.tagRow = tags + dstRow * tagPitch;
    }
};

// Walks the mask rows sy .. sy+h-1 of a clipped rectangle and hands every
// opaque stretch inside the window sx .. sx+w-1 to op. Transparent runs are
// passed over whole; runs left of the window by their lengths; what follows
// the window in a row is never read (the row table jumps to the next row,
// unless the row ended on a record of type 3 or more, whose successor row
// starts right after it).
template <bool Mirror, bool Flipped, class Op, class Rows>
void walkRuns(const RunRect& r, const RunMask& mask, Op& op, const Rows& rows)
{
    const std::uint8_t* const table = mask.rowTable;
    const std::uint8_t* const data = mask.runData;
    const std::int64_t windowEnd = r.sx + r.w;
    std::uint32_t position = r.sy == 0 ? 0 : read24(table + 3 * (r.sy - 1));
    for (std::int64_t k = 0; k < r.h; ++k) {
        const std::int64_t row = r.sy + k;
        rows.setRow(op, row, Flipped ? r.y + r.h - 1 - k : r.y + k);
        const std::uint8_t* record = data + position;
        std::int64_t c = 0;  // sheet column where the current run starts
        std::int64_t d = Mirror ? r.x + r.w - 1 : r.x;
        int type = 0;
        bool ended = false;
        while (c < r.sx) {
            type = record[0];
            const std::int64_t length = (record[1] << 8) | record[2];
            record += 3;
            if (type >= 2) {
                ended = true;
                break;
            }
            if (c + length <= r.sx) {
                c += length;
                continue;
            }
            const std::int64_t n = std::min(c + length - r.sx, r.w);
            c = r.sx;
            if (type == 1)
                op.template run<Mirror>(c, d, n);
            c += n;
            d += Mirror ? -n : n;
        }
        if (!ended) {
            do {
                type = record[0];
                const std::int64_t length = (record[1] << 8) | record[2];
                record += 3;
                if (type >= 2)
                    break;
                const std::int64_t n = std::min(length, windowEnd - c);
                if (type == 1)
                    op.template run<Mirror>(c, d, n);
                c += n;
                d += Mirror ? -n : n;
            } while (c < windowEnd);
        }
        position = type < 3 ? read24(table + 3 * row) : static_cast<std::uint32_t>(record - data);
    }
}

template <bool Flipped, class Op, class Rows>
void walkEither(bool mirrored, const RunRect& r, const RunMask& mask, Op& op, const Rows& rows)
{
    if (mirrored)
        walkRuns<true, Flipped>(r, mask, op, rows);
    else
        walkRuns<false, Flipped>(r, mask, op, rows);
}

// The decoded spans of an unmirrored blit: each opaque stretch of a row cut
// to the window sx .. sx+w-1, which is what walkRuns hands its run worker
// (adjacent opaque runs merged, the same for separate storage), as
// run(destination row, second row, destination column, sheet column,
// length). Flipped, sheet row sy + k lands on destination row y + h - 1 - k.
// The second row is the caller's other plane, stepped by secondStep per
// sheet row from `second` (a sheet row follows the sheet, a tag row the
// destination).
template <bool Flipped, class Second, class Run>
void walkSpans(const RunRect& r, const RunMask& mask, std::uint16_t* destination, std::ptrdiff_t destinationPitch,
               Second* second, std::ptrdiff_t secondStep, Run run)
{
    // Everything the loop reads is copied into locals first: the pixel
    // stores could otherwise alias it and force it to be read again.
    const std::uint32_t* const rowStart = mask.opaqueSpans + r.sy;
    const std::uint32_t* const spans = mask.opaqueSpans + mask.rowCount + 1;
    const std::uint32_t windowStart = static_cast<std::uint32_t>(r.sx);
    const std::uint32_t windowEnd = static_cast<std::uint32_t>(r.sx + r.w);
    const std::ptrdiff_t destinationStep = Flipped ? -destinationPitch : destinationPitch;
    const std::int64_t h = r.h;
    // Destination pixel of sheet column c is dstRow[x + c - sx]; kept as a
    // row pointer plus an offset so no pointer leaves the row.
    std::uint16_t* dstRow = destination + (Flipped ? r.y + h - 1 : r.y) * destinationPitch;
    Second* secondRow = second;
    const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(r.x) - static_cast<std::ptrdiff_t>(r.sx);
    const std::uint32_t* span = spans + rowStart[0];
    for (std::int64_t k = 0; k < h; ++k) {
        const std::uint32_t* const end = spans + rowStart[k + 1];
        for (; span != end; ++span) {
            const std::uint32_t first = std::max(*span & 0xFFFF, windowStart);
            const std::uint32_t after = std::min(*span >> 16, windowEnd);
            if (first < after)
                run(dstRow, secondRow, shift + static_cast<std::ptrdiff_t>(first), first, after - first);
        }
        // The last row's steps could leave either plane: not taken.
        if (k + 1 < h) {
            dstRow += destinationStep;
            secondRow += secondStep;
        }
    }
}

// walkSpans over the sheet and the destination of a copy or a mix.
template <bool Flipped, class Run>
void walkSheetSpans(const RunRect& r, const RunMask& mask, const CopyRows& rows, Run run)
{
    walkSpans<Flipped>(r, mask, rows.destination, rows.destinationPitch, rows.sheet + r.sy * rows.sheetPitch,
                       rows.sheetPitch,
                       [run](std::uint16_t* dstRow, const std::uint16_t* sheetRow, std::ptrdiff_t d, std::uint32_t s,
                             std::uint32_t n) { run(dstRow + d, sheetRow + s, n); });
}

// The rows of copySpans in one of two forms: Cut, each span cut to the
// window; otherwise the window holds every span of the mask whole and starts
// at sheet column 0 (so x is the destination column of sheet column 0). A
// loop of its own, small enough that every pointer and bound stays in a
// register across rows (inside the general walk they went to the stack and
// back for every row, as many instructions again as the copy of a short run).
// Where the copy loops below start: sheet column c of the window's first
// row is sheetRow[c] and lands on dstRow[shift + c] (shift + c >= 0 for
// every column drawn, since c >= sx); uncut, dstRow starts at column x and
// shift is 0. The loops step both rows by their pitches and never take the
// last row's step, so both stay inside their Surfaces.
struct SpanRowStart {
    const std::uint16_t* sheetRow;
    std::uint16_t* dstRow;
    std::ptrdiff_t shift;
};

template <bool Cut>
[[gnu::always_inline]] inline SpanRowStart spanRowStart(const RunRect& r, const CopyRows& rows)
{
    return SpanRowStart{
        rows.sheet + static_cast<std::ptrdiff_t>(r.sy) * rows.sheetPitch,
        rows.destination + static_cast<std::ptrdiff_t>(r.y) * rows.destinationPitch + (Cut ? 0 : r.x),
        Cut ? static_cast<std::ptrdiff_t>(r.x) - static_cast<std::ptrdiff_t>(r.sx) : 0};
}

template <bool Cut>
[[gnu::always_inline]] inline void copySpanRows(const RunRect& r, const std::uint32_t* rowStart,
                                                const std::uint32_t* spans, const CopyRows& rows)
{
    const std::uint32_t windowStart = static_cast<std::uint32_t>(r.sx);
    const std::uint32_t windowEnd = static_cast<std::uint32_t>(r.sx + r.w);
    const std::ptrdiff_t sheetPitch = rows.sheetPitch, destinationPitch = rows.destinationPitch;
    auto [sheetRow, dstRow, shift] = spanRowStart<Cut>(r, rows);
    const std::uint32_t* const lastRow = rowStart + r.h - 1;
    const std::uint32_t* span = spans + *rowStart;
    for (;;) {
        const std::uint32_t* const end = spans + *++rowStart;
        for (; span != end; ++span) {
            std::uint32_t first = *span & 0xFFFF, after = *span >> 16;
            if constexpr (Cut) {
                first = std::max(first, windowStart);
                after = std::min(after, windowEnd);
                if (first >= after)
                    continue;
            }
            copyPixelRun(dstRow + (shift + static_cast<std::ptrdiff_t>(first)), sheetRow + first, after - first);
        }
        if (rowStart > lastRow)
            break;
        sheetRow += sheetPitch;
        dstRow += destinationPitch;
    }
}

// copySpanRows for a mask whose rows have one span each at most, from
// rowSpans (a row's span, or 0 for a row without one): one span a row, no
// walk through the row starts.
template <bool Cut>
[[gnu::always_inline]] inline void copyRowSpans(const RunRect& r, const std::uint32_t* rowSpans, const CopyRows& rows)
{
    const std::uint32_t windowStart = static_cast<std::uint32_t>(r.sx);
    const std::uint32_t windowEnd = static_cast<std::uint32_t>(r.sx + r.w);
    const std::ptrdiff_t sheetPitch = rows.sheetPitch, destinationPitch = rows.destinationPitch;
    auto [sheetRow, dstRow, shift] = spanRowStart<Cut>(r, rows);
    const std::uint32_t* span = rowSpans + r.sy;
    const std::uint32_t* const lastSpan = span + r.h - 1;
    for (;; ++span) {
        std::uint32_t first = *span & 0xFFFF, after = *span >> 16;
        if constexpr (Cut) {
            // A span outside the window copies 0 pixels from a column inside
            // it (so that neither pointer below leaves its row).
            first = std::min(std::max(first, windowStart), windowEnd);
            after = std::max(std::min(after, windowEnd), first);
        }
        // A row without a span copies 0 pixels.
        copyPixelRun(dstRow + (shift + static_cast<std::ptrdiff_t>(first)), sheetRow + first, after - first);
        if (span == lastSpan)
            break;
        sheetRow += sheetPitch;
        dstRow += destinationPitch;
    }
}

// The upright copy from the decoded spans (unmirrored, the sheet apart from
// the destination, at least one row): each span cut to the window, one
// copyPixelRun each, as walkSheetSpans would hand them over. A window from
// column 0 as wide as the mask's widest span (a sprite the destination's
// edges do not cut) needs no cutting; a mask with one span a row at most
// is read a row's span at a time.
[[gnu::noinline]] void copySpans(const RunRect& r, const RunMask& mask, const CopyRows& rows)
{
    const std::uint32_t* const rowStart = mask.opaqueSpans + r.sy;
    const std::uint32_t* const spans = mask.opaqueSpans + mask.rowCount + 1;
    // After the spans: the widest end, whether each row has one span at
    // most, and then (when it has) every row's span.
    const std::uint32_t* const after = spans + mask.opaqueSpans[mask.rowCount];
    const bool whole = r.sx == 0 && r.w >= after[0];
    if (after[1] != 0) {
        if (whole)
            copyRowSpans<false>(r, after + 2, rows);
        else
            copyRowSpans<true>(r, after + 2, rows);
    } else if (whole) {
        copySpanRows<false>(r, rowStart, spans, rows);
    } else {
        copySpanRows<true>(r, rowStart, spans, rows);
    }
}

// shadeRunMask without the once test, its planes apart, from the decoded
// spans: each span darkens the destination columns it covers (mirrored, the
// same columns counted from the window's other end) and tags them, as the
// record walk hands them to op.
void shadeSpans(const RunRect& r, const RunMask& mask, bool mirrored, const ShadeRows& rows, const ShadeRun<false>& op)
{
    // Mirrored, sheet column c goes to x + w - 1 - (c - sx): a span
    // first .. first+n-1 covers from x + sx + w - first - n.
    const std::ptrdiff_t mirrorEnd = static_cast<std::ptrdiff_t>(r.x + r.sx + r.w);
    walkSpans<true>(r, mask, rows.destination, rows.destinationPitch,
                    rows.tags + (r.y + r.h - 1) * rows.tagPitch, -rows.tagPitch,
                    [&op, mirrored, mirrorEnd](std::uint16_t* dstRow, std::uint16_t* tagRow, std::ptrdiff_t d,
                                               std::uint32_t first, std::uint32_t n) {
                        const std::ptrdiff_t column =
                            mirrored ? mirrorEnd - static_cast<std::ptrdiff_t>(first) - static_cast<std::ptrdiff_t>(n) : d;
                        ShadeRun<false> row = op;
                        row.dstRow = dstRow;
                        row.tagRow = tagRow;
                        row.run<false>(0, column, n);
                    });
}

// Decodes the opaque stretches of rows 0 .. rows-1 into one malloc'd block
// (the layout of RunMask::opaqueSpans), or null when some row may start
// elsewhere than at its row-table offset, or on no memory. The mask's rows
// are known to be readable. Columns are cut at 65,535, past which no window
// reaches (sheets are at most 65,535 wide).
std::uint32_t* decodeOpaqueSpans(const std::uint8_t* table, std::uint32_t rows, const std::uint8_t* data)
{
    constexpr std::uint64_t LAST_COLUMN_END = 0xFFFF;
    // Two passes over the records: count, then fill.
    std::uint32_t* block = nullptr;
    std::size_t count = 0;
    std::uint32_t widestEnd = 0;  // the largest end column of any span
    bool oneEach = true;          // no row has two spans or more
    for (int pass = 0; pass < 2; ++pass) {
        std::uint32_t* spans = block != nullptr ? block + rows + 1 : nullptr;
        count = 0;
        for (std::uint32_t r = 0; r < rows; ++r) {
            if (block != nullptr)
                block[r] = static_cast<std::uint32_t>(count);
            const std::uint32_t start = r == 0 ? 0 : read24(table + 3 * (r - 1));
            const std::uint8_t* record = data + start;
            std::uint64_t c = 0;
            std::uint32_t open = 0;  // end column of this row's last span, 0 when none yet
            for (;; record += 3) {
                const std::uint8_t type = record[0];
                if (type >= 2) {
                    // A row that ends on type 3 or more hands over to the next
                    // record; it must be where the row table sends the next row.
                    if (type >= 3 && r + 1 < rows && static_cast<std::uint32_t>(record + 3 - data) != read24(table + 3 * r)) {
                        std::free(block);
                        return nullptr;
                    }
                    break;
                }
                const std::uint64_t length = (std::uint64_t{record[1]} << 8) | record[2];
                const std::uint64_t first = std::min(c, LAST_COLUMN_END);
                const std::uint64_t after = std::min(c + length, LAST_COLUMN_END);
                c += length;
                if (type != 1 || first == after)
                    continue;
                if (open != 0 && open == first) {
                    // Joins the span before it.
                    if (spans != nullptr)
                        spans[count - 1] = (spans[count - 1] & 0xFFFF) | static_cast<std::uint32_t>(after << 16);
                } else {
                    if (spans != nullptr)
                        spans[count] = static_cast<std::uint32_t>(first | (after << 16));
                    oneEach = oneEach && open == 0;
                    ++count;
                }
                open = static_cast<std::uint32_t>(after);
                widestEnd = std::max(widestEnd, open);
            }
        }
        if (block != nullptr) {
            block[rows] = static_cast<std::uint32_t>(count);
            spans[count] = widestEnd;
            spans[count + 1] = oneEach ? 1 : 0;
            if (oneEach)
                for (std::uint32_t r = 0; r < rows; ++r)
                    spans[count + 2 + r] = block[r] != block[r + 1] ? spans[block[r]] : 0;
            break;
        }
        const std::size_t words = std::size_t{rows} + 1 + count + 2 + (oneEach ? rows : 0);
        block = static_cast<std::uint32_t*>(std::malloc(words * sizeof(std::uint32_t)));
        if (block == nullptr)
            return nullptr;
    }
    return block;
}

RunRect narrowRect(int x, int y, int sx, int sy, int w, int h)
{
    return {asSigned16(x), asSigned16(y), asUnsigned16(sx), asUnsigned16(sy), asUnsigned16(w), asUnsigned16(h)};
}

int copyBlit(Surface& destination, int x, int y, const Surface& sheet, int sx, int sy, int w, int h,
             const RunMask& mask, bool mirrored)
{
    RunRect r = narrowRect(x, y, sx, sy, w, h);
    if (!clipRun(destination, r, mirrored, false))
        return 0;
    if (r.h == 0)
        return 1;
    if (!readable(r, mask, &sheet))
        return 0;
    const bool apart = destination.pixels != sheet.pixels;
    if (!mirrored && apart && mask.opaqueSpans != nullptr) {
        copySpans(r, mask, CopyRows{sheet, destination});
        return 1;
    }
    CopyRun op;
    op.apart = apart;
    walkEither<false>(mirrored, r, mask, op, CopyRows{sheet, destination});
    return 1;
}

// Whether rows 0 .. rows-1 of a mask can be walked without leaving its run
// data, however a blit enters them. A row starts at its row-table offset, or
// (when the row above ended on a type-3 record) right after that record, and
// is read up to its first end record at most. reach[p] counts the rows that
// can be walked from offset p in a row through such continuations (1 for a
// row whose end record lies inside the data, more when a type-3 end leads to
// a further good row, `unbounded` after a type-2 end, which hands over to
// the row table); row r's table start needs reach >= rows - r.
bool masksRowsReadable(const std::uint8_t* table, std::uint32_t rows, const std::uint8_t* data,
                       std::uint32_t bytes)
{
    constexpr std::uint16_t unbounded = 0xFFFF;  // rows never exceed 65,535
    std::uint16_t* reach = static_cast<std::uint16_t*>(std::calloc(std::size_t{bytes} + 3, sizeof(std::uint16_t)));
    if (reach == nullptr)
        return false;
    // Offsets bytes-2 .. bytes+2 hold no whole record: reach 0.
    for (std::int64_t p = static_cast<std::int64_t>(bytes) - 3; p >= 0; --p) {
        const std::uint8_t type = data[p];
        const std::uint16_t next = reach[p + 3];
        if (type < 2)
            reach[p] = next;
        else if (type == 2)
            reach[p] = unbounded;
        else
            reach[p] = next == unbounded ? unbounded : static_cast<std::uint16_t>(next + 1);
    }
    bool good = true;
    for (std::uint32_t r = 0; r < rows && good; ++r) {
        const std::uint32_t offset = read24(table + 3 * r);
        if (offset > bytes)
            good = false;
        const std::uint32_t start = r == 0 ? 0 : read24(table + 3 * (r - 1));
        if (good && reach[start] < rows - r)
            good = false;
    }
    std::free(reach);
    return good;
}

}  // namespace

int blitRunMask(Surface& destination, int x, int y, const Surface& sheet, int sx, int sy, int w, int h,
                const RunMask& mask)
{
    return copyBlit(destination, x, y, sheet, sx, sy, w, h, mask, false);
}

int blitRunMaskMirror(Surface& destination, int x, int y, const Surface& sheet, int sx, int sy, int w, int h,
                      const RunMask& mask, int mirror)
{
    return copyBlit(destination, x, y, sheet, sx, sy, w, h, mask, (mirror & 0xFF) != 0);
}

int shadeRunMask(Surface& destination, int x, int y, int sx, int sy, int w, int h, const RunMask& mask,
                 int mirror, Surface& tagPlane, int once, int alpha)
{
    const bool mirrored = (mirror & 0xFF) != 0;
    RunRect r = narrowRect(x, y, sx, sy, w, h);
    if (!clipRun(destination, r, mirrored, true))
        return 0;
    if (r.h == 0)
        return 1;
    if (!readable(r, mask, nullptr))
        return 0;
    // The plane is addressed with its own width: the last element touched is
    // (y + h - 1) * plane width + x + w - 1.
    const std::int64_t planeElements = std::int64_t{tagPlane.width} * tagPlane.height;
    if (tagPlane.pixels == nullptr || (r.y + r.h - 1) * tagPlane.width + r.x + r.w > planeElements)
        return 0;
    const int weight = (alpha & 0xFF) >> 2;
    const ShadeRows rows{destination, tagPlane};
    if ((once & 0xFF) != 0) {
        ShadeRun<true> op;
        op.weight = weight;
        walkEither<true>(mirrored, r, mask, op, rows);
    } else {
        ShadeRun<false> op;
        op.weight = weight;
        RunBatch batch;
        batch.kernel = activeKernels().mixToColourBatch;
        batch.params = {.colour = 0x0000, .weight = weight};
        if (tagPlane.pixels != destination.pixels)
            op.batch = &batch;
        if (op.batch != nullptr && mask.opaqueSpans != nullptr)
            shadeSpans(r, mask, mirrored, rows, op);
        else
            walkEither<true>(mirrored, r, mask, op, rows);
        batch.flush();
    }
    return 1;
}

int blitRunMaskAlpha(Surface& destination, int x, int y, const Surface& sheet, int sx, int sy, int w, int h,
                     const RunMask& mask, int mirror, int alpha)
{
    const bool mirrored = (mirror & 0xFF) != 0;
    RunRect r = narrowRect(x, y, sx, sy, w, h);
    if (!clipRun(destination, r, mirrored, true))
        return 0;
    if (r.h == 0)
        return 1;
    if (!readable(r, mask, &sheet))
        return 0;
    AlphaRun op;
    op.weight = (alpha & 0xFF) >> 2;
    RunBatch batch;
    batch.kernel = activeKernels().mixBatch;
    batch.params = {.weight = op.weight};
    // A sheet drawn onto itself keeps the pixel-by-pixel order of the scalar set.
    if (destination.pixels != sheet.pixels)
        op.batch = &batch;
    if (op.batch != nullptr && !mirrored && mask.opaqueSpans != nullptr) {
        const AlphaRun& runs = op;
        walkSheetSpans<true>(r, mask, AlphaRows{sheet, destination},
                        [&runs](std::uint16_t* d, const std::uint16_t* s, std::uint32_t n) {
                            runs.mixRun<false>(d, s, n);
                        });
    } else {
        walkEither<true>(mirrored, r, mask, op, AlphaRows{sheet, destination});
    }
    batch.flush();
    return 1;
}

Error tryLoadRunMaskBytes(RunMask& mask, std::span<const std::uint8_t> bytes, const Surface& sheet)
{
    const std::uint32_t rows = sheet.height;
    const std::size_t tableBytes = std::size_t{rows} * 3;
    if (bytes.size() < tableBytes + 3)
        return makeError(ErrorCode::truncated, "shorter than the row table and the run data's size");
    const std::uint8_t* table = bytes.data();
    const std::uint32_t size = read24(table + tableBytes);
    if (bytes.size() - tableBytes - 3 < size)
        return makeError(ErrorCode::truncated, "shorter than the run data its size names");
    const std::uint8_t* data = table + tableBytes + 3;
    if (!masksRowsReadable(table, rows, data, size))
        return makeError(ErrorCode::malformed, "a row starts past the run data or its records run past the end");
    // One spare byte each, so an empty table or run data still gets storage.
    auto* ownTable = static_cast<std::uint8_t*>(std::malloc(tableBytes + 1));
    auto* ownData = static_cast<std::uint8_t*>(std::malloc(std::size_t{size} + 1));
    if (ownTable == nullptr || ownData == nullptr) {
        std::free(ownTable);
        std::free(ownData);
        return makeError(ErrorCode::noMemory, "no storage for the mask");
    }
    std::memcpy(ownTable, table, tableBytes);
    std::memcpy(ownData, data, size);
    freeRunMask(mask);
    mask.rowTable = ownTable;
    mask.runData = ownData;
    mask.rowCount = rows;
    mask.runDataBytes = size;
    // Without the decoded spans (an unusual mask, or no memory) the copy walks the records.
    mask.opaqueSpans = decodeOpaqueSpans(ownTable, rows, ownData);
    return Error{};
}

int loadRunMaskBytes(RunMask& mask, std::span<const std::uint8_t> bytes, const Surface& sheet)
{
    return tryLoadRunMaskBytes(mask, bytes, sheet).ok() ? 1 : 0;
}

void freeRunMask(RunMask& mask)
{
    std::free(mask.rowTable);
    std::free(mask.runData);
    std::free(mask.opaqueSpans);
    mask = RunMask{};
}

Error explainRunMaskBlit(const Surface& destination, int x, int y, const Surface* sheet, int sx, int sy, int w,
                         int h, const RunMask& mask, int mirror, bool upsideDown, const Surface* tagPlane)
{
    // The blitters' own steps, in their order.
    RunRect r = narrowRect(x, y, sx, sy, w, h);
    if (!clipRun(destination, r, (mirror & 0xFF) != 0, upsideDown))
        return makeError(ErrorCode::invalidArgument, "placed wholly off the destination");
    if (r.h == 0)
        return Error{};
    if (!readable(r, mask, nullptr))
        return makeError(ErrorCode::invalidArgument, "the clipped rows lie past the mask's rows, or it has no run data");
    if (sheet != nullptr && !readable(r, mask, sheet))
        return makeError(ErrorCode::invalidArgument, "the clipped rectangle is not inside the sheet");
    if (tagPlane != nullptr) {
        const std::int64_t planeElements = std::int64_t{tagPlane->width} * tagPlane->height;
        if (tagPlane->pixels == nullptr || (r.y + r.h - 1) * tagPlane->width + r.x + r.w > planeElements)
            return makeError(ErrorCode::invalidArgument, "the tag plane is smaller than the part drawn");
    }
    return Error{};
}

} // namespace tinselby

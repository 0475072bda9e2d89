// The enlarging loops of present_scale.h written once over a lane type, for
// each instruction set (SSE2, AVX2, NEON): a lane type `L` has
//   L::N                   32-bit pixels in a vector
//   L::widen(s)            N RGB565 pixels from s as XRGB8888 (xrgbFrom565)
//   L::lane(v, k)          lane k of v in every lane
//   L::doubled(v, lo, hi)  each lane twice, in order: lanes 0..N/2-1 in lo
//   L::set1(c), L::first(v), L::loadu(p), L::storeu(p, v)
//   L::stream(p, v)        a store to p (aligned to a vector) that may bypass the cache
//   L::fence()             orders the streamed stores before every later store
// Private to the desktop backend.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <tinselby/platform/sdl/present_scale.h>

namespace tinselby {

namespace platform::sdl {

// The AVX2 form (present_scale_avx2.cpp, compiled for AVX2 and called only
// when the CPU has it): enlargeTo8888 with `previous` null, otherwise
// enlargeChangesTo8888; `outPitch` in pixels.
void enlargeTo8888Avx2(const std::uint16_t* previous, const std::uint16_t* current, int sourcePitch,
                       DisplayRect rect, int scale, std::uint32_t* out, std::size_t outPitch, ChangedBoxes* boxes,
                       ChangeWrites writes);

namespace lanes {

// Calls run(x, y, w) for each run of pixels of `r`, row by row, where
// `current` differs from `previous` (every row of `r` whole when `previous`
// is null). A run goes on over at most CHANGE_RUN_GAP - 1 unchanged pixels.
template <class Run>
inline void forEachChange(const std::uint16_t* previous, const std::uint16_t* current, int pitch, DisplayRect r,
                          Run run)
{
    for (int y = r.y; y < r.y + r.h; ++y) {
        if (previous == nullptr) {
            run(r.x, y, r.w);
            continue;
        }
        const std::uint16_t* a = previous + static_cast<std::size_t>(y) * pitch;
        const std::uint16_t* b = current + static_cast<std::size_t>(y) * pitch;
        const int end = r.x + r.w;
        int x = r.x;
        for (;;) {
            while (x < end && a[x] == b[x])
                ++x;
            if (x == end)
                break;
            const int start = x;
            int last = x;
            for (++x; x < end && x - last <= CHANGE_RUN_GAP; ++x)
                if (a[x] != b[x])
                    last = x;
            run(start, y, last + 1 - start);
            x = last + 1;
        }
    }
}

// Bit i set where a[i] != b[i], for the n pixels (1 to 64) from a and b.
// One compare of 8 pixels at a time where the build has vectors; defined in
// present_scale.cpp.
std::uint64_t changedBits(const std::uint16_t* a, const std::uint16_t* b, int n);

// forEachChange's runs, the same ones, found from the rows' change bits 64
// pixels at a time rather than pixel by pixel: the vector paths' scan. A
// frame's rectangles are mostly unchanged pixels around short changed runs,
// whose compares and branches cost the pixel-by-pixel scan more than the
// enlarging of the changes itself.
template <class Run>
inline void forEachChangeByBits(const std::uint16_t* previous, const std::uint16_t* current, int pitch,
                                DisplayRect r, Run run)
{
    const int end = r.x + r.w;
    for (int y = r.y; y < r.y + r.h; ++y) {
        const std::uint16_t* a = previous + static_cast<std::size_t>(y) * pitch;
        const std::uint16_t* b = current + static_cast<std::size_t>(y) * pitch;
        bool pending = false;
        int runStart = 0, runEnd = 0;  // the run being gathered: [runStart, runEnd) ends in a change
        for (int base = r.x; base < end; base += 64) {
            std::uint64_t bits = changedBits(a + base, b + base, end - base < 64 ? end - base : 64);
            while (bits != 0) {
                const int first = __builtin_ctzll(bits);
                const std::uint64_t rest = ~(bits >> first);  // zero over the changes from `first` on
                const int count = rest == 0 ? 64 - first : __builtin_ctzll(rest);
                const int start = base + first;
                if (pending && start - runEnd < CHANGE_RUN_GAP) {
                    runEnd = start + count;  // over fewer than CHANGE_RUN_GAP unchanged pixels
                } else {
                    if (pending)
                        run(runStart, y, runEnd - runStart);
                    pending = true;
                    runStart = start;
                    runEnd = start + count;
                }
                bits = first + count >= 64 ? 0 : bits & (~std::uint64_t{0} << (first + count));
            }
        }
        if (pending)
            run(runStart, y, runEnd - runStart);
    }
}

// Fills the `scale` pixels from d with c. Stores may run past them, but
// never past `limit` pixels from d: what they write beyond the block belongs
// to the blocks to its right, which are written after it.
template <class L>
inline void fill(std::uint32_t* d, typename L::V c, int scale, int limit)
{
    constexpr int N = L::N;
    if (scale >= N) {
        int j = 0;
        for (; j + N <= scale; j += N)
            L::storeu(d + j, c);
        if (j < scale)
            L::storeu(d + scale - N, c);
    } else if (limit >= N) {
        L::storeu(d, c);
    } else {
        const std::uint32_t value = L::first(c);
        for (int j = 0; j < scale; ++j)
            d[j] = value;
    }
}

// One display row of `w` pixels from s, each `scale` times, into d.
template <class L>
inline void spreadRow(const std::uint16_t* s, int w, int scale, std::uint32_t* d)
{
    constexpr int N = L::N;
    const int total = w * scale;
    int i = 0;
    if (scale == 1) {
        for (; i + N <= w; i += N)
            L::storeu(d + i, L::widen(s + i));
    } else if (scale == 2) {
        for (; i + N <= w; i += N) {
            typename L::V lo, hi;
            L::doubled(L::widen(s + i), lo, hi);
            L::storeu(d + 2 * i, lo);
            L::storeu(d + 2 * i + N, hi);
        }
    } else {
        for (; i + N <= w; i += N) {
            const typename L::V v = L::widen(s + i);
            for (int k = 0; k < N; ++k)
                fill<L>(d + (i + k) * scale, L::lane(v, k), scale, total - (i + k) * scale);
        }
    }
    if (i == w)
        return;
    // The last pixels, fewer than N, widened together too (most runs are
    // that short): from the run's last N pixels where it has N, else from a
    // copy, so that nothing past the run is read.
    const int rest = w - i;
    typename L::V v;
    int lane = 0;
    if (w >= N) {
        v = L::widen(s + w - N);
        lane = N - rest;
    } else {
        std::uint16_t few[N] = {};
        for (int k = 0; k < rest; ++k)
            few[k] = s[i + k];
        v = L::widen(few);
    }
    for (int k = 0; k < rest; ++k, ++i)
        fill<L>(d + i * scale, L::lane(v, lane + k), scale, total - i * scale);
}

// Copies `pixels` 32-bit pixels (fewer than L::N, at least 1) from `from`
// to `to` in at most two stores, which overlap where the count is not a
// power of two.
template <class L>
inline void copyFew(std::uint32_t* to, const std::uint32_t* from, int pixels)
{
    constexpr std::size_t P = sizeof(std::uint32_t);
    static_assert(L::N <= 8, "copyFew copies fewer than 8 pixels");
    const std::size_t n = static_cast<std::size_t>(pixels);
    if (n >= 4) {
        std::memcpy(to, from, 4 * P);
        std::memcpy(to + n - 4, from + n - 4, 4 * P);
    } else if (n >= 2) {
        std::memcpy(to, from, 2 * P);
        std::memcpy(to + n - 2, from + n - 2, 2 * P);
    } else {
        std::memcpy(to, from, P);
    }
}

// Copies `pixels` 32-bit pixels (at least L::N) from `from` to `to` through
// the cache, in vector stores, the last one overlapping the one before it.
template <class L>
inline void copyThroughCache(std::uint32_t* to, const std::uint32_t* from, int pixels)
{
    int i = 0;
    for (; i + L::N <= pixels; i += L::N)
        L::storeu(to + i, L::loadu(from + i));
    if (i < pixels)
        L::storeu(to + pixels - L::N, L::loadu(from + pixels - L::N));
}

// Copies `pixels` 32-bit pixels from `from` (a row in the cache) to `to`,
// a window row that mostly is not: its whole 64-byte lines are streamed,
// sparing the read of each line that an ordinary store to it makes first;
// the parts of lines at either end are stored through the cache. Inline
// stores rather than calls: a frame's changes are thousands of short rows.
template <class L>
inline void copyRowStreaming(std::uint32_t* to, const std::uint32_t* from, int pixels)
{
    constexpr int LINE = 64 / sizeof(std::uint32_t);
    const int head = static_cast<int>((64 - reinterpret_cast<std::uintptr_t>(to) % 64) % 64 / sizeof(std::uint32_t));
    if (pixels < head + LINE) {
        if (pixels >= L::N)
            copyThroughCache<L>(to, from, pixels);
        else
            copyFew<L>(to, from, pixels);
        return;
    }
    if (head >= L::N)
        copyThroughCache<L>(to, from, head);
    else if (head > 0)
        copyFew<L>(to, from, head);
    int i = head;
    for (; i + LINE <= pixels; i += LINE)
        for (int k = 0; k < LINE; k += L::N)
            L::stream(to + i + k, L::loadu(from + i + k));
    const int tail = pixels - i;
    if (tail >= L::N)
        copyThroughCache<L>(to + i, from + i, tail);
    else if (tail > 0)
        copyFew<L>(to + i, from + i, tail);
}

// A row's runs are gathered into a buffer of this many pixels, enlarged
// across, and copied from there into each row of their blocks; see
// enlargeRowRuns.
inline constexpr int STREAMED_ROW_PIXELS = 4096;

// A run of changed pixels of one display row: from x, w pixels.
struct RowRun {
    int x = 0, w = 0;
};

// Calls rows(y, runs, count) with forEachChangeByBits's runs, a display
// row's at a time (in pieces of at most MAX_ROW_RUNS), rows top to bottom.
inline constexpr int MAX_ROW_RUNS = 64;

template <class Rows>
inline void forEachChangedRow(const std::uint16_t* previous, const std::uint16_t* current, int pitch, DisplayRect r,
                              Rows rows)
{
    RowRun runs[MAX_ROW_RUNS];
    int count = 0, rowOfRuns = r.y;
    forEachChangeByBits(previous, current, pitch, r, [&](int x, int y, int w) {
        if (count > 0 && (y != rowOfRuns || count == MAX_ROW_RUNS)) {
            rows(rowOfRuns, runs, count);
            count = 0;
        }
        rowOfRuns = y;
        runs[count++] = RowRun{x, w};
    });
    if (count > 0)
        rows(rowOfRuns, runs, count);
}

// The `scale` x `scale` blocks of one display row's runs (`count` of them,
// left to right, from `sourceRow`), into `outRow`, the first window row of
// the row's blocks (at display x 0), rows `outPitch` pixels apart. The runs
// are enlarged across into `row` (room for STREAMED_ROW_PIXELS), as many as
// it holds at a time, then copied into the window row by row, each row
// left to right: the window is written in address order, a page at a time,
// rather than block by block down the rows. A run too wide for `row` is
// enlarged into its first window row and copied down from there.
template <class L>
inline void enlargeRowRunsPiecewise(const std::uint16_t* sourceRow, const RowRun* runs, int count, int scale,
                                    std::uint32_t* outRow, std::size_t outPitch, std::uint32_t* row)
{
    int from = 0;
    while (from < count) {
        int to = from, used = 0;
        for (; to < count && used + runs[to].w * scale <= STREAMED_ROW_PIXELS; ++to) {
            spreadRow<L>(sourceRow + runs[to].x, runs[to].w, scale, row + used);
            used += runs[to].w * scale;
        }
        if (to == from) {  // wider than the buffer
            const RowRun& run = runs[from];
            std::uint32_t* first = outRow + static_cast<std::size_t>(run.x) * scale;
            spreadRow<L>(sourceRow + run.x, run.w, scale, first);
            for (int i = 1; i < scale; ++i)
                std::memcpy(first + static_cast<std::size_t>(i) * outPitch, first,
                            static_cast<std::size_t>(run.w) * scale * sizeof(std::uint32_t));
            ++from;
            continue;
        }
        for (int i = 0; i < scale; ++i) {
            std::uint32_t* out = outRow + static_cast<std::size_t>(i) * outPitch;
            const std::uint32_t* in = row;
            for (int k = from; k < to; ++k) {
                copyRowStreaming<L>(out + static_cast<std::size_t>(runs[k].x) * scale, in, runs[k].w * scale);
                in += runs[k].w * scale;
            }
        }
        from = to;
    }
}

// As enlargeRowRunsPiecewise, where every window row of the blocks starts
// at the same place in a 64-byte line (`outPitch` a whole number of lines):
// each run's pieces are widened to the whole lines they touch (but not past
// display x `left` or `right`), so that nearly every line is streamed whole
// and none is first read into the cache to be written in part, as an
// ordinary store to part of a line does. What the widening adds lies
// between the runs' changes and the lines' ends; it is written with what it
// shows already, the current pixels being the shown ones wherever they did
// not change. The pixels are enlarged across into `row` at their own
// columns; `right` * `scale` is at most STREAMED_ROW_PIXELS.
template <class L>
inline void enlargeRowRunsInLines(const std::uint16_t* sourceRow, const RowRun* runs, int count, int scale,
                                  std::uint32_t* outRow, std::size_t outPitch, std::uint32_t* row, int left,
                                  int right)
{
    constexpr int LINE = 64 / sizeof(std::uint32_t);
    // The first window row's column 0 lies `phase` pixels into its line.
    const int phase = static_cast<int>(reinterpret_cast<std::uintptr_t>(outRow) % 64 / sizeof(std::uint32_t));
    const int low = left * scale, high = right * scale;
    RowRun spans[MAX_ROW_RUNS];  // window columns, from x, w of them
    int spanCount = 0;
    for (int k = 0; k < count; ++k) {
        const int start = std::max(low, (phase + runs[k].x * scale) / LINE * LINE - phase);
        const int end = std::min(high, (phase + (runs[k].x + runs[k].w) * scale + LINE - 1) / LINE * LINE - phase);
        if (spanCount > 0 && start <= spans[spanCount - 1].x + spans[spanCount - 1].w) {
            spans[spanCount - 1].w = end - spans[spanCount - 1].x;
            continue;
        }
        spans[spanCount++] = RowRun{start, end - start};
    }
    for (int k = 0; k < spanCount; ++k) {
        const int first = spans[k].x / scale, last = (spans[k].x + spans[k].w - 1) / scale;
        spreadRow<L>(sourceRow + first, last + 1 - first, scale, row + static_cast<std::size_t>(first) * scale);
    }
    for (int i = 0; i < scale; ++i) {
        std::uint32_t* out = outRow + static_cast<std::size_t>(i) * outPitch;
        for (int k = 0; k < spanCount; ++k)
            copyRowStreaming<L>(out + spans[k].x, row + spans[k].x, spans[k].w);
    }
}

// The `scale` x `scale` blocks of one display row's runs (`count` of them,
// left to right, from `sourceRow`, all within display x `left` to `right`),
// into `outRow`, the first window row of the row's blocks (at display x 0),
// rows `outPitch` pixels apart, through `row` (room for STREAMED_ROW_PIXELS):
// in whole lines where asked (the caller asks only where the rows allow it:
// see wholeLinesFit), else run by run.
template <class L>
inline void enlargeRowRuns(const std::uint16_t* sourceRow, const RowRun* runs, int count, int scale,
                           std::uint32_t* outRow, std::size_t outPitch, std::uint32_t* row, int left, int right,
                           ChangeWrites writes)
{
    if (scale == 1) {  // nothing to copy down: straight into the window, through the cache
        for (int k = 0; k < count; ++k)
            spreadRow<L>(sourceRow + runs[k].x, runs[k].w, 1, outRow + runs[k].x);
        return;
    }
    if (writes == ChangeWrites::wholeLines)
        enlargeRowRunsInLines<L>(sourceRow, runs, count, scale, outRow, outPitch, row, left, right);
    else
        enlargeRowRunsPiecewise<L>(sourceRow, runs, count, scale, outRow, outPitch, row);
}

// The `scale` x `scale` blocks of the `w` display pixels from (x, y), for
// one lane type, through the cache; `outPitch` in pixels.
template <class L>
inline void enlargeRun(const std::uint16_t* source, int sourcePitch, int x, int y, int w, int scale,
                       std::uint32_t* out, std::size_t outPitch)
{
    const int rowPixels = w * scale;
    const std::uint16_t* s = source + static_cast<std::size_t>(y) * sourcePitch + x;
    std::uint32_t* first = out + static_cast<std::size_t>(y) * scale * outPitch + static_cast<std::size_t>(x) * scale;
    spreadRow<L>(s, w, scale, first);
    for (int i = 1; i < scale; ++i)
        std::memcpy(first + static_cast<std::size_t>(i) * outPitch, first,
                    static_cast<std::size_t>(rowPixels) * sizeof(std::uint32_t));
}

// Notes the run of `w` pixels from (x, y) in `boxes` (when not null).
inline void noteRun(ChangedBoxes* boxes, int x, int y, int w, int scale)
{
    if (boxes == nullptr)
        return;
    if (boxes->count < boxes->maxBoxes)
        boxes->out[boxes->count] = DisplayRect{x * scale, y * scale, w * scale, boxes->boxHeight};
    ++boxes->count;
}

// Whether rows `outPitch` pixels apart, enlarged `scale` times up to display
// x `right`, can be written in whole lines: each row starts at the same
// place in a 64-byte line, and `row` holds them.
inline bool wholeLinesFit(std::size_t outPitch, int scale, int right)
{
    return outPitch * sizeof(std::uint32_t) % 64 == 0 && right * scale <= STREAMED_ROW_PIXELS;
}

// enlargeTo8888 (`previous` null) or enlargeChangesTo8888 for one lane type,
// noting the changed runs in `boxes` (when not null), written as `writes`
// says.
// Only the changes are streamed: a whole frame is enlarged when the window
// is new or exposed, seldom, and through the cache it is quicker in itself.
template <class L>
void enlargeRuns(const std::uint16_t* previous, const std::uint16_t* current, int sourcePitch, DisplayRect r,
                 int scale, std::uint32_t* out, std::size_t outPitch, ChangedBoxes* boxes, ChangeWrites writes)
{
    if (previous == nullptr) {
        forEachChange(previous, current, sourcePitch, r, [&](int x, int y, int w) {
            enlargeRun<L>(current, sourcePitch, x, y, w, scale, out, outPitch);
        });
        return;
    }
    alignas(64) std::uint32_t row[STREAMED_ROW_PIXELS];
    if (!wholeLinesFit(outPitch, scale, r.x + r.w))
        writes = ChangeWrites::pieces;
    forEachChangedRow(previous, current, sourcePitch, r, [&](int y, const RowRun* runs, int count) {
        for (int k = 0; k < count; ++k)
            noteRun(boxes, runs[k].x, y, runs[k].w, scale);
        enlargeRowRuns<L>(current + static_cast<std::size_t>(y) * sourcePitch, runs, count, scale,
                          out + static_cast<std::size_t>(y) * scale * outPitch, outPitch, row, r.x, r.x + r.w,
                          writes);
    });
    L::fence();
}

} // namespace lanes

} // namespace platform::sdl

} // namespace tinselby

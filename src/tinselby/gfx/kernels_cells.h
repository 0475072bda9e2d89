// The rows a cell batch's sprite draws, for the scalar and the vector builds
// of the cell batches alike (internal to gfx). Everything here has internal
// linkage, so each kernel build gets its own copy, compiled for its own
// instructions.
#pragma once

#include <tinselby/gfx/kernels.h>

namespace tinselby {
namespace {

// The sprite's cell rows with d in place, moved to the sprite's window of the
// cell when it has one (all three sources then start at the window's first
// pixel).
inline PixelRows cellSpriteRows(const PixelRows& cell, const CellSprite& q)
{
    PixelRows rows = cell;
    rows.d = q.d;
    if (q.w != 0) {
        rows.s += q.top * rows.sPitch + q.left;
        rows.t += q.top * rows.tPitch + q.left;
        rows.m += q.top * rows.mPitch + q.left;
        rows.w = q.w;
        rows.h = q.h;
    }
    return rows;
}

} // namespace
} // namespace tinselby

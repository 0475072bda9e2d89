// Solid-colour primitives: rectangle fills, one-colour lines with a constant
// alpha, and a filled triangle scan-converted into horizontal spans.
// Positions and sizes are full ints, never narrowed; colours RGB565; only the
// low 8 bits of an alpha count.
//
//     fillRect(screen, 0, 200, 176, 20, 0x0000);                  // a black band
//     fillTriangle(screen, 88, 20, 40, 120, 136, 120, 0x07E0, 255);  // a green triangle
#pragma once

#include <cstdint>

#include <tinselby/gfx/surface.h>

namespace tinselby {

// Fills columns x .. x+w-1 of rows y .. y+h-1, clipped to the Surface's full
// size (its clip rectangle is ignored). 1 when pixels were filled, 0 when
// rejected or clipped to nothing.
int fillRect(Surface& surface, int x, int y, int w, int h, std::uint16_t colour);
// As fillRect, mixing each pixel toward the colour: alpha 255 stores it, 127
// takes average565(colour, pixel), anything else mix565(pixel, colour, alpha >> 2).
// 0 when rejected, otherwise 1 (also when clipped to nothing).
int fillRectAlpha(Surface& surface, int x, int y, int w, int h, std::uint16_t colour, int alpha);

// Column x, rows min(y1, y2) .. max(y1, y2) - 1 (the larger end is not drawn),
// clipped to the clip rectangle. Alpha below 4 draws nothing, 255 stores the
// colour, anything else (127 included) mixes with mix565(pixel, colour, alpha >> 2).
void lineVertical(Surface& surface, int x, int y1, int y2, std::uint16_t colour, int alpha);
// Row y, columns min(x1, x2) .. max(x1, x2) - 1; otherwise as lineVertical.
// Note the argument order: x1, y, x2.
void lineHorizontal(Surface& surface, int x1, int y, int x2, std::uint16_t colour, int alpha);

// Fills the triangle row by row with lineHorizontal spans (left edge inclusive,
// right edge exclusive, 16.16 edge steps truncated toward zero), rows down to
// the Surface's last row. Colour and alpha as for the lines.
void fillTriangle(Surface& surface, int x0, int y0, int x1, int y1, int x2, int y2, std::uint16_t colour,
                  int alpha);

} // namespace tinselby

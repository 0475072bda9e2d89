// Filled shapes and the rotated blit at card sizes, each beside the nearest
// pixman operation. Names pair as "ours/<case>" and "pixman/<case>"; the
// pixman side's label says where its arithmetic differs.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <string>

#include <tinselby/fixmath/fixmath.h>
#include <tinselby/gfx/rotate.h>
#include <tinselby/gfx/shapes.h>
#include <tinselby/gfx/surface.h>

namespace tinselby {

namespace {

constexpr int SCREEN_W = 176;
constexpr int SCREEN_H = 220;

// A triangle of about 2,000 pixels (counted in setup and reported).
constexpr int TRI[6] = {10, 20, 100, 50, 30, 70};

pixman_image_t* wrap565(Surface& s)
{
    return pixman_image_create_bits(PIXMAN_r5g6b5, s.width, s.height, reinterpret_cast<std::uint32_t*>(s.pixels),
                                    s.width * 2);
}

void screen(Surface& s)
{
    s.resize(SCREEN_W, SCREEN_H);
    for (int k = 0; k < SCREEN_W * SCREEN_H; ++k)
        s.pixels[k] = static_cast<std::uint16_t>(k * 2654435761u >> 16);
}

int differing(const Surface& a, const Surface& b)
{
    int n = 0;
    for (int k = 0; k < a.width * a.height; ++k)
        n += a.pixels[k] != b.pixels[k];
    return n;
}

int trianglePixels()
{
    Surface s;
    s.resize(SCREEN_W, SCREEN_H);
    fillTriangle(s, TRI[0], TRI[1], TRI[2], TRI[3], TRI[4], TRI[5], 0xFFFF, 255);
    int n = 0;
    for (int k = 0; k < SCREEN_W * SCREEN_H; ++k)
        n += s.pixels[k] != 0;
    return n;
}

void oursTriangle(benchmark::State& state)
{
    Surface s;
    screen(s);
    for (auto _ : state) {
        fillTriangle(s, TRI[0], TRI[1], TRI[2], TRI[3], TRI[4], TRI[5], 0x07E0, 255);
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = trianglePixels();
}

void pixmanTriangle(benchmark::State& state, pixman_format_code_t maskFormat, const char* label)
{
    Surface s;
    screen(s);
    pixman_image_t* dst = wrap565(s);
    const pixman_color_t green{0, 0xFFFF, 0, 0xFFFF};
    pixman_image_t* src = pixman_image_create_solid_fill(&green);
    const pixman_triangle_t tri{{pixman_int_to_fixed(TRI[0]), pixman_int_to_fixed(TRI[1])},
                                {pixman_int_to_fixed(TRI[2]), pixman_int_to_fixed(TRI[3])},
                                {pixman_int_to_fixed(TRI[4]), pixman_int_to_fixed(TRI[5])}};
    for (auto _ : state) {
        pixman_composite_triangles(PIXMAN_OP_OVER, src, dst, maskFormat, 0, 0, 0, 0, 1, &tri);
        benchmark::ClobberMemory();
    }
    // How many pixels the two pictures disagree on, from the same start.
    Surface ours, theirs;
    screen(ours);
    screen(theirs);
    fillTriangle(ours, TRI[0], TRI[1], TRI[2], TRI[3], TRI[4], TRI[5], 0x07E0, 255);
    pixman_image_t* other = wrap565(theirs);
    pixman_composite_triangles(PIXMAN_OP_OVER, src, other, maskFormat, 0, 0, 0, 0, 1, &tri);
    pixman_image_unref(other);
    state.counters["differ"] = differing(ours, theirs);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetLabel(label);
}

void pixmanTriangleA1(benchmark::State& state)
{
    pixmanTriangle(state, PIXMAN_a1,
                   "pixman: sampled edge coverage into an a1 mask, then OVER; pixel centres, not our "
                   "left-inclusive truncated spans");
}

void pixmanTriangleA8(benchmark::State& state)
{
    pixmanTriangle(state, PIXMAN_a8, "pixman: antialiased a8 coverage mask, then OVER");
}

// The rotated blit: a 64 x 64 sprite with a key-coloured corner, 30 degrees
// from upright, centred on the screen.
constexpr int ROT_ANGLE = 18000 + 3000;

void sprite(Surface& s)
{
    s.resize(64, 64);
    for (int j = 0; j < 64; ++j)
        for (int i = 0; i < 64; ++i)
            s.pixels[j * 64 + i] = (i + j < 12) ? COLOUR_KEY : static_cast<std::uint16_t>(0x1000 + i * 97 + j * 31);
}

void oursRotate(benchmark::State& state)
{
    Surface s, src;
    screen(s);
    sprite(src);
    for (auto _ : state) {
        blitRotated(s, SCREEN_W / 2, SCREEN_H / 2, src, 0, 0, 64, 64, ROT_ANGLE);
        benchmark::ClobberMemory();
    }
    const int r = hypotApprox(128, 128) >> 10;
    state.counters["visited"] = 4 * r * r;
}

void pixmanRotate(benchmark::State& state)
{
    Surface s, src;
    screen(s);
    sprite(src);
    pixman_image_t* dst = wrap565(s);
    // The key becomes alpha 0 in an a8r8g8b8 copy; the channels are widened
    // with their top bits repeated, so pixman's narrowing gives them back exactly.
    pixman_image_t* image = pixman_image_create_bits(PIXMAN_a8r8g8b8, 64, 64, nullptr, 0);
    auto* bytes = reinterpret_cast<unsigned char*>(pixman_image_get_data(image));
    const int stride = pixman_image_get_stride(image);
    for (int j = 0; j < 64; ++j)
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t p = src.pixels[j * 64 + i];
            const std::uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
            const std::uint32_t argb = p == COLOUR_KEY ? 0
                                                       : 0xFF000000u | ((r << 3 | r >> 2) << 16) |
                                                             ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
            reinterpret_cast<std::uint32_t*>(bytes + j * stride)[i] = argb;
        }
    // The same mapping as ours: u = cu + c*(X - x) - s*(Y - y), v = cv + s*(X - x) + c*(Y - y),
    // c being minus the cosine. Pixman transforms the pixel centre (X + 0.5, Y + 0.5),
    // so the half pixel is taken back out of the offsets.
    const int a = ROT_ANGLE / 10;
    const double sn = sinDeci(a) / 65536.0, cs = negCosDeci(a) / 65536.0;
    const double x = SCREEN_W / 2, y = SCREEN_H / 2, cu = 32, cv = 32;
    pixman_f_transform ft{};
    ft.m[0][0] = cs;
    ft.m[0][1] = -sn;
    ft.m[0][2] = cu - cs * (x + 0.5) + sn * (y + 0.5);
    ft.m[1][0] = sn;
    ft.m[1][1] = cs;
    ft.m[1][2] = cv - sn * (x + 0.5) - cs * (y + 0.5);
    ft.m[2][2] = 1;
    pixman_transform_t t;
    pixman_transform_from_pixman_f_transform(&t, &ft);
    pixman_image_set_transform(image, &t);
    pixman_image_set_filter(image, PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_image_set_repeat(image, PIXMAN_REPEAT_NONE);
    const int r = hypotApprox(128, 128) >> 10;
    const int left = SCREEN_W / 2 - r, top = SCREEN_H / 2 - r;
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, image, nullptr, dst, left, top, 0, 0, left, top, 2 * r, 2 * r);
        benchmark::ClobberMemory();
    }
    Surface ours, theirs;
    screen(ours);
    screen(theirs);
    blitRotated(ours, SCREEN_W / 2, SCREEN_H / 2, src, 0, 0, 64, 64, ROT_ANGLE);
    pixman_image_t* other = wrap565(theirs);
    pixman_image_composite32(PIXMAN_OP_OVER, image, nullptr, other, left, top, 0, 0, left, top, 2 * r, 2 * r);
    pixman_image_unref(other);
    state.counters["differ"] = differing(ours, theirs);
    pixman_image_unref(image);
    pixman_image_unref(dst);
    state.SetLabel("pixman: affine transform, nearest filter, a8r8g8b8 source OVER for the key; its own 16.16 "
                   "steps from a double matrix, edge samples rounded its way");
}

// Half-translucent fill of the whole screen.
void oursFill(benchmark::State& state, int alpha)
{
    Surface s;
    screen(s);
    for (auto _ : state) {
        fillRectAlpha(s, 0, 0, SCREEN_W, SCREEN_H, 0x051F, alpha);
        benchmark::ClobberMemory();
    }
}
void oursFill127(benchmark::State& state) { oursFill(state, 127); }
void oursFill128(benchmark::State& state) { oursFill(state, 128); }

void pixmanFill(benchmark::State& state, int ourAlpha)
{
    Surface s;
    screen(s);
    pixman_image_t* dst = wrap565(s);
    // 0x051F at half strength (premultiplied): red 0, green 40/63, blue 31/31.
    const pixman_color_t colour{0, static_cast<std::uint16_t>(0x8000 * 40 / 63), 0x8000, 0x8000};
    pixman_image_t* src = pixman_image_create_solid_fill(&colour);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
        benchmark::ClobberMemory();
    }
    Surface ours, theirs;
    screen(ours);
    screen(theirs);
    fillRectAlpha(ours, 0, 0, SCREEN_W, SCREEN_H, 0x051F, ourAlpha);
    pixman_image_t* other = wrap565(theirs);
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, other, 0, 0, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    pixman_image_unref(other);
    state.counters["differ"] = differing(ours, theirs);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetLabel("pixman: OVER with a 50% solid, 8-bit channels rounded (ours: 565 halves or 6-bit weight, floored)");
}

void pixmanFill127(benchmark::State& state) { pixmanFill(state, 127); }
void pixmanFill128(benchmark::State& state) { pixmanFill(state, 128); }

// The solid fill, beside pixman_fill (its fastest solid fill): the whole
// screen, one 16 x 16 tile at each of 143 places, and 256 single pixels (the
// call's fixed cost).
struct SolidFill {
    const char* name;
    int w, h, count;  // rectangles of w x h, count of them per iteration
};
constexpr SolidFill SOLID_FILLS[] = {
    {"fill_solid_176x220", SCREEN_W, SCREEN_H, 1},
    {"fill_solid_16x16_x143", 16, 16, 143},
    {"fill_solid_1x1_x256", 1, 1, 256},
};

// Where the k-th rectangle of a case goes: spread over the screen.
void fillPlace(const SolidFill& f, int k, int& x, int& y)
{
    x = f.count == 1 ? 0 : (k * 16) % (SCREEN_W - f.w + 1);
    y = f.count == 1 ? 0 : ((k * 16) / (SCREEN_W - f.w + 1) * 16 + k * 7) % (SCREEN_H - f.h + 1);
}

void oursSolidFill(benchmark::State& state, const SolidFill& f)
{
    Surface s;
    screen(s);
    for (auto _ : state) {
        for (int k = 0; k < f.count; ++k) {
            int x, y;
            fillPlace(f, k, x, y);
            fillRect(s, x, y, f.w, f.h, static_cast<std::uint16_t>(0x051F + k));
        }
        benchmark::ClobberMemory();
    }
}

void pixmanSolidFill(benchmark::State& state, const SolidFill& f)
{
    Surface s;
    screen(s);
    for (auto _ : state) {
        for (int k = 0; k < f.count; ++k) {
            int x, y;
            fillPlace(f, k, x, y);
            pixman_fill(reinterpret_cast<std::uint32_t*>(s.pixels), SCREEN_W * 2 / 4, 16, x, y, f.w, f.h,
                        0x051Fu + static_cast<std::uint32_t>(k));
        }
        benchmark::ClobberMemory();
    }
    state.SetLabel("pixman_fill, 16 bpp");
}

const bool solidFillsRegistered = [] {
    for (const SolidFill& f : SOLID_FILLS) {
        benchmark::RegisterBenchmark((std::string("ours/") + f.name).c_str(), oursSolidFill, f);
        benchmark::RegisterBenchmark((std::string("pixman/") + f.name).c_str(), pixmanSolidFill, f);
    }
    return true;
}();

}  // namespace

BENCHMARK(oursTriangle)->Name("ours/triangle_2000px");
BENCHMARK(pixmanTriangleA1)->Name("pixman/triangle_2000px");
BENCHMARK(pixmanTriangleA8)->Name("pixman_aa/triangle_2000px");
BENCHMARK(oursRotate)->Name("ours/rotate_64x64");
BENCHMARK(pixmanRotate)->Name("pixman/rotate_64x64");
BENCHMARK(oursFill127)->Name("ours/fill_half_176x220");
BENCHMARK(pixmanFill127)->Name("pixman/fill_half_176x220");
BENCHMARK(oursFill128)->Name("ours/fill_alpha128_176x220");
BENCHMARK(pixmanFill128)->Name("pixman/fill_alpha128_176x220");

} // namespace tinselby

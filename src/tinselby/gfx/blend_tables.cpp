// The two blend tables, computed by the compiler: they are constant data of
// the build, ready before any code runs, so no set-up call is needed.
#include <tinselby/gfx/blend.h>

namespace tinselby {

namespace {

// One pass per table, outer loop over the destination value i and inner
// over the source value k; the products (255 - i)(255 - k) and k * i are
// carried as running sums instead of being multiplied out per entry.
constexpr BlendTable makeScreenTable()
{
    BlendTable table{};
    for (int i = 0; i < 256; ++i) {
        int inverse = 255 * (255 - i);  // (255 - i) * (255 - k) at k = 0
        for (int k = 0; k < 256; ++k) {
            table.entries[k * 256 + i] = static_cast<std::uint8_t>(255 - (inverse >> 8));
            inverse -= 255 - i;
        }
    }
    return table;
}

constexpr BlendTable makeOverlayTable()
{
    BlendTable table{};
    for (int i = 0; i < 256; ++i) {
        int inverse = 255 * (255 - i);
        int product = 0;  // k * i at k = 0
        for (int k = 0; k < 256; ++k) {
            table.entries[k * 256 + i] = static_cast<std::uint8_t>(i < 128 ? product >> 7 : 255 - (inverse >> 7));
            inverse -= 255 - i;
            product += i;
        }
    }
    return table;
}

} // namespace

// Declared extern in the header, so these keep external linkage.
constexpr BlendTable screenTable = makeScreenTable();
constexpr BlendTable overlayTable = makeOverlayTable();

// A few entries checked by the compiler (the tests check every one).
static_assert(screenTable[0] == 1 && overlayTable[0] == 0);
static_assert(screenTable[64 * 256 + 64] == 113 && overlayTable[64 * 256 + 64] == 32);
static_assert(screenTable[128 * 256 + 128] == 192 && overlayTable[128 * 256 + 128] == 129);
static_assert(screenTable[255 * 256 + 127] == 255 && overlayTable[255 * 256 + 127] == 253);

void buildBlendTables()
{
    // Nothing to do: the tables are complete from the start. Kept so that a
    // program written to call it first still builds and behaves the same.
}

} // namespace tinselby

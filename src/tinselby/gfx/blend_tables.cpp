#include <tinselby/gfx/blend.h>

namespace tinselby {

alignas(64) BlendTable screenTable;
alignas(64) BlendTable overlayTable;

void buildBlendTables()
{
    // Outer loop over the destination value i, inner over the source value k;
    // the products (255 - i)(255 - k) and k * i are carried as running sums.
    for (int i = 0; i < 256; ++i) {
        int inverse = 255 * (255 - i);  // (255 - i) * (255 - k) at k = 0
        int product = 0;                // k * i at k = 0
        for (int k = 0; k < 256; ++k) {
            const int index = k * 256 + i;
            screenTable[index] = static_cast<std::uint8_t>(255 - (inverse >> 8));
            overlayTable[index] = static_cast<std::uint8_t>(i < 128 ? product >> 7 : 255 - (inverse >> 7));
            inverse -= 255 - i;
            product += i;
        }
    }
}

} // namespace tinselby

// The desktop's keys reach the card as the handheld's virtual-key codes.
#include <gtest/gtest.h>

#include <tinselby/platform/sdl/key_codes.h>

namespace tinselby {

namespace {

TEST(DesktopKeys, MapToVirtualKeyCodes)
{
    // A code of 0 is expected for keys that have none: left shift, F13 and the unknown key.
    const struct {
        SDL_Keycode key;
        int code;
    } table[] = {
        {SDLK_ESCAPE, 27}, {SDLK_F7, 118},   {SDLK_TAB, 9},      {SDLK_RETURN, 13},  {SDLK_SPACE, 32},
        {SDLK_LEFT, 37},   {SDLK_UP, 38},    {SDLK_RIGHT, 39},   {SDLK_DOWN, 40},    {SDLK_0, 48},
        {SDLK_9, 57},      {SDLK_a, 65},     {SDLK_z, 90},       {SDLK_F1, 112},     {SDLK_F12, 123},
        {SDLK_LSHIFT, 0},  {SDLK_UNKNOWN, 0}, {SDLK_F13, 0},
    };
    for (const auto& row : table)
        EXPECT_EQ(platform::sdl::virtualKey(row.key), row.code) << "SDL key " << row.key;
    // The table holds just the ends of the alphabet. SDL numbers its letter keys consecutively, so
    // SDLK_c, two past SDLK_a, must give 'A' + 2 = 67.
    for (SDL_Keycode k = SDLK_a; k <= SDLK_z; ++k)
        EXPECT_EQ(platform::sdl::virtualKey(k), 'A' + (k - SDLK_a));
}

} // namespace

} // namespace tinselby

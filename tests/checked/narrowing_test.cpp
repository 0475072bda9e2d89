// The checked build: a blitter given a position or size outside its 16-bit
// range stops the program with a message naming the argument, while every
// value inside the range draws as in the plain build.
#include <gtest/gtest.h>

#include <tinselby/gfx/alpha.h>
#include <tinselby/gfx/blit.h>
#include <tinselby/gfx/rotate.h>
#include <tinselby/gfx/runmask.h>

namespace tinselby {

namespace {

static_assert(CHECKED_NARROWING, "this test is built against the checked engine");

struct Fixture {
    Surface screen, sprite;
    Fixture()
    {
        screen.resize(16, 16);
        sprite.resize(4, 4);
        sprite.fill(0x07E0);
    }
};

TEST(CheckedNarrowingDeathTest, OutOfRangeArgumentsStopTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        void (*call)(Fixture&);
        const char* message;
    };
    const Case cases[] = {
        {"x past 32767", [](Fixture& f) { blit(f.screen, 65541, 0, f.sprite); }, "x 65541 is outside the signed 16-bit range"},
        {"y below -32768", [](Fixture& f) { blit(f.screen, 0, -32769, f.sprite); }, "y -32769 is outside the signed 16-bit range"},
        {"negative width", [](Fixture& f) { blit(f.screen, 0, 0, f.sprite, 0, 0, -1, 4); }, "w -1 is outside the unsigned 16-bit range"},
        {"source x past 65535", [](Fixture& f) { blitKeyed(f.screen, 0, 0, f.sprite, 65536, 0, 4, 4, COLOUR_KEY); },
         "sx 65536 is outside"},
        {"mask position", [](Fixture& f) { blitMasked(f.screen, 0, 0, f.sprite, 0, 0, 4, 4, f.sprite, 0, 70000, 255); },
         "my 70000 is outside"},
        {"rotated x", [](Fixture& f) { blitRotated(f.screen, 40000, 8, f.sprite, 0, 0, 4, 4, 9000); }, "40000 is outside"},
        {"run mask height", [](Fixture& f) { blitRunMask(f.screen, 0, 0, f.sprite, 0, 0, 4, 65536, RunMask{}); },
         "65536 is outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                Fixture f;
                c.call(f);
            },
            c.message);
    }
}

TEST(CheckedNarrowing, EveryValueInsideTheRangeDraws)
{
    Fixture f;
    EXPECT_EQ(blit(f.screen, 2, 3, f.sprite), 1);
    EXPECT_EQ(f.screen.pixels[3 * 16 + 2], 0x07E0);
    // The ends of the ranges pass the check; they lie off the screen.
    EXPECT_EQ(blit(f.screen, -32768, 32767, f.sprite), 0);
    EXPECT_EQ(blit(f.screen, 0, 0, f.sprite, 65535, 0, 65535, 4), 0);
    EXPECT_EQ(blitAlpha(f.screen, 32767, -32768, f.sprite, 128), 0);
    // Clipping's own wraps are no caller's narrowing: the source position
    // moved with the clipped left edge passes 65535 and wraps to 464.
    EXPECT_EQ(blit(f.screen, -1000, 0, f.sprite, 65000, 0, 1010, 4), 0);
    EXPECT_EQ(blitMasked(f.screen, 0, -1000, f.sprite, 0, 65000, 4, 1010, f.sprite, 0, 65000, 255), 0);
}

} // namespace

} // namespace tinselby

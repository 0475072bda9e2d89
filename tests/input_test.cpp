/*
 * Feeds key codes to handleKey and pen strokes to penDown, penMove and penUp, then checks the quit
 * flag, the emitted codes and the tracker's state. Strokes reach the test through
 * gestureKeyHandler, which is pointed at a recorder for the duration. The flag, handler and
 * tracker are globals shared by the tests, so each test resets what it touches.
 */
#include <gtest/gtest.h>

#include <vector>

#include <tinselby/app/app.h>
#include <tinselby/app/input.h>

namespace tinselby {

namespace {

TEST(Input, OnlyTheQuitKeysSetTheQuitFlag)
{
    for (int code = -1; code < 300; ++code) {
        // Cleared each round, or a flag set by 27 could carry over into the check for 28.
        quitRequested = false;
        handleKey(code);
        EXPECT_EQ(quitRequested, code == 27 || code == 118) << code;
    }
    quitRequested = false;
}

std::vector<int> codes;
void recordCode(int code) { codes.push_back(code); }

struct Stroke {
    const char* name;
    std::vector<std::pair<int, int>> points;  // press, moves..., release
    // Order counts: flick codes come before the tap's 255; empty means no code at all.
    std::vector<int> expected;
};

TEST(Input, StylusGesturesBecomeKeyCodes)
{
    // Flicks are measured between successive moves, the first only setting the reference. In the
    // upward row, 100 to 140 gives nothing, 140 to 100 is dy -40 and gives 38, and the release 4
    // pixels from the press adds 255.
    const Stroke strokes[] = {
        {"release within 14 pixels", {{100, 100}, {110, 90}}, {255}},
        {"release 15 pixels away", {{100, 100}, {115, 100}}, {}},
        {"downward flick, far release", {{100, 100}, {100, 105}, {102, 135}, {102, 135}}, {40}},
        {"upward flick ending near the press also taps", {{100, 100}, {100, 140}, {104, 100}, {104, 100}}, {38, 255}},
        {"dx of 15 is no flick", {{100, 100}, {100, 100}, {115, 60}, {115, 60}}, {}},
        {"dy of 23 is no flick", {{100, 100}, {100, 100}, {100, 123}, {100, 113}}, {255}},
        {"two small moves still tap", {{100, 100}, {101, 101}, {102, 100}, {100, 100}}, {255}},
        {"three moves do not tap", {{100, 100}, {101, 101}, {102, 100}, {101, 100}, {100, 100}}, {}},
        {"one long stroke, several flicks", {{0, 0}, {0, 0}, {0, 30}, {0, 60}, {0, 90}, {0, 90}}, {40, 40, 40}},
        // Both sides of every threshold: a flick needs |dy| > 23 with -15 < dx < 15.
        {"dy of 24 flicks down", {{100, 100}, {100, 100}, {100, 124}, {100, 124}}, {40}},
        {"dy of -24 flicks up", {{100, 100}, {100, 100}, {100, 76}, {100, 76}}, {38}},
        {"dy of -23 is no flick", {{100, 100}, {100, 100}, {100, 77}, {100, 90}}, {255}},
        {"dx of 14 still flicks", {{100, 100}, {100, 100}, {114, 130}, {114, 130}}, {40}},
        {"dx of -14 still flicks", {{100, 100}, {100, 100}, {86, 130}, {86, 130}}, {40}},
        {"dx of -15 is no flick", {{100, 100}, {100, 100}, {85, 130}, {85, 130}}, {}},
        // A tap needs the release within 14 pixels of the press on both axes, either way.
        {"release 14 right and down", {{100, 100}, {114, 114}}, {255}},
        {"release 14 left and up", {{100, 100}, {86, 86}}, {255}},
        {"release 15 left", {{100, 100}, {85, 100}}, {}},
        {"release 15 up", {{100, 100}, {100, 85}}, {}},
        {"release 15 down", {{100, 100}, {100, 115}}, {}},
    };
    gestureKeyHandler = &recordCode;
    for (const Stroke& s : strokes) {
        SCOPED_TRACE(s.name);
        codes.clear();
        penDown(s.points.front().first, s.points.front().second);
        // Skips both ends, so a two-point stroke makes no penMove call.
        for (std::size_t i = 1; i + 1 < s.points.size(); ++i)
            penMove(s.points[i].first, s.points[i].second);
        penUp(s.points.back().first, s.points.back().second);
        // EXPECT, not ASSERT: a failing stroke must not return before the handler is restored
        // below.
        EXPECT_EQ(codes, s.expected);
        EXPECT_EQ(stylusTracker.pressX, -1);
        EXPECT_EQ(stylusTracker.lastY, -1);
        EXPECT_EQ(stylusTracker.sampleCount, 0);
    }
    gestureKeyHandler = &handleKey;
}

TEST(Input, ReleaseKeepsMovedUntilTheNextPress)
{
    penDown(100, 100);
    penMove(100, 100);
    penMove(101, 100);
    // 100 pixels from the press on both axes, so this release is no tap.
    penUp(0, 0);
    EXPECT_TRUE(stylusTracker.moved);
    // Neither the last move's 101 nor the release's 0.
    EXPECT_EQ(stylusTracker.prevX, 100);
    penDown(1, 1);
    EXPECT_FALSE(stylusTracker.moved);
    // Ends the second press so later tests don't inherit it.
    penUp(1, 1);
}

} // namespace

} // namespace tinselby

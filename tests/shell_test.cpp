#include <gtest/gtest.h>

#include "app/app.h"
#include "sim_run.h"

namespace {

TEST(Shell, StartsUpAndShutsDownInOrder)
{
    sim::Config config = test::configFor(500);
    EXPECT_EQ(test::runProgram(config), 0);
    const auto& trace = sim::device().trace;
    const char* order[] = {"FindWindowW", "RegisterClassW", "CreateWindowExW", "SetForegroundWindow",
                           "UpdateWindow", "GXOpenDisplay", "GXOpenInput", "GXGetDisplayProperties",
                           "hssSpeaker::open", "GetTickCount", "hssSpeaker::volumeSounds", "hssMusic::load",
                           "hssMusic::loop", "hssSpeaker::playMusic", "PeekMessageW", "hssSpeaker::volumeMusics",
                           "hssSpeaker::close", "GXCloseInput", "GXCloseDisplay", "PostQuitMessage"};
    long at = 0;
    for (const char* name : order) {
        const long found = test::findCall(trace, name, at);
        ASSERT_GE(found, 0) << name << " missing after line " << at;
        at = found + 1;
    }
    EXPECT_TRUE(sim::device().quitPosted);
}

} // namespace

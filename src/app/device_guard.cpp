#include "app/device_guard.h"

#include "app/app.h"

std::uint16_t windowShift = 0;
platform::PowerHandle backlightRequirement = 0;
platform::EventHandle keepAwakeEvent = 0;
std::uint32_t lastKeepAwakeTick = 0;

// The guard's measures come with the device-guard work; until then each does
// nothing, which the rest of the program does not depend on.
void enterFullScreen() {}
void leaveFullScreen() {}
void holdBacklight() {}
void releaseBacklight() {}
void keepAwake() {}
void silenceKeyClicks() {}
void restoreKeyClicks() {}
void closeKeepAwakeEvent() {}

void resetDeviceGuard()
{
    windowShift = 0;
    backlightRequirement = 0;
    keepAwakeEvent = 0;
    lastKeepAwakeTick = 0;
}

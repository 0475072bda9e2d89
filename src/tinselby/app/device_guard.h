// The device guard: while the card runs it takes the handheld over (full
// screen, backlight held, display kept awake, key clicks off) and gives it
// back when the card loses the focus or ends.
#pragma once

#include <cstdint>

#include <tinselby/platform/device_guard_services.h>

namespace tinselby {

extern std::uint16_t windowShift;                     // pixels the full-screen steps move the window by
extern platform::PowerHandle backlightRequirement;    // 0 when none is held
extern platform::EventHandle keepAwakeEvent;          // the display-timeout event, 0 until opened
extern std::uint32_t lastKeepAwakeTick;               // tick of the last keep-awake action

// Hides the taskbar; with a window, also takes the whole screen for it.
void enterFullScreen();
// Shows the taskbar again; with a window, gives the screen back.
void leaveFullScreen();
// Asks the power manager to keep the backlight at full power.
void holdBacklight();
void releaseBacklight();
// Every more than 3000 ms: signals the display-timeout event and injects a Tab key-down.
void keepAwake();
// What one run's start backed up of the key-click settings: the values it
// switched off, and that its end writes back (1 "BeepMode", 2 "Script").
struct KeyClickRun {
    std::uint32_t holds = 0;
};
extern KeyClickRun keyClickRun;  // this run's

// Saves the key-click settings to the maker's key, then switches them off.
// The backup carries a mark, "InUse", of the values it holds while a card runs.
//
// The backup in "Software\Quarvel\Skelvane" and its mark "InUse"
// (REG_DWORD): which values it holds for a card that is running, 1 for
// "BeepMode" and 2 for "Script", 0 when none. A start writes the backup and
// the mark before it switches the system's values off, and switches off only
// what the backup holds; the end writes the backup back and then clears the
// mark (a failed write leaves the mark, and the next run's end tries again).
// A start that finds the mark (the card was killed while running) keeps that
// backup for each value the system key still holds switched off, so the
// user's settings from before the killed run come back at the next normal
// end; a value the user has changed since is backed up anew. A value that
// cannot be read (absent, of another type or size, or a "Script" longer than
// 4 bytes) is not backed up, not switched off and not written back, also
// when a mark names it; a "Script" shorter than 4 bytes is written back with
// its own size.
//
// Two runs can overlap: a start during another run's shutdown passes the
// single-instance check (the window is gone before the settings go back). A
// start therefore reads the mark before the system key, writes the mark even
// when it keeps it, and checks it again after switching the clicks off; an
// end writes back what its own start backed up, and puts the mark back when
// the system key no longer reads as it wrote it. Whatever the order, the
// settings come back when the later run ends, and meanwhile either the system
// key or the marked backup holds them.
void silenceKeyClicks();
// Writes the saved key-click settings back and clears the mark.
void restoreKeyClicks();
// The same for a given run, so that the steps of two runs that overlap (one
// starting while another ends) can be put side by side.
void silenceKeyClicks(KeyClickRun& run);
void restoreKeyClicks(const KeyClickRun& run);
// Closes the display-timeout event if it was opened.
void closeKeepAwakeEvent();

// Start values, for a new run in the same process.
void resetDeviceGuard();

} // namespace tinselby

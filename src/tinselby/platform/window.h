// Windows and messages: the one program window, its class, and the message
// queue pumped by the frame loop. Message numbers and key codes are the
// handheld's (virtual-key codes), whatever backend delivers them.
#pragma once

#include <cstdint>

namespace tinselby {

namespace platform {

using WindowHandle = std::uintptr_t;    // 0: no window
using InstanceHandle = std::uintptr_t;  // the program's instance; opaque

using WindowProc = long (*)(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                            std::intptr_t lParam);

inline constexpr std::uint32_t WM_DESTROY = 0x0002;
inline constexpr std::uint32_t WM_SETFOCUS = 0x0007;
inline constexpr std::uint32_t WM_KILLFOCUS = 0x0008;
inline constexpr std::uint32_t WM_CLOSE = 0x0010;
inline constexpr std::uint32_t WM_QUIT = 0x0012;
inline constexpr std::uint32_t WM_KEYDOWN = 0x0100;
inline constexpr std::uint32_t WM_KEYUP = 0x0101;
inline constexpr std::uint32_t WM_CHAR = 0x0102;
inline constexpr std::uint32_t WM_COMMAND = 0x0111;
inline constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;

inline constexpr std::uint32_t WS_VISIBLE = 0x10000000;
inline constexpr std::uint32_t WS_EX_TOPMOST = 0x00000008;

struct Message {
    WindowHandle window = 0;
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

struct WindowClass {
    std::uint32_t style = 0;
    WindowProc windowProc = nullptr;
    int classExtraBytes = 0;
    int windowExtraBytes = 0;
    InstanceHandle instance = 0;
    int iconNumber = 0;      // icon resource number, 0 for none
    bool blackBackground = false;
    const char* className = nullptr;
};

// The character code TranslateMessage makes of a key-down with this
// virtual-key code and no modifier held, or 0 when the key makes none.
// Only keys whose character is the same on every keyboard layout make one:
// letters (lower case), digits, space, Backspace, Tab, Enter and Escape.
// Function keys, arrows and the like make no character.
constexpr std::uint32_t characterOfKey(std::uintptr_t virtualKey)
{
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return static_cast<std::uint32_t>(virtualKey - 'A' + 'a');
    if (virtualKey >= '0' && virtualKey <= '9')
        return static_cast<std::uint32_t>(virtualKey);
    switch (virtualKey) {
    case 8:   // Backspace
    case 9:   // Tab
    case 13:  // Enter
    case 27:  // Escape
    case 32:  // space
        return static_cast<std::uint32_t>(virtualKey);
    default:
        return 0;
    }
}

// The first window of that class and title, or 0.
WindowHandle findWindow(const char* className, const char* title);
// Brings the window to the front (restores and raises it).
bool setForegroundWindow(WindowHandle window);
// Registers the class; returns its atom, 0 on failure.
std::uint16_t registerClass(const WindowClass& windowClass);
// Creates a window of a registered class; 0 on failure.
WindowHandle createWindow(std::uint32_t exStyle, const char* className, const char* title,
                          std::uint32_t style, int x, int y, int width, int height,
                          InstanceHandle instance);
bool updateWindow(WindowHandle window);
// Takes the next message off the queue, if any (any window, all messages).
// Messages the system sends rather than posts (the focus changes) reach the
// window procedure directly inside this call and are not returned.
bool peekMessage(Message& message);
// A key-down that makes a character (characterOfKey) posts WM_CHAR with
// that character after it; every other message is left alone.
bool translateMessage(const Message& message);
// Calls the window procedure of the message's window; returns its result.
long dispatchMessage(const Message& message);
// The default handling: WM_CLOSE destroys the window; everything else is 0.
long defWindowProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                   std::intptr_t lParam);
// Destroys the window; its procedure receives WM_DESTROY before this returns.
bool destroyWindow(WindowHandle window);
void postQuitMessage(int exitCode);

} // namespace platform

} // namespace tinselby

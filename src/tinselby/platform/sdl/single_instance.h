// One copy of the program per user and display. The running copy holds an
// exclusive lock on a file and listens on a local socket beside it, in
// XDG_RUNTIME_DIR (or a private folder of the user's when that is unset),
// both named after the display (DISPLAY, else WAYLAND_DISPLAY), so that a
// copy started on another display runs there on its own. A
// second copy that finds the lock taken connects to the socket, checks that
// the peer is the same user and asks it to come forward. A lock left by a
// killed copy is released with the process, and its socket is replaced, so
// neither blocks the next start.
#pragma once

#include <string>

namespace tinselby {

namespace platform::sdl {

class SingleInstance {
public:
    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when another copy holds the lock. Otherwise this copy now holds it.
    bool findRunning();
    // Asks the running copy found by findRunning to restore and raise its window.
    bool askRunningToRaise();
    // The holder of the lock starts listening for other copies.
    void listen();
    void stopListening();
    // True when another copy of the same user asked this one to come forward
    // since the last call.
    bool raiseRequested();
    // The socket other copies connect to while listening, or -1; readable
    // when a request may be waiting (for waiting on it with poll).
    int listeningSocket() const { return listening_ ? listenFd_ : -1; }

private:
    bool ensureFolder();
    std::string lockPath() const;
    std::string socketPath() const;
    std::string folder_;
    std::string displayKey_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    int peerFd_ = -1;
    bool listening_ = false;
};

} // namespace platform::sdl

} // namespace tinselby

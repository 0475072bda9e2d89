// One copy of the program per user and display. The running copy holds an
// exclusive lock on a file and listens on a local socket beside it, in a
// folder of the user's alone (see chooseInstanceFolder), both named after the
// display (DISPLAY, else WAYLAND_DISPLAY; see displayKey), so that a copy
// started on another display runs there on its own. A second copy that
// finds the lock taken connects to the socket, checks that the peer is the
// same user, asks it to come forward and waits for its answer. A lock left by
// a killed copy is released with the process, and its socket is replaced, so
// neither blocks the next start.
//
// Neither side ever waits long: the running copy reads what its clients have
// sent without blocking, from inside its frame loop; a second copy gives up
// after `answerTimeout` when the running copy is stopped or too busy to answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace tinselby {

namespace platform::sdl {

// The environment variables the folder is chosen from; null when unset.
struct FolderEnvironment {
    const char* runtimeDir = nullptr;  // XDG_RUNTIME_DIR
    const char* tmpDir = nullptr;      // TMPDIR
    const char* stateHome = nullptr;   // XDG_STATE_HOME
    const char* home = nullptr;        // HOME
};

FolderEnvironment currentEnvironment();

struct InstanceFolder {
    std::string path;    // empty: no private folder could be had, single instance is off
    std::string notice;  // empty, or one line for standard error saying why a fallback was taken
};

// Picks and prepares the folder for the lock and the socket, in order:
//  - "<XDG_RUNTIME_DIR>/tinselby" when XDG_RUNTIME_DIR is an absolute path to
//    a folder of the user's that no one else can enter;
//  - "<TMPDIR or /tmp>/tinselby-<uid>": created with mode 0700, or, when it is
//    already the user's own real folder, its mode repaired to 0700;
//  - when that name is taken by anything else (another user's folder, a link,
//    a file), "<XDG_STATE_HOME or HOME/.local/state>/tinselby", created with
//    its parents; `notice` then says why.
// A folder is only ever used when it is a real directory (not a link) owned
// by the user with no access for anyone else.
InstanceFolder chooseInstanceFolder(const FolderEnvironment& environment);

class SingleInstance {
public:
    static constexpr std::chrono::milliseconds DEFAULT_ANSWER_TIMEOUT{1000};
    // How long the running copy keeps a connection whose request is not yet complete.
    static constexpr std::chrono::milliseconds CLIENT_DEADLINE{500};
    // Unfinished connections kept across passes; an arrival beyond drops the oldest.
    static constexpr std::size_t MAX_CLIENTS = 4;

    using Clock = std::chrono::steady_clock;

    // `folder` empty: chosen by chooseInstanceFolder on first use.
    explicit SingleInstance(std::string folder = {}, std::chrono::milliseconds answerTimeout = DEFAULT_ANSWER_TIMEOUT);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when another copy holds the lock; otherwise this copy now holds it.
    // While another copy holds the lock, tries for at most `answerTimeout` to
    // reach its socket (or to get the lock, should that copy end meanwhile).
    bool findRunning();
    // Asks the copy found by findRunning to restore and raise its window and
    // waits at most `answerTimeout` for it to say it did. False when it could
    // not be reached or did not answer in time.
    bool askRunningToRaise();
    // The holder of the lock starts listening for other copies.
    void listen();
    void stopListening();
    // True when a copy of the same user asked this one to come forward since
    // the last call. Never blocks: takes the connections and the bytes that
    // have arrived, keeps at most MAX_CLIENTS unfinished ones across calls
    // and drops each CLIENT_DEADLINE after it arrived. `now` is for tests.
    bool raiseRequested(Clock::time_point now = Clock::now());

    // Connections kept with their request not yet complete.
    std::size_t pendingClients() const;
    // The socket other copies connect to while listening, or -1; readable
    // when a connection is waiting (for waiting on it with poll).
    int listeningSocket() const { return listening_ ? listenFd_ : -1; }

private:
    struct Client {
        int fd = -1;
        Clock::time_point deadline;
        char received[8] = {};
        std::size_t length = 0;
    };

    bool ensureFolder();
    std::string lockPath() const;
    std::string socketPath() const;
    void dropClient(Client& client);
    // Reads what has arrived; true when the request is complete.
    bool readClient(Client& client);

    std::string folder_;
    std::string displayKey_;
    std::chrono::milliseconds answerTimeout_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    int peerFd_ = -1;
    bool listening_ = false;
    Client clients_[MAX_CLIENTS];
};

} // namespace platform::sdl

} // namespace tinselby

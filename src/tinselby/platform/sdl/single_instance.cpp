#include <tinselby/platform/sdl/single_instance.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <tinselby/platform/sdl/desktop_rules.h>

namespace tinselby {

namespace platform::sdl {
namespace {

constexpr char RAISE_REQUEST[] = "raise\n";
constexpr std::size_t RAISE_REQUEST_BYTES = sizeof RAISE_REQUEST - 1;
constexpr char RAISE_ANSWER[] = "ok\n";
constexpr std::size_t RAISE_ANSWER_BYTES = sizeof RAISE_ANSWER - 1;
// Connections taken in one pass at most, so that a client that connects
// again and again cannot keep the frame loop in here.
constexpr int MAX_ACCEPTS_PER_PASS = 16;
constexpr std::chrono::milliseconds RETRY_INTERVAL{10};

// A folder that belongs to this user alone: a real directory (not a link),
// owned by the user, with no access for anyone else.
bool privateFolder(const std::string& path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

bool absolute(const char* path)
{
    return path != nullptr && path[0] == '/';
}

// Creates the missing folders above `path` with mode 0700; existing ones are
// left as they are (they are checked no further: only `path` is used).
void makeParentFolders(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
}

// Makes `path` a private folder of the user's: creates it (and, with
// `parents`, the folders above it) with mode 0700, or repairs the mode of the
// user's own real folder. False, with `why` filled, when the name is taken by
// something else or cannot be made.
bool preparePrivateFolder(const std::string& path, bool parents, std::string& why)
{
    if (parents)
        makeParentFolders(path);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot be created (" + std::string(std::strerror(errno)) + ")";
        return false;
    }
    // Opened without following a link, then checked and repaired through the
    // descriptor, so the name cannot be swapped between the check and the use.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ELOOP ? "is a symbolic link" : errno == ENOTDIR ? "is not a folder"
                                                                       : "cannot be opened (" +
                                                                             std::string(std::strerror(errno)) + ")";
        return false;
    }
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        why = "cannot be examined";
    } else if (st.st_uid != ::getuid()) {
        why = "belongs to another user";
        ok = false;
    } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        why = "lets other users in and its mode cannot be repaired";
        ok = false;
    }
    ::close(fd);
    return ok;
}

bool samePeerUser(int fd)
{
    struct ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
        return false;
    return cred.uid == ::getuid();
}

bool socketAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int remainingMs(SingleInstance::Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SingleInstance::Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// A connection to the socket at `address`, or -1 when nothing takes it now
// (no listener, or its queue is full). Never waits beyond `deadline`.
int tryConnect(const sockaddr_un& address, SingleInstance::Clock::time_point deadline)
{
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0)
        return -1;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return s;
    if (errno == EINPROGRESS) {
        pollfd p{s, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        if (::poll(&p, 1, remainingMs(deadline)) == 1 &&
            ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
            return s;
    }
    ::close(s);
    return -1;
}

} // namespace

FolderEnvironment currentEnvironment()
{
    FolderEnvironment e;
    e.runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    e.tmpDir = std::getenv("TMPDIR");
    e.stateHome = std::getenv("XDG_STATE_HOME");
    e.home = std::getenv("HOME");
    return e;
}

InstanceFolder chooseInstanceFolder(const FolderEnvironment& environment)
{
    InstanceFolder result;
    std::string why;
    if (absolute(environment.runtimeDir) && privateFolder(environment.runtimeDir)) {
        const std::string path = std::string(environment.runtimeDir) + "/tinselby";
        if (preparePrivateFolder(path, false, why)) {
            result.path = path;
            return result;
        }
    }

    const std::string tmp = std::string(absolute(environment.tmpDir) ? environment.tmpDir : "/tmp") + "/tinselby-" +
                            std::to_string(::getuid());
    why.clear();
    if (preparePrivateFolder(tmp, false, why)) {
        result.path = tmp;
        return result;
    }

    std::string state;
    if (absolute(environment.stateHome))
        state = std::string(environment.stateHome) + "/tinselby";
    else if (absolute(environment.home))
        state = std::string(environment.home) + "/.local/state/tinselby";
    std::string whyState = "cannot be found (neither XDG_STATE_HOME nor HOME is set)";
    if (!state.empty() && preparePrivateFolder(state, true, whyState)) {
        result.path = state;
        result.notice = "tinselby: " + tmp + " " + why + ", so the single-instance lock is kept in " + state +
                        " instead";
        return result;
    }
    result.notice = "tinselby: " + tmp + " " + why + " and " + (state.empty() ? "a private folder" : state) + " " +
                    whyState + "; more than one copy may run";
    return result;
}

SingleInstance::SingleInstance(std::string folder, std::chrono::milliseconds answerTimeout)
    : folder_(std::move(folder)),
      displayKey_(displayKey(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"))),
      answerTimeout_(answerTimeout)
{
}

SingleInstance::~SingleInstance()
{
    stopListening();
    if (peerFd_ >= 0)
        ::close(peerFd_);
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

bool SingleInstance::ensureFolder()
{
    if (!folder_.empty())
        return true;
    static bool told = false;  // the fallback is explained once per process
    const InstanceFolder chosen = chooseInstanceFolder(currentEnvironment());
    if (!chosen.notice.empty() && !told) {
        std::fprintf(stderr, "%s\n", chosen.notice.c_str());
        told = true;
    }
    folder_ = chosen.path;
    return !folder_.empty();
}

std::string SingleInstance::lockPath() const
{
    return folder_ + "/instance-" + displayKey_ + ".lock";
}

std::string SingleInstance::socketPath() const
{
    return folder_ + "/instance-" + displayKey_ + ".sock";
}

bool SingleInstance::findRunning()
{
    if (lockFd_ >= 0)
        return false;
    if (!ensureFolder())
        return false;  // without a private folder every start runs on its own
    const int fd = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    const bool haveAddress = socketAddress(socketPath(), address);
    const Clock::time_point deadline = Clock::now() + answerTimeout_;
    // The holder may be starting (not listening yet), ending (no longer
    // listening, lock not yet released) or too busy to take the connection:
    // try both until the deadline.
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lockFd_ = fd;  // held until this process ends, however it ends
            return false;
        }
        if (haveAddress) {
            const int s = tryConnect(address, deadline);
            if (s >= 0) {
                if (samePeerUser(s))
                    peerFd_ = s;
                else
                    ::close(s);
                break;
            }
        }
        if (Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(RETRY_INTERVAL);
    }
    ::close(fd);
    return true;
}

bool SingleInstance::askRunningToRaise()
{
    if (peerFd_ < 0)
        return false;
    const int s = peerFd_;
    peerFd_ = -1;
    bool answered = false;
    if (::send(s, RAISE_REQUEST, RAISE_REQUEST_BYTES, MSG_NOSIGNAL | MSG_DONTWAIT) ==
        static_cast<ssize_t>(RAISE_REQUEST_BYTES)) {
        const Clock::time_point deadline = Clock::now() + answerTimeout_;
        char answer[RAISE_ANSWER_BYTES] = {};
        std::size_t length = 0;
        while (length < RAISE_ANSWER_BYTES) {
            pollfd p{s, POLLIN, 0};
            if (::poll(&p, 1, remainingMs(deadline)) != 1)
                break;
            const ssize_t n = ::recv(s, answer + length, RAISE_ANSWER_BYTES - length, MSG_DONTWAIT);
            if (n > 0)
                length += static_cast<std::size_t>(n);
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                break;
        }
        answered = length == RAISE_ANSWER_BYTES && std::memcmp(answer, RAISE_ANSWER, RAISE_ANSWER_BYTES) == 0;
    }
    ::close(s);
    return answered;
}

void SingleInstance::listen()
{
    if (lockFd_ < 0 || listening_)
        return;
    const std::string path = socketPath();
    sockaddr_un address{};
    if (!socketAddress(path, address))
        return;
    // A socket left by a killed copy: we hold the lock, so it is stale.
    ::unlink(path.c_str());
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0)
        return;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 4) != 0) {
        ::close(s);
        return;
    }
    listenFd_ = s;
    listening_ = true;
}

void SingleInstance::stopListening()
{
    for (Client& c : clients_)
        dropClient(c);
    if (!listening_)
        return;
    ::close(listenFd_);
    listenFd_ = -1;
    listening_ = false;
    ::unlink(socketPath().c_str());
}

void SingleInstance::dropClient(Client& client)
{
    if (client.fd >= 0)
        ::close(client.fd);
    client = Client{};
}

bool SingleInstance::readClient(Client& client)
{
    for (;;) {
        const ssize_t n = ::recv(client.fd, client.received + client.length, sizeof client.received - client.length,
                                 MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            return false;  // nothing more yet: kept until its deadline
        }
        if (n <= 0) {
            dropClient(client);  // closed, or failed, before the request was complete
            return false;
        }
        client.length += static_cast<std::size_t>(n);
        const std::size_t compared = std::min(client.length, RAISE_REQUEST_BYTES);
        if (std::memcmp(client.received, RAISE_REQUEST, compared) != 0) {
            dropClient(client);  // not a request of ours
            return false;
        }
        if (client.length >= RAISE_REQUEST_BYTES) {
            ::send(client.fd, RAISE_ANSWER, RAISE_ANSWER_BYTES, MSG_NOSIGNAL | MSG_DONTWAIT);
            dropClient(client);
            return true;
        }
    }
}

bool SingleInstance::raiseRequested(Clock::time_point now)
{
    if (!listening_)
        return false;
    bool requested = false;
    for (Client& c : clients_) {
        if (c.fd < 0)
            continue;
        if (readClient(c))
            requested = true;
        else if (c.fd >= 0 && now >= c.deadline)
            dropClient(c);
    }
    // Asked on every pass of the frame loop: a look at the socket costs far
    // less than an accept that finds nobody (the kernel makes and frees a
    // socket for each).
    pollfd waiting{listenFd_, POLLIN, 0};
    if (::poll(&waiting, 1, 0) <= 0 || (waiting.revents & POLLIN) == 0)
        return requested;
    for (int accepted = 0; accepted < MAX_ACCEPTS_PER_PASS; ++accepted) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break;
        }
        if (!samePeerUser(fd)) {
            ::close(fd);
            continue;
        }
        // A free place, or else the oldest unfinished connection's.
        Client* slot = std::min_element(std::begin(clients_), std::end(clients_), [](const Client& a, const Client& b) {
            return (a.fd < 0 ? 0 : 1) < (b.fd < 0 ? 0 : 1) || ((a.fd < 0) == (b.fd < 0) && a.deadline < b.deadline);
        });
        dropClient(*slot);
        slot->fd = fd;
        slot->deadline = now + CLIENT_DEADLINE;
        if (readClient(*slot))
            requested = true;
    }
    return requested;
}

std::size_t SingleInstance::pendingClients() const
{
    return static_cast<std::size_t>(
        std::count_if(std::begin(clients_), std::end(clients_), [](const Client& c) { return c.fd >= 0; }));
}

} // namespace platform::sdl

} // namespace tinselby

#include <tinselby/platform/sdl/single_instance.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <tinselby/platform/sdl/desktop_rules.h>

namespace tinselby {

namespace platform::sdl {
namespace {

constexpr char RAISE_REQUEST[] = "raise\n";

// A folder that belongs to this user alone: a real directory (not a link),
// owned by the user, with no access for anyone else.
bool privateFolder(const std::string& path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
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

} // namespace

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
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && privateFolder(runtime)) {
        folder_ = std::string(runtime) + "/tinselby";
    } else {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
        folder_ = base + "/tinselby-" + std::to_string(::getuid());
    }
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
        folder_.clear();
        return false;
    }
    if (!privateFolder(folder_)) {
        // Someone else's folder, or a link: use nothing rather than trust it.
        folder_.clear();
        return false;
    }
    displayKey_ = displayKey(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
    return true;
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
    const int fd = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lockFd_ = fd;  // held until this process ends, however it ends
        return false;
    }
    ::close(fd);
    // Another copy holds the lock: reach it through its socket.
    sockaddr_un address{};
    if (!socketAddress(socketPath(), address))
        return true;
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return true;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || !samePeerUser(s)) {
        ::close(s);
        return true;
    }
    peerFd_ = s;
    return true;
}

bool SingleInstance::askRunningToRaise()
{
    if (peerFd_ < 0)
        return false;
    const ssize_t n = ::send(peerFd_, RAISE_REQUEST, sizeof RAISE_REQUEST - 1, MSG_NOSIGNAL);
    ::close(peerFd_);
    peerFd_ = -1;
    return n == static_cast<ssize_t>(sizeof RAISE_REQUEST - 1);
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
    if (!listening_)
        return;
    ::close(listenFd_);
    listenFd_ = -1;
    listening_ = false;
    ::unlink(socketPath().c_str());
}

bool SingleInstance::raiseRequested()
{
    if (!listening_)
        return false;
    bool requested = false;
    for (;;) {
        const int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            break;
        if (samePeerUser(c)) {
            // The request is written before the connection closes; a short
            // wait is enough and never blocks the frame loop for long.
            struct timeval wait{0, 20000};
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            char buffer[16] = {};
            const ssize_t n = ::recv(c, buffer, sizeof buffer - 1, 0);
            if (n > 0 && std::strncmp(buffer, RAISE_REQUEST, sizeof RAISE_REQUEST - 1) == 0)
                requested = true;
        }
        ::close(c);
    }
    return requested;
}

} // namespace platform::sdl

} // namespace tinselby

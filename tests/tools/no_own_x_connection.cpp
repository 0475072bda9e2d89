// Preloaded into a program (LD_PRELOAD), refuses every connection to an X
// server that the program's own code asks Xlib for, while the connections
// its libraries open (SDL's) are made as usual: the program then runs as on
// a server that took SDL's connections and refuses any more. Refused with
// ECONNREFUSED, as by a server that takes no more clients.
//
// Xlib is loaded by SDL and found by name (dlsym on its handle), so its
// XOpenDisplay cannot be replaced from outside; but every connection Xlib
// makes goes through connect() of the C library, which can. Who asked is
// read off the call stack: the first caller outside Xlib and XCB is the
// program itself (the main executable) or a library.
//
// With X_CONNECTION_LOG set to a file name, each X connection made and each
// one refused is appended to that file as a line: "connected" or "refused".
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// An X server's local socket: /tmp/.X11-unix/XN, as a file or (a leading
// zero byte) in the abstract namespace.
bool isXServerAddress(const sockaddr* address, socklen_t length)
{
    if (address == nullptr || length <= sizeof(sa_family_t) || address->sa_family != AF_UNIX)
        return false;
    const auto* local = reinterpret_cast<const sockaddr_un*>(address);
    const std::size_t pathLength =
        std::min(static_cast<std::size_t>(length) - offsetof(sockaddr_un, sun_path), sizeof local->sun_path);
    const char* path = local->sun_path;
    const std::size_t start = pathLength > 0 && path[0] == '\0' ? 1 : 0;
    static constexpr char X_SOCKETS[] = "/.X11-unix/X";
    const std::size_t needle = sizeof X_SOCKETS - 1;
    for (std::size_t i = start; i + needle <= pathLength; ++i)
        if (std::memcmp(path + i, X_SOCKETS, needle) == 0)
            return true;
    return false;
}

// The loaded object that holds `code`, or null.
const link_map* objectOf(void* code)
{
    Dl_info info;
    void* extra = nullptr;
    if (::dladdr1(code, &info, &extra, RTLD_DL_LINKMAP) == 0)
        return nullptr;
    return static_cast<const link_map*>(extra);
}

// Xlib, XCB, and the sanitizers' run-time libraries, whose own connect()
// may stand between XCB and this one.
bool onTheWay(const char* name)
{
    static constexpr const char* LIBRARIES[] = {"libX11.so", "libxcb.so", "libasan.so", "libubsan.so", "libclang_rt."};
    for (const char* library : LIBRARIES)
        if (std::strstr(name, library) != nullptr)
            return true;
    return false;
}

// True when the connection being made was asked for by the main
// executable's own code: the first caller on the stack that lies outside
// this library and those on the way is in the executable (whose name the
// dynamic linker leaves empty).
bool askedByProgram()
{
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    const link_map* self = objectOf(reinterpret_cast<void*>(&askedByProgram));
    for (int i = 0; i < count; ++i) {
        const link_map* object = objectOf(frames[i]);
        if (object == nullptr)
            return false;
        const char* name = object->l_name != nullptr ? object->l_name : "";
        if (object == self || onTheWay(name))
            continue;
        return name[0] == '\0';
    }
    return false;
}

void logLine(const char* line)
{
    const char* path = std::getenv("X_CONNECTION_LOG");
    if (path == nullptr || path[0] == '\0')
        return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const ssize_t written = ::write(fd, line, std::strlen(line));
    (void)written;
    ::close(fd);
}

} // namespace

extern "C" int connect(int fd, const sockaddr* address, socklen_t length)
{
    using Connect = int (*)(int, const sockaddr*, socklen_t);
    static const auto next = reinterpret_cast<Connect>(::dlsym(RTLD_NEXT, "connect"));
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    if (!isXServerAddress(address, length))
        return next(fd, address, length);
    if (askedByProgram()) {
        logLine("refused\n");
        errno = ECONNREFUSED;
        return -1;
    }
    const int result = next(fd, address, length);
    if (result == 0)
        logLine("connected\n");
    return result;
}

// A hostile client of the desktop program's single-instance socket, for the
// tests under a virtual X server.
//   instance_client silent <socket> <count> <seconds>
//       keeps <count> connections open that never send anything, opening a
//       new one as soon as the program drops one, for <seconds>
//   instance_client hold <socket> <count> <seconds>
//       opens up to <count> connections (fewer when the program's queue is
//       full) and holds them for <seconds>; prints how many it opened
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

int connectTo(const sockaddr_un& address)
{
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s >= 0 && ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return s;
    if (s >= 0)
        ::close(s);
    return -1;
}

bool dropped(int fd)
{
    char buffer[16];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s silent|hold <socket> <count> <seconds>\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::string path = argv[2];
    const int count = std::atoi(argv[3]);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[4]) * 1000);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return 2;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    std::vector<int> fds;
    if (mode == "hold") {
        for (int i = 0; i < count; ++i) {
            const int fd = connectTo(address);
            if (fd < 0)
                break;
            fds.push_back(fd);
        }
        std::printf("%zu\n", fds.size());
        std::fflush(stdout);
        std::this_thread::sleep_until(end);
        return 0;
    }
    if (mode != "silent")
        return 2;
    fds.assign(static_cast<std::size_t>(count), -1);
    long reconnects = 0;
    while (std::chrono::steady_clock::now() < end) {
        for (int& fd : fds) {
            if (fd >= 0 && dropped(fd)) {
                ::close(fd);
                fd = -1;
            }
            if (fd < 0) {
                fd = connectTo(address);
                ++reconnects;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("%ld\n", reconnects);
    return 0;
}

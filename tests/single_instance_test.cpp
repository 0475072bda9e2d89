// The desktop's single instance: the running copy reads its clients without
// ever waiting on one, a second copy gives up on a copy that does not answer,
// and the folder for the lock is never one that someone else could hold.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <tinselby/platform/sdl/desktop_rules.h>
#include <tinselby/platform/sdl/single_instance.h>
#include "temp_folder.h"

namespace tinselby {

namespace {

using platform::sdl::SingleInstance;
using namespace std::chrono_literals;
using test::TempFolder;

// A client connected to the socket of the copy running on this display, or -1.
int connectClient(const std::string& folder)
{
    const std::string path = folder + "/instance-" +
                             platform::sdl::displayKey(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY")) +
                             ".sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

void sendText(int fd, const char* text)
{
    ASSERT_EQ(::send(fd, text, std::strlen(text), MSG_NOSIGNAL), static_cast<ssize_t>(std::strlen(text)));
}

// True when the running copy has closed the connection (after what it sent).
bool closedByPeer(int fd)
{
    char buffer[16];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0)
            return true;
        if (n < 0)
            return false;
    }
}

// The running copy: holds the lock and listens.
struct Running {
    TempFolder folder;
    SingleInstance instance{folder.path};
    Running()
    {
        EXPECT_FALSE(instance.findRunning());
        instance.listen();
    }
};

// The display a copy runs on for this test, put back afterwards.
class DisplayVariable {
public:
    DisplayVariable()
    {
        if (const char* d = std::getenv("DISPLAY"))
            saved_ = d;
        had_ = std::getenv("DISPLAY") != nullptr;
    }
    ~DisplayVariable()
    {
        if (had_)
            ::setenv("DISPLAY", saved_.c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }
    void set(const char* display) { ::setenv("DISPLAY", display, 1); }

private:
    std::string saved_;
    bool had_ = false;
};

TEST(SingleInstance, OneCopyRunsOnEachDisplay)
{
    DisplayVariable display;
    TempFolder folder;
    display.set(":91");
    SingleInstance first{folder.path};
    EXPECT_FALSE(first.findRunning());
    first.listen();
    display.set(":92.0");
    SingleInstance other{folder.path, std::chrono::milliseconds(100)};
    EXPECT_FALSE(other.findRunning()) << "a copy on another display runs on its own";
    display.set(":91.0");
    SingleInstance second{folder.path, std::chrono::milliseconds(100)};
    EXPECT_TRUE(second.findRunning()) << "another screen of the same display has its copy already";
}

TEST(SingleInstance, ARequestInPiecesAcrossPassesIsHonoured)
{
    Running running;
    const auto start = SingleInstance::Clock::now();
    const int client = connectClient(running.folder.path);
    ASSERT_GE(client, 0);
    sendText(client, "rai");
    EXPECT_FALSE(running.instance.raiseRequested(start));
    EXPECT_EQ(running.instance.pendingClients(), 1u);
    sendText(client, "se\n");
    EXPECT_TRUE(running.instance.raiseRequested(start + 10ms));
    EXPECT_EQ(running.instance.pendingClients(), 0u);
    char answer[4] = {};
    EXPECT_EQ(::recv(client, answer, 3, 0), 3);
    EXPECT_STREQ(answer, "ok\n");
    ::close(client);
}

TEST(SingleInstance, UnfinishedConnectionsAreKeptUntilTheirDeadlineThenDropped)
{
    Running running;
    const auto start = SingleInstance::Clock::now();
    std::vector<int> silent;
    for (std::size_t i = 0; i < SingleInstance::MAX_CLIENTS; ++i) {
        silent.push_back(connectClient(running.folder.path));
        ASSERT_GE(silent.back(), 0);
        EXPECT_FALSE(running.instance.raiseRequested(start + std::chrono::milliseconds(i)));
    }
    EXPECT_EQ(running.instance.pendingClients(), SingleInstance::MAX_CLIENTS);
    for (int fd : silent)
        EXPECT_FALSE(closedByPeer(fd));

    // One more arrival takes the oldest one's place.
    const int late = connectClient(running.folder.path);
    ASSERT_GE(late, 0);
    EXPECT_FALSE(running.instance.raiseRequested(start + 5ms));
    EXPECT_EQ(running.instance.pendingClients(), SingleInstance::MAX_CLIENTS);
    EXPECT_TRUE(closedByPeer(silent[0]));
    EXPECT_FALSE(closedByPeer(silent[1]));

    // A complete request is honoured while the place is full of silent ones.
    const int asking = connectClient(running.folder.path);
    ASSERT_GE(asking, 0);
    sendText(asking, "raise\n");
    EXPECT_TRUE(running.instance.raiseRequested(start + 6ms));

    // Past their deadlines the silent ones are all let go.
    EXPECT_FALSE(running.instance.raiseRequested(start + 5ms + SingleInstance::CLIENT_DEADLINE));
    EXPECT_EQ(running.instance.pendingClients(), 0u);
    for (std::size_t i = 1; i < silent.size(); ++i)
        EXPECT_TRUE(closedByPeer(silent[i])) << i;
    EXPECT_TRUE(closedByPeer(late));
    for (int fd : silent)
        ::close(fd);
    ::close(late);
    ::close(asking);
}

TEST(SingleInstance, AnythingButTheRequestIsDroppedAtOnce)
{
    Running running;
    const auto start = SingleInstance::Clock::now();
    struct Case {
        const char* name;
        const char* sent;
        bool closeAfter;
    };
    const Case cases[] = {
        {"other bytes", "hello\n", false},
        {"a request cut short", "rais", true},
        {"nothing at all", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int client = connectClient(running.folder.path);
        ASSERT_GE(client, 0);
        if (c.sent[0] != '\0')
            sendText(client, c.sent);
        if (c.closeAfter)
            ::shutdown(client, SHUT_WR);
        EXPECT_FALSE(running.instance.raiseRequested(start));
        EXPECT_EQ(running.instance.pendingClients(), 0u);
        ::close(client);
    }
}

// A second copy and a running copy that answers from its frame loop.
TEST(SingleInstance, ASecondCopyIsAnsweredByALiveCopy)
{
    Running running;
    std::atomic<bool> raised{false};
    std::atomic<bool> stop{false};
    std::thread loop([&] {
        while (!stop && !raised) {
            if (running.instance.raiseRequested())
                raised = true;
            std::this_thread::sleep_for(1ms);
        }
    });
    SingleInstance second{running.folder.path};
    EXPECT_TRUE(second.findRunning());
    EXPECT_TRUE(second.askRunningToRaise());
    stop = true;
    loop.join();
    EXPECT_TRUE(raised);
}

// The running copy is stopped (it never takes a connection) and its queue is
// full, so a blocking connect would never return. The second copy runs in a
// child that an alarm ends, so a hang fails the test instead of stalling it.
TEST(SingleInstance, ASecondCopyGivesUpOnACopyThatDoesNotAnswer)
{
    struct Case {
        const char* name;
        bool fillQueue;
    };
    for (const Case c : {Case{"queue full", true}, Case{"connection taken, never answered", false}}) {
        SCOPED_TRACE(c.name);
        Running running;
        std::vector<int> queued;
        if (c.fillQueue) {
            for (int fd; (fd = connectClient(running.folder.path)) >= 0 && queued.size() < 64;)
                queued.push_back(fd);
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(10);
            SingleInstance second{running.folder.path, 200ms};
            const bool found = second.findRunning();
            const bool answered = found && second.askRunningToRaise();
            std::_Exit(found ? (answered ? 1 : 0) : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the second copy hung (ended by signal " << WTERMSIG(status) << ")";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: it claimed an answer; 2: it did not see the running copy";
        for (int fd : queued)
            ::close(fd);
    }
}

// ---- the folder -----------------------------------------------------------------

struct FolderCase {
    const char* name;
    // Prepares "<tmp>/tinselby-<uid>" (absent when this does nothing).
    void (*prepare)(const std::string& path, const std::string& elsewhere);
    bool keepsTmp;  // the tmp folder is used (else the state folder)
    bool rootOnly;
};

TEST(SingleInstance, TheFolderIsPrivateOrAPrivateOneIsFoundInTheHome)
{
    const FolderCase cases[] = {
        {"absent", [](const std::string&, const std::string&) {}, true, false},
        {"the user's own, private", [](const std::string& p, const std::string&) { ::mkdir(p.c_str(), 0700); }, true,
         false},
        {"the user's own, mode 0755",
         [](const std::string& p, const std::string&) {
             ::mkdir(p.c_str(), 0700);
             ::chmod(p.c_str(), 0755);
         },
         true, false},
        {"a link to a private folder",
         [](const std::string& p, const std::string& elsewhere) {
             ::mkdir(elsewhere.c_str(), 0700);
             ::symlink(elsewhere.c_str(), p.c_str());
         },
         false, false},
        {"a file",
         [](const std::string& p, const std::string&) { ::close(::open(p.c_str(), O_CREAT | O_WRONLY, 0600)); },
         false, false},
        {"another user's folder",
         [](const std::string& p, const std::string&) {
             ::mkdir(p.c_str(), 0700);
             EXPECT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         },
         false, true},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootOnly && ::geteuid() != 0) {
            std::printf("skipped \"%s\": changing a folder's owner needs root\n", c.name);
            continue;
        }
        TempFolder base;
        const std::string tmp = base.path + "/tmp";
        const std::string state = base.path + "/state";
        ASSERT_EQ(::mkdir(tmp.c_str(), 01777), 0);
        const std::string candidate = tmp + "/tinselby-" + std::to_string(::getuid());
        c.prepare(candidate, base.path + "/elsewhere");

        platform::sdl::FolderEnvironment env;
        env.tmpDir = tmp.c_str();
        env.stateHome = state.c_str();
        const platform::sdl::InstanceFolder chosen = platform::sdl::chooseInstanceFolder(env);
        const std::string expected = c.keepsTmp ? candidate : state + "/tinselby";
        EXPECT_EQ(chosen.path, expected);
        EXPECT_EQ(chosen.notice.empty(), c.keepsTmp) << chosen.notice;
        if (!c.keepsTmp) {
            EXPECT_NE(chosen.notice.find(candidate), std::string::npos) << chosen.notice;
        }
        struct stat st{};
        ASSERT_EQ(::lstat(chosen.path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::getuid());
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

TEST(SingleInstance, TheHomeFallbackComesFromHomeWithoutXdgStateHome)
{
    TempFolder base;
    const std::string tmp = base.path + "/tmp";
    ASSERT_EQ(::mkdir(tmp.c_str(), 01777), 0);
    const std::string candidate = tmp + "/tinselby-" + std::to_string(::getuid());
    ASSERT_EQ(::symlink("/", candidate.c_str()), 0);
    platform::sdl::FolderEnvironment env;
    env.tmpDir = tmp.c_str();
    env.home = base.path.c_str();
    EXPECT_EQ(platform::sdl::chooseInstanceFolder(env).path, base.path + "/.local/state/tinselby");

    env.home = nullptr;  // nowhere private to go: single instance is off, and it is said
    const platform::sdl::InstanceFolder none = platform::sdl::chooseInstanceFolder(env);
    EXPECT_TRUE(none.path.empty());
    EXPECT_FALSE(none.notice.empty());
}

TEST(SingleInstance, APrivateRuntimeFolderIsUsedFirst)
{
    TempFolder runtime;
    ASSERT_EQ(::chmod(runtime.path.c_str(), 0700), 0);
    platform::sdl::FolderEnvironment env;
    env.runtimeDir = runtime.path.c_str();
    const platform::sdl::InstanceFolder chosen = platform::sdl::chooseInstanceFolder(env);
    EXPECT_EQ(chosen.path, runtime.path + "/tinselby");
    EXPECT_TRUE(chosen.notice.empty());
}

// A run-time folder that others can enter, or that is not a real folder of
// the user's, is passed over for the private folder under TMPDIR, and
// nothing is made inside it.
TEST(SingleInstance, ARuntimeFolderOthersCanReachIsPassedOver)
{
    struct Case {
        const char* name;
        mode_t mode;      // of the run-time folder
        bool link;        // XDG_RUNTIME_DIR names a link to the (private) folder
        bool relative;    // XDG_RUNTIME_DIR is a relative path
    };
    const Case cases[] = {
        {"mode 0755", 0755, false, false},
        {"mode 0777", 0777, false, false},
        {"mode 0710", 0710, false, false},
        {"mode 0701", 0701, false, false},
        {"a link to a private folder", 0700, true, false},
        {"a relative path", 0700, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder base;
        const std::string runtime = base.path + "/run";
        ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(runtime.c_str(), c.mode), 0);
        const std::string link = base.path + "/run-link";
        ASSERT_EQ(::symlink(runtime.c_str(), link.c_str()), 0);
        const std::string tmp = base.path + "/tmp";
        ASSERT_EQ(::mkdir(tmp.c_str(), 01777), 0);

        const std::string previous = std::filesystem::current_path().string();
        std::filesystem::current_path(base.path);
        platform::sdl::FolderEnvironment env;
        env.runtimeDir = c.link ? link.c_str() : c.relative ? "run" : runtime.c_str();
        env.tmpDir = tmp.c_str();
        const platform::sdl::InstanceFolder chosen = platform::sdl::chooseInstanceFolder(env);
        std::filesystem::current_path(previous);

        EXPECT_EQ(chosen.path, tmp + "/tinselby-" + std::to_string(::getuid()));
        EXPECT_FALSE(std::filesystem::exists(runtime + "/tinselby"));
        struct stat st{};
        ASSERT_EQ(::stat(runtime.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode);  // the user's folder is left as it was
    }
}

} // namespace

} // namespace tinselby

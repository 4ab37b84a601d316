// Top-level windows across processes: find a window of another process by class
// and title, restore it, bring it to the front and post it a message; a peer of
// another user ID is not heard.
#include "platform/core/Locations.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/UiDriver.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/UiEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kWaitMs = 20000;

// The peer program, started directly with its title as the one argument.
class Peer {
public:
    // withoutDisplay: started with no display variables and no Qt platform set;
    // display: then with this DISPLAY value alone.
    explicit Peer(const std::string& title, bool withoutDisplay = false,
                  const char* display = nullptr) {
        const std::string program = testenv::BinaryDir() + "/tests/ui/ui_window_peer";
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(title.c_str()),
                        nullptr};
        std::vector<char*> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (withoutDisplay &&
                (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
                 entry.rfind("QT_QPA_PLATFORM=", 0) == 0))
                continue;
            env.push_back(*e);
        }
        std::string displayEntry = display ? std::string("DISPLAY=") + display : "";
        if (display)
            env.push_back(displayEntry.data());
        env.push_back(nullptr);
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, env.data()) != 0)
            pid = -1;
    }
    ~Peer() {
        if (pid > 0 && !reaped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // The exit code, once it ends (within the wait), else -1.
    int Wait() {
        int status = 0;
        for (int i = 0; i < kWaitMs / 10; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                reaped = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(10000);
        }
        return -1;
    }
    pid_t pid = -1;

private:
    bool reaped = false;
};

HWND FindPeer(const char* title) {
    HWND found = nullptr;
    ui::driver::RunUntil(
        [&] {
            found = FindWindow("CorvexTestPeer", title);
            return found != nullptr;
        },
        kWaitMs);
    return found;
}

TEST(CrossProcessTest, FindsRestoresAndPostsToAWindowOfAnotherProcess) {
    Peer peer("Peer One");
    ASSERT_GT(peer.pid, 0);
    HWND window = FindPeer("Peer One");
    ASSERT_NE(nullptr, window);
    EXPECT_EQ("Peer One", GetWindowText(window));
    EXPECT_EQ(nullptr, FindWindow("CorvexTestPeer", "Peer Two")) << "the title must match";
    EXPECT_NE(nullptr, FindWindow("corvextestpeer", "Peer One"))
        << "class names match without letter case";

    EXPECT_TRUE(ShowWindow(window, SW_RESTORE));
    EXPECT_TRUE(SetForegroundWindow(window));
    EXPECT_FALSE(PostMessage(window, WM_COMMAND, 1, 0)) << "only the program's own messages";
    ASSERT_TRUE(PostMessage(window, WM_USER + 7, 5, 6));
    EXPECT_EQ(111, peer.Wait()) << "the peer saw 5 + 6, with its window restored";
}

TEST(CrossProcessTest, StartsWithoutADisplayOnItsOwn) {
    Peer peer("Headless", true);
    ASSERT_GT(peer.pid, 0);
    HWND window = FindPeer("Headless");
    ASSERT_NE(nullptr, window) << "the program did not start without a display";
    ASSERT_TRUE(PostMessage(window, WM_USER + 7, 1, 2));
    EXPECT_EQ(3, peer.Wait()) << "hidden all along";
}

TEST(CrossProcessTest, StartsWhenItsDisplayCannotBeReached) {
    // A display number nobody serves, as a stale DISPLAY in a remote shell names.
    Peer peer("Stale Display", true, ":4171");
    ASSERT_GT(peer.pid, 0);
    HWND window = FindPeer("Stale Display");
    ASSERT_NE(nullptr, window) << "the program did not start with an unreachable display";
    ASSERT_TRUE(PostMessage(window, WM_USER + 7, 2, 2));
    EXPECT_EQ(4, peer.Wait());
}

TEST(CrossProcessTest, OwnWindowWithEmptyTitleIsNotFound) {
    CWnd own;
    ASSERT_TRUE(own.CreateEx("CorvexTestPeer", "Mine", WS_POPUP, RECT{0, 0, 10, 10}));
    EXPECT_EQ(own.m_hWnd, FindWindow("CorvexTestPeer", "Mine"));
    own.SetWindowText("");
    EXPECT_EQ(nullptr, FindWindow("CorvexTestPeer", "Mine"));
    own.DestroyWindow();
}

// Sends one request line to a socket and returns the reply ("" for none).
std::string Ask(const std::string& path, const std::string& line) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size())) {
        char buffer[256];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            reply.append(buffer, std::size_t(n));
    } else {
        reply = "no connection";
    }
    ::close(fd);
    return reply;
}

class Listener : public CWnd {
public:
    std::atomic<int> first{0}, second{0};
    LRESULT OnFirst(WPARAM, LPARAM) {
        ++first;
        return 0;
    }
    LRESULT OnSecond(WPARAM, LPARAM) {
        ++second;
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Listener, CWnd)
    MapMessage(WM_USER + 1, &Listener::OnFirst), MapMessage(WM_USER + 2, &Listener::OnSecond),
END_MESSAGE_MAP()

TEST(CrossProcessTest, PostFromAnotherUserIsIgnored) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a child under another user ID";
    Listener listener;
    ASSERT_TRUE(listener.CreateEx("CorvexTestListener", "Listener", WS_POPUP, RECT{0, 0, 10, 10}));
    const std::string id = std::to_string(reinterpret_cast<std::uintptr_t>(listener.m_hWnd));
    const std::string socketPath =
        locations::RuntimeDir() + "/windows/" + std::to_string(::getpid()) + ".sock";
    // Let the other user reach the socket at all: the receiver must refuse it itself.
    for (const std::string& dir :
         {testenv::Root(), locations::RuntimeDir(), locations::RuntimeDir() + "/windows"})
        ASSERT_EQ(0, ::chmod(dir.c_str(), 0711));
    ASSERT_EQ(0, ::chmod(socketPath.c_str(), 0666));

    // The child makes only plain system calls: it is forked from a process
    // with threads.
    const std::string request = "POST " + id + " 1025 0 0\n";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(3);
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL); // may find it closed already
        char reply[16];
        ::_exit(::read(fd, reply, sizeof reply) > 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "1: the other user got an answer, 3: it could not connect";

    // The same request from this user is answered and delivered; the other
    // user's post, had it been taken, would have arrived before it.
    EXPECT_EQ("OK\n", Ask(socketPath, "POST " + id + " 1026 0 0\n"));
    ASSERT_TRUE(ui::driver::RunUntil([&] { return listener.second.load() == 1; }, kWaitMs));
    EXPECT_EQ(0, listener.first.load());
    listener.DestroyWindow();
}

} // namespace

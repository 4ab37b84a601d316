// Without a display the framework keeps the toolkit's own chatter off standard
// error: the message of the runtime folder the toolkit makes up for itself, and
// what the offscreen platform cannot do. Everything else the toolkit says still
// shows, and every critical or fatal message does.
#include "platform/ui/ToolkitMessages.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/WindowApi.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

using ui::messages::IsHeadlessChatter;
using ui::messages::Kind;

TEST(ToolkitMessages, OnlyTheToolkitsOwnChatterIsDropped) {
    const struct {
        const char* name;
        Kind kind;
        const char* category;
        const char* text;
        bool dropped;
    } cases[] = {
        {"made-up runtime folder", Kind::Warning, "default",
         "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'", true},
        {"runtime folder of the wrong mode", Kind::Warning, "default",
         "QStandardPaths: wrong permissions on runtime directory /run/x, 0755 instead of 0700",
         true},
        {"raise offscreen", Kind::Warning, "default", "This plugin does not support raise()", true},
        {"other things offscreen", Kind::Info, "default",
         "This plugin does not support propagateSizeHints()", true},
        {"a debug line of the same family", Kind::Debug, "default",
         "This plugin does not support grabbing the keyboard", true},
        {"critical, even of the family", Kind::Critical, "default",
         "This plugin does not support raise()", false},
        {"fatal, even of the family", Kind::Fatal, "default",
         "QStandardPaths: XDG_RUNTIME_DIR not set", false},
        {"a category someone turned on", Kind::Warning, "qt.qpa.offscreen",
         "This plugin does not support raise()", false},
        {"the display that cannot be reached", Kind::Warning, "qt.qpa.xcb",
         "could not connect to display :9", false},
        {"a real fault of the program", Kind::Warning, "default",
         "QObject::connect: No such signal QWidget::gone()", false},
        {"a thread misused", Kind::Warning, "default",
         "QSocketNotifier: Socket notifiers cannot be enabled or disabled from another thread",
         false},
        {"the family's words inside another message", Kind::Warning, "default",
         "Plugin said: This plugin does not support raise()", false},
        {"an empty message", Kind::Warning, "default", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.dropped, IsHeadlessChatter(c.kind, c.category, c.text)) << c.name;
}

// In a child process with standard error in a file: the framework started
// offscreen without XDG_RUNTIME_DIR, a top-level window shown and raised, the
// framework stopped. The child's standard error, or "<failed>".
std::string StandardErrorOfAnOffscreenRun() {
    const std::string file = testenv::PathIn("child.err");
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || ::dup2(err, 2) < 0)
            ::_exit(2);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        char name[] = "corvex";
        char* argv[] = {name, nullptr};
        CWinApp app;
        if (!StartFramework(1, argv) || !RunsWithoutDisplay())
            ::_exit(3);
        CWnd window;
        if (!window.CreateEx("Plain", "Raised", WS_OVERLAPPED, RECT{0, 0, 100, 100}))
            ::_exit(4);
        ::ShowWindow(window.m_hWnd, SW_SHOW);
        ::SetForegroundWindow(window.m_hWnd);
        window.DestroyWindow();
        StopFramework();
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return "<failed>";
    return testfiles::Read(file);
}

TEST(ToolkitMessages, AnOffscreenStartAndARaisedWindowLeaveStandardErrorEmpty) {
    EXPECT_EQ("", StandardErrorOfAnOffscreenRun());
}

} // namespace

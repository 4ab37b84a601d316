// The single-instance rule with real processes: this test process is the
// running instance (or holds its lock), and the real corvex executable is the
// later start that hands its request over and ends.
#include "app/CorvexMessages.h"
#include "platform/core/NamedMutex.h"
#include "platform/core/RuntimeFolder.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/WindowApi.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/app/support/RunningApp.h"
#include "tests/app/support/SpawnedProgram.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace apptest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class Instance : public RunningApp {
protected:
    void SetUp() override {
        RunningApp::SetUp();
        SetDword(HKEY_CURRENT_USER, kAppKey, "Local Port", FreePort());
    }

    // Runs this process's loop (so that it answers the other process) until
    // the child has ended and condition holds.
    bool ServeUntil(SpawnedProgram& child, const std::function<bool()>& condition) {
        return RunUntil([&] { return child.Ended() && condition(); }, std::chrono::seconds(30));
    }
};

TEST_F(Instance, ASecondStartRestoresTheHiddenInstanceAndEnds) {
    SetDword(HKEY_CURRENT_USER, kAppKey, "Start Minimized", 1);
    SetDword(HKEY_CURRENT_USER, kAppKey, "Hide On Minimize", 1);
    ASSERT_TRUE(Start());
    ASSERT_FALSE(Dialog().IsWindowVisible());

    SpawnedProgram second(CORVEX_EXECUTABLE, {});
    ASSERT_TRUE(second.Started());
    ASSERT_TRUE(ServeUntil(second, [&] { return Dialog().IsWindowVisible() != FALSE; }))
        << second.Errors();
    EXPECT_EQ(0, second.Status());
    EXPECT_FALSE(Dialog().IsIconic());
    EXPECT_THAT(second.Errors(), Not(HasSubstr(LoadResourceString(IDS_ALREADY_RUNNING))));
    // The running instance goes on as it was: relay up, no message.
    EXPECT_FALSE(Dialog().IsRelayStopped());
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(Instance, AConfigStartAsksTheRunningInstanceForItsSession) {
    ASSERT_TRUE(Start());
    // A session of the running instance is open already, so the request that
    // arrives is refused there with its message, and the sheet stays as it is.
    NamedMutex openSession("Corvex_configLock");
    ASSERT_TRUE(openSession.try_lock());

    SpawnedProgram configStart(CORVEX_EXECUTABLE, {"-config"});
    ASSERT_TRUE(ServeUntil(configStart, [&] { return boxes.Count() == 1; }))
        << configStart.Errors();
    EXPECT_EQ(0, configStart.Status());
    EXPECT_EQ(LoadResourceString(IDS_ALREADY_CONFIGURING), boxes.Boxes()[0].text);
    // The later start showed nothing of its own.
    EXPECT_THAT(configStart.Errors(), Not(HasSubstr(LoadResourceString(IDS_ALREADY_CONFIGURING))));
    EXPECT_THAT(configStart.Errors(), Not(HasSubstr(LoadResourceString(IDS_ALREADY_RUNNING))));
    openSession.unlock();
}

TEST_F(Instance, AConfigStartOpensTheSetupSheetOfTheRunningInstance) {
    SetDword(HKEY_CURRENT_USER, kAppKey, "Start Minimized", 1);
    SetDword(HKEY_CURRENT_USER, kAppKey, "Hide On Minimize", 1);
    ASSERT_TRUE(Start());
    ASSERT_FALSE(Dialog().IsWindowVisible());

    // Closes the sheet as soon as it is open, from inside its own loop.
    std::string sheetTitle;
    bool windowShown = false;
    std::function<void()> closeSheet = [&] {
        if (const HWND sheet = ui::driver::ModalWindow()) {
            sheetTitle = ::GetWindowText(sheet);
            windowShown = Dialog().IsWindowVisible() != FALSE;
            ui::driver::PressKey(sheet, VK_ESCAPE);
        } else {
            PostTask(closeSheet);
        }
    };
    PostTask(closeSheet);

    SpawnedProgram configStart(CORVEX_EXECUTABLE, {"/config"});
    ASSERT_TRUE(ServeUntil(configStart, [&] { return !sheetTitle.empty(); }))
        << configStart.Errors();
    EXPECT_EQ(0, configStart.Status());
    EXPECT_EQ(LoadResourceString(IDS_SETUP_CAPTION), sheetTitle);
    EXPECT_TRUE(windowShown);
    EXPECT_TRUE(boxes.Boxes().empty());
    // Once the sheet has closed, the one Corvex still relays.
    EXPECT_FALSE(Dialog().IsRelayStopped());
    EXPECT_TRUE(Accepts(Dialog().GetLocalPort()));
}

// The other order: a setup-only session is open (this process) when the
// plain start comes. It hands over and ends; once the sheet closes, the
// session goes on as the relaying instance instead of ending.
TEST_F(Instance, AStartDuringASetupOnlySessionHasItRelayOnceTheSheetCloses) {
    std::unique_ptr<SpawnedProgram> plainStart;
    std::function<void()> step = [&] {
        const HWND sheet = ui::driver::ModalWindow();
        if (sheet && !plainStart)
            plainStart =
                std::make_unique<SpawnedProgram>(CORVEX_EXECUTABLE, std::vector<std::string>{});
        if (sheet && plainStart->Ended())
            ui::driver::PressKey(sheet, VK_ESCAPE);
        else
            PostTask(step);
    };
    PostTask(step);
    EXPECT_TRUE(Start({"-config"})) << "the session ended with its sheet";
    ASSERT_NE(nullptr, plainStart);
    EXPECT_EQ(0, plainStart->Status()) << plainStart->Errors();
    EXPECT_THAT(plainStart->Errors(), Not(HasSubstr(LoadResourceString(IDS_ALREADY_RUNNING))));
    EXPECT_TRUE(WaitForStatus("Idle"));
    EXPECT_TRUE(Accepts(Dialog().GetLocalPort()));
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Peers of this user on the running instance's socket that trickle a byte
// every 1.5 s, or say nothing at all, hold up no one: a config start still
// opens the sheet of the running instance, and a plain start still ends.
TEST_F(Instance, TricklingAndSilentPeersOnTheInstanceSocketHoldUpNoHandOver) {
    ASSERT_TRUE(Start());
    const std::string socketPath =
        locations::UsableRuntimeDir() + "/windows/" + std::to_string(::getpid()) + ".sock";
    const auto connectPeer = [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
        EXPECT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address))
            << socketPath;
        return fd;
    };
    const struct {
        const char* name;
        int silent;   // peers that connect and say nothing
        bool trickle; // and one that sends a byte every 1.5 s, never a whole line
    } cases[] = {
        {"a trickling peer", 0, true},
        {"30 silent peers", 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> peers;
        for (int i = 0; i < c.silent; ++i)
            peers.push_back(connectPeer());
        std::mutex lock;
        std::condition_variable stop;
        bool stopping = false;
        std::thread trickler;
        if (c.trickle) {
            trickler = std::thread([&, fd = connectPeer()] {
                std::unique_lock<std::mutex> held(lock);
                while (
                    !stop.wait_for(held, std::chrono::milliseconds(1500), [&] { return stopping; }))
                    ::send(fd, "L", 1, MSG_NOSIGNAL);
                ::close(fd);
            });
        }

        // Closes the sheet as soon as it is open, from inside its own loop; a
        // sheet that never opens leaves the task to stop at the row's end.
        struct Watch {
            std::string sheetTitle;
            bool active = true;
        };
        const auto watch = std::make_shared<Watch>();
        const auto closeSheet = std::make_shared<std::function<void()>>();
        *closeSheet = [this, watch, weak = std::weak_ptr(closeSheet)] {
            if (!watch->active)
                return;
            if (const HWND sheet = ui::driver::ModalWindow()) {
                watch->sheetTitle = ::GetWindowText(sheet);
                ui::driver::PressKey(sheet, VK_ESCAPE);
            } else if (const auto again = weak.lock()) {
                PostTask(*again);
            }
        };
        PostTask(*closeSheet);
        SpawnedProgram configStart(CORVEX_EXECUTABLE, {"-config"});
        EXPECT_TRUE(ServeUntil(configStart, [&] { return !watch->sheetTitle.empty(); }))
            << configStart.Errors();
        watch->active = false;
        EXPECT_EQ(0, configStart.Status());
        EXPECT_EQ(LoadResourceString(IDS_SETUP_CAPTION), watch->sheetTitle);
        EXPECT_THAT(configStart.Errors(), Not(HasSubstr(LoadResourceString(IDS_ALREADY_RUNNING))));

        SpawnedProgram second(CORVEX_EXECUTABLE, {});
        EXPECT_TRUE(ServeUntil(second, [] { return true; })) << second.Errors();
        EXPECT_EQ(0, second.Status());
        EXPECT_THAT(second.Errors(), Not(HasSubstr(LoadResourceString(IDS_ALREADY_RUNNING))));

        {
            std::lock_guard<std::mutex> held(lock);
            stopping = true;
        }
        stop.notify_all();
        if (trickler.joinable())
            trickler.join();
        for (const int fd : peers)
            ::close(fd);
    }
}

TEST_F(Instance, AHeldLockWithoutARunningWindowIsReportedAndTheStartEnds) {
    NamedMutex heldByAnother("Corvex_instanceLock");
    ASSERT_TRUE(heldByAnother.try_lock());

    SpawnedProgram second(CORVEX_EXECUTABLE, {});
    ASSERT_TRUE(second.Wait(std::chrono::seconds(30)));
    EXPECT_EQ(0, second.Status());
    EXPECT_THAT(second.Errors(), HasSubstr("Corvex: " + LoadResourceString(IDS_ALREADY_RUNNING)));
    heldByAnother.unlock();
}

} // namespace
} // namespace apptest

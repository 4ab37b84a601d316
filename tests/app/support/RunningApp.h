// A test fixture that runs the application in this test process: the real
// application object and main window on the window framework (offscreen),
// the real store files of this test process, real sockets on loopback, the
// message-box answerer and the recording notification area.
//
// A test fills the store first (the helpers write straight into the store),
// then calls Start, which runs the program's start-up sequence; afterwards it
// drives the window through its controls and the framework's loop. TearDown
// stops the relay and lets its threads end, and the threads of the boxes shown
// without waiting, so no relay or box thread outlives the test.
#pragma once

#include "app/CCorvexApp.h"
#include "app/CCorvexDlg.h"
#include "platform/shell/RecordingTrayShell.h"
#include "platform/store/Registry.h"
#include "tests/support/MessageBoxAnswerer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace apptest {

// The application key of this program under either root.
inline const std::string kAppKey = "SOFTWARE\\Halvane Software\\Corvex";
inline const std::string kProvidersKey = kAppKey + "\\Providers";

// Store writes and reads for fixtures, straight through the store's calls.
void SetDword(HKEY root, const std::string& path, const std::string& name, DWORD value);
void SetString(HKEY root, const std::string& path, const std::string& name,
               const std::string& value);
// The value's text, or "<absent>" when it is not there.
std::string GetString(HKEY root, const std::string& path, const std::string& name);
// Every value name of the key, in the store's order.
std::vector<std::string> ValueNames(HKEY root, const std::string& path);
// A provider key with its server and port (the other values absent).
void AddProvider(HKEY root, const std::string& name, const std::string& server, DWORD port);

// A port on which nothing listened a moment ago.
unsigned FreePort();
// Whether something on loopback takes a connection to port now (the probe's
// connection is closed at once).
bool Accepts(unsigned port);

class RunningApp : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The start-up sequence of the program with these arguments after the
    // program's name; its result (TRUE: the message loop would run).
    BOOL Start(std::vector<std::string> args = {});

    CCorvexDlg& Dialog() { return *app.GetMainDialog(); }
    std::string ControlText(int id);
    bool ControlEnabled(int id);

    // Runs the framework's loop until condition holds; false after the limit.
    bool RunUntil(const std::function<bool()>& condition,
                  std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Runs the loop until the status control shows text.
    bool WaitForStatus(const std::string& text);

    // The texts of the boxes shown so far.
    std::vector<std::string> BoxTexts() const;

    CCorvexApp app;
    MessageBoxAnswerer boxes;
    RecordingTrayShell tray;

private:
    std::vector<std::string> argStorage;
    std::vector<char*> argvStorage;
    char programName[8] = "corvex";
    char* baseArgv[2] = {programName, nullptr};
};

} // namespace apptest

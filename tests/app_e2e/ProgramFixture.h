// What the tests of the corvex program share: the stores filled with
// corvex-reg import, real SMTP servers (aiosmtpd) that keep what they receive,
// swaks as the mail program, and the real executable started headless on a
// free local port.
#pragma once

#include "tests/app/support/SpawnedProgram.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace programtest {

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kAppKey = "HKEY_CURRENT_USER\\SOFTWARE\\Halvane Software\\Corvex";
constexpr const char* kSharedProviders =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvane Software\\Corvex\\Providers";

// A folder of that name in the test's folder, made.
std::string MakeFolder(const std::string& name);

// A real SMTP server on loopback that keeps every message it receives as a file.
class Sink {
public:
    explicit Sink(const std::string& name);
    // The messages received so far, in arrival order.
    std::vector<std::string> Messages() const;

    std::string folder;
    SpawnedProgram server;
    unsigned port = 0;
};

// Runs corvex-reg with args (and env added); its standard output. A failure
// fails the test.
std::string Reg(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
// Imports text in the store's export format.
void Import(const std::string& text);
// A number as the export format writes a dword: eight hexadecimal digits.
std::string Dword(unsigned value);
// A provider's key below root, server 127.0.0.1 unless rule names another
// "Server", with the values of rule after the port.
std::string ProviderKey(const std::string& root, const std::string& name, unsigned port,
                        const std::string& rule = "");
std::string UserProvider(const std::string& name, unsigned port, const std::string& rule = "");

// What swaks said sending one message to the relay: its exit status and its
// transcript (standard output), where each line it received begins with "<-"
// (or "<**" for a reply that ends the dialogue).
struct SwaksRun {
    int status = -1;
    std::string transcript;
};
SwaksRun Swaks(unsigned port, const std::string& subject);
// Sends one message with swaks through the relay; true when the whole dialogue
// succeeded.
bool SendMail(unsigned port, const std::string& subject);

class Program : public ::testing::Test {
protected:
    void SetUp() override;

    // Starts corvex (with env added to its environment) and waits until it
    // says that it relays on its local port. Ports are picked while other tests
    // run, so the one picked may be another test's corvex's by then: that start
    // is ended and the next one gets another port (the store's "Local Port"
    // follows it).
    std::unique_ptr<SpawnedProgram> StartCorvex(std::vector<std::string> args = {},
                                                const std::vector<std::string>& env = {});

    // The settings key with the local port, in the export format.
    std::string Settings();

    unsigned localPort = 0;
};

} // namespace programtest

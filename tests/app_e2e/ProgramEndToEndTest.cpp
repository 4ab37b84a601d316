// The corvex program end to end, headless: stores filled with corvex-reg
// import, the real executable, mail sent with swaks to its local port and
// received by real SMTP servers (aiosmtpd), and the program ended with SIGTERM
// as a desktop session or a service manager ends it.
#include "app/CorvexMessages.h"
#include "platform/keyring/Secrets.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/WindowApi.h"
#include "relay/OAuthLogin.h"
#include "res/AppResources.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/app/support/CorvexProcess.h"
#include "tests/app/support/RunningApp.h"
#include "tests/app/support/SpawnedProgram.h"
#include "tests/app_e2e/ProgramFixture.h"
#include "tests/oauth/OAuthFixtures.h"
#include "tests/relay/support/Loopback.h"
#include "tests/relay/support/PrivateHosts.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"
#include "tests/tls/TlsFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace programtest;
namespace fs = std::filesystem;
using apptest::Accepts;
using apptest::ExpectSessionWithTheRelayOff;
using apptest::FreePort;
using apptest::SanitizerEnv;
using apptest::Terminate;
using loopback::Eventually;
using testfiles::Read;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

TEST_F(Program, MailReachesTheChosenProviderAndSigtermEndsWithTheStoreIntact) {
    Sink office("office"), other("other");
    Import(Settings() + "\"Current Provider\"=\"Office\"\r\n\r\n" +
           UserProvider("Office", office.port) +
           ProviderKey(kSharedProviders, "Other", other.port));
    const std::string before = Reg({"export", "HKEY_CURRENT_USER\\SOFTWARE"}) +
                               Reg({"export", "HKEY_LOCAL_MACHINE\\SOFTWARE"});

    auto corvex = StartCorvex();
    ASSERT_TRUE(SendMail(localPort, "through the office")) << corvex->Errors();
    ASSERT_TRUE(Eventually([&] { return office.Messages().size() == 1; }, 20s));
    EXPECT_THAT(office.Messages()[0], HasSubstr("Subject: through the office"));
    EXPECT_THAT(office.Messages()[0], HasSubstr("\r\n..leading periods"));
    EXPECT_TRUE(other.Messages().empty());

    EXPECT_EQ(0, Terminate(*corvex));
    EXPECT_FALSE(Accepts(localPort));
    EXPECT_EQ(before, Reg({"export", "HKEY_CURRENT_USER\\SOFTWARE"}) +
                          Reg({"export", "HKEY_LOCAL_MACHINE\\SOFTWARE"}));
}

// The machine-wide store does not exist yet, so corvex makes it and writes
// its providers key there. Everything it wrote
// must be in the database files when it has ended: a copy of a file alone, with
// no write-ahead log beside it, reads as the store does.
TEST_F(Program, AfterARelayAndSigtermEachStoreIsWholeInItsFile) {
    Sink office("office");
    Import(Settings() + "\"Current Provider\"=\"Office\"\r\n\r\n" +
           UserProvider("Office", office.port));
    const std::string user = std::getenv("CORVEX_REGISTRY_USER");
    const std::string machine = std::getenv("CORVEX_REGISTRY_MACHINE");
    ASSERT_FALSE(fs::exists(machine));

    auto corvex = StartCorvex();
    ASSERT_TRUE(SendMail(localPort, "before the end")) << corvex->Errors();
    ASSERT_TRUE(Eventually([&] { return office.Messages().size() == 1; }, 20s));
    EXPECT_EQ(0, Terminate(*corvex));

    // Looked at before anything opens the stores again.
    for (const std::string& store : {user, machine}) {
        SCOPED_TRACE(store);
        ASSERT_TRUE(fs::exists(store));
        EXPECT_TRUE(!fs::exists(store + "-wal") || fs::file_size(store + "-wal") == 0)
            << fs::file_size(store + "-wal") << " bytes left in the write-ahead log";
    }
    const std::string alone = MakeFolder("alone");
    fs::copy_file(user, alone + "/user.db");
    fs::copy_file(machine, alone + "/machine.db");
    const std::vector<std::string> copies = {"CORVEX_REGISTRY_USER=" + alone + "/user.db",
                                             "CORVEX_REGISTRY_MACHINE=" + alone + "/machine.db"};
    for (const char* key : {"HKEY_CURRENT_USER\\SOFTWARE", "HKEY_LOCAL_MACHINE\\SOFTWARE"}) {
        SCOPED_TRACE(key);
        const std::string copied = Reg({"export", key}, copies);
        EXPECT_THAT(copied, HasSubstr("Halvane Software\\Corvex\\Providers]"));
        EXPECT_EQ(Reg({"export", key}), copied);
    }
}

TEST_F(Program, WithAutoSelectTheProviderWhoseRuleMatchesCarriesTheMail) {
    // This machine's own addresses come from a private hosts file.
    CORVEX_WITH_PRIVATE_HOSTS("127.0.0.1 localhost\n127.0.1.7 corvex-host\n", "corvex-host");
    Sink dialUp("dialup"), local("local");
    // The dial-up rule names a connection that is not active; the address rule
    // matches the machine's own address 127.0.1.7.
    Import(Settings() + "\"Auto Select\"=dword:00000001\r\n\r\n" +
           UserProvider("Dial-up", dialUp.port,
                        "\"Sequence\"=dword:00000000\r\n\"AutoSelType\"=dword:00000000\r\n"
                        "\"DUNConnection\"=\"Nowhere\"\r\n") +
           UserProvider("Loopback", local.port,
                        "\"Sequence\"=dword:00000001\r\n\"AutoSelType\"=dword:00000001\r\n"
                        "\"Netblock\"=\"127.0.1.0\"\r\n\"NetblockSize\"=dword:00000018\r\n"));

    auto corvex = StartCorvex();
    ASSERT_TRUE(SendMail(localPort, "chosen by rule")) << corvex->Errors();
    ASSERT_TRUE(Eventually([&] { return local.Messages().size() == 1; }, 20s));
    EXPECT_THAT(local.Messages()[0], HasSubstr("Subject: chosen by rule"));
    EXPECT_TRUE(dialUp.Messages().empty());
    EXPECT_EQ(0, Terminate(*corvex));
}

TEST_F(Program, ProvidersUpdatedFromAnotherProcessSwitchesTheRoute) {
    Sink first("first"), second("second");
    Import(Settings() + "\"Current Provider\"=\"First\"\r\n\r\n" +
           UserProvider("First", first.port) + UserProvider("Second", second.port));
    auto corvex = StartCorvex();
    ASSERT_TRUE(SendMail(localPort, "before"));
    ASSERT_TRUE(Eventually([&] { return first.Messages().size() == 1; }, 20s));

    Import("[" + std::string(kAppKey) + "]\r\n\"Current Provider\"=\"Second\"\r\n");
    // Without the message the running instance keeps its provider.
    ASSERT_TRUE(SendMail(localPort, "still first"));
    ASSERT_TRUE(Eventually([&] { return first.Messages().size() == 2; }, 20s));

    // This test process takes the part of another program that tells the
    // running instance its providers changed.
    char name[] = "notifier";
    char* argv[] = {name, nullptr};
    ASSERT_TRUE(StartFramework(1, argv));
    const HWND running = ::FindWindow(res::kMainWindowClass, "Corvex");
    ASSERT_NE(nullptr, running);
    EXPECT_TRUE(::PostMessage(running, WM_PROVIDERS_UPDATED, 0, 0));
    StopFramework();

    // The next mails go to the second provider as soon as the message is handled.
    ASSERT_TRUE(Eventually(
        [&] { return second.Messages().size() == 1 || !SendMail(localPort, "after"); }, 20s));
    ASSERT_EQ(1u, second.Messages().size());
    EXPECT_THAT(second.Messages()[0], HasSubstr("Subject: after"));
    EXPECT_EQ(0, Terminate(*corvex));
}

TEST_F(Program, AProviderStoredWithSslTlsGetsTheMailOverAnEncryptedConnection) {
    const tlstest::Certificates* certificates = tlstest::MakeCertificates();
    ASSERT_NE(nullptr, certificates);
    // TLS from the first byte, with a certificate from the test CA that names
    // 127.0.0.1, the server as the provider's key gives it.
    const std::string folder = MakeFolder("secure");
    SpawnedProgram server(kPython, {testenv::SourceDir() + "/tests/secure_relay/secure_server.py",
                                    "implicit", folder, certificates->good, certificates->key});
    ASSERT_TRUE(Eventually([&] { return server.Output().find('\n') != std::string::npos; }, 20s))
        << server.Errors();
    const unsigned port = static_cast<unsigned>(std::atoi(server.Output().c_str()));
    Import(Settings() + "\"Current Provider\"=\"Secure\"\r\n\r\n" +
           UserProvider("Secure", port, "\"Security\"=dword:00000001\r\n"));

    // The test CA is the program's only trust store.
    auto corvex = StartCorvex({}, {"SSL_CERT_FILE=" + certificates->authority,
                                   "SSL_CERT_DIR=" + testenv::PathIn("tls/no-certificates")});
    ASSERT_TRUE(SendMail(localPort, "encrypted onward")) << corvex->Errors();
    ASSERT_TRUE(Eventually([&] { return fs::exists(fs::path(folder) / "1.eml"); }, 20s));
    EXPECT_THAT(Read(fs::path(folder) / "1.eml"), HasSubstr("Subject: encrypted onward"));
    EXPECT_THAT(Read(fs::path(folder) / "1.eml"), HasSubstr("\r\n..leading periods"));
    const std::string protocol = Read(fs::path(folder) / "1.tls");
    EXPECT_TRUE(protocol == "TLSv1.3" || protocol == "TLSv1.2") << protocol;
    EXPECT_EQ(0, Terminate(*corvex));
}

// Everything a user or another program can read after a run, by name: the
// connection log, what corvex and --sign-in printed, an export of both
// stores, and the stores' files. A secret has no place in any of them.
std::vector<std::pair<std::string, std::string>> ReadableAfter(const SpawnedProgram& corvex,
                                                               const SpawnedProgram& signIn) {
    const auto file = [](const fs::path& path) { return fs::exists(path) ? Read(path) : ""; };
    const std::string user = std::getenv("CORVEX_REGISTRY_USER");
    const std::string machine = std::getenv("CORVEX_REGISTRY_MACHINE");
    return {
        {"the connection log",
         file(fs::path(std::getenv("XDG_STATE_HOME")) / "corvex" / "connections.log")},
        {"corvex's standard output and error", corvex.Output() + corvex.Errors()},
        {"--sign-in's output", signIn.Output() + signIn.Errors()},
        {"the export", Reg({"export", "HKEY_CURRENT_USER\\SOFTWARE"}) +
                           Reg({"export", "HKEY_LOCAL_MACHINE\\SOFTWARE"})},
        {"the user store", file(user)},
        {"the user store's log", file(user + "-wal")},
        {"the machine store", file(machine)},
        {"the machine store's log", file(machine + "-wal")},
    };
}

// The whole life of a login: stored with --sign-in, read by the running
// program from the keyring, sent to the provider's server alone; the password
// is nowhere else: not in the store's files, an export, the connection log or
// standard error.
TEST_F(Program, AProviderThatSignsInGetsItsLoginFromTheKeyringAndThePasswordIsNowhereElse) {
    const tlstest::Certificates* certificates = tlstest::MakeCertificates();
    ASSERT_NE(nullptr, certificates);
    testkeyring::PrivateKeyring keyring; // corvex and --sign-in inherit its bus
    const std::string password = "Pa55-only-in-the-keyring";
    const std::string folder = MakeFolder("signs-in");
    SpawnedProgram server(kPython,
                          {testenv::SourceDir() + "/tests/secure_relay/secure_server.py",
                           "implicit", folder, certificates->good, certificates->key},
                          {"SECURE_SERVER_LOGIN=office-user:" + password});
    ASSERT_TRUE(Eventually([&] { return server.Output().find('\n') != std::string::npos; }, 20s))
        << server.Errors();
    const unsigned port = static_cast<unsigned>(std::atoi(server.Output().c_str()));
    Import(Settings() +
           "\"Current Provider\"=\"Office\"\r\n\"Connection Trace\"=dword:00000001\r\n\r\n" +
           UserProvider("Office", port,
                        "\"Security\"=dword:00000001\r\n\"SignIn\"=dword:00000001\r\n"
                        "\"UserName\"=\"office-user\"\r\n"));
    const std::string input = testenv::PathIn("password.txt");
    std::ofstream(input) << password << "\n";
    SpawnedProgram signIn(CORVEX_EXECUTABLE, {"--sign-in", "Office"}, SanitizerEnv(), input);
    ASSERT_TRUE(signIn.Wait(60s));
    ASSERT_EQ(0, signIn.Status()) << signIn.Errors();

    auto corvex = StartCorvex({}, {"SSL_CERT_FILE=" + certificates->authority,
                                   "SSL_CERT_DIR=" + testenv::PathIn("tls/no-certificates")});
    ASSERT_TRUE(SendMail(localPort, "signed in by corvex")) << corvex->Errors();
    ASSERT_TRUE(Eventually([&] { return fs::exists(fs::path(folder) / "1.eml"); }, 20s));
    EXPECT_EQ("office-user", Read(fs::path(folder) / "1.login"));
    EXPECT_EQ(0, Terminate(*corvex));

    // The keyring is where it is, and the only place.
    const secrets::SecretKey key{secrets::List::User, "Office", secrets::kPassword};
    EXPECT_EQ(secrets::Place::Keyring, secrets::Where(key));
    std::string kept;
    EXPECT_TRUE(secrets::Lookup(key, kept, false).Ok());
    EXPECT_EQ(password, kept);
    EXPECT_FALSE(secrets::FileChosen());
    const auto places = ReadableAfter(*corvex, signIn);
    EXPECT_THAT(places.front().second, HasSubstr("outcome=relayed"));
    for (const auto& [place, text] : places)
        EXPECT_EQ(std::string::npos, text.find(password)) << "the password is in " << place;
}

// The same for an OAuth 2.0 provider: signed in with --sign-in (the device
// grant, as without a display), which keeps the refresh token in the keyring;
// the running program refreshes with the kept token, logs in to the
// provider's server with the access token it got, and neither token, nor the
// login that carries the access token, is anywhere else.
TEST_F(Program, AnOAuthProviderGetsItsTokenThroughTheKeyringAndNoTokenIsAnywhereElse) {
    const tlstest::Certificates* certificates = tlstest::MakeCertificates();
    ASSERT_NE(nullptr, certificates);
    oauthtest::AuthServer auth; // with a private keyring, whose bus corvex and --sign-in inherit
    ASSERT_NE(0, auth.Port());
    const std::string user = "ann@example.com";
    const std::string folder = MakeFolder("oauth");
    SpawnedProgram server(kPython, {testenv::SourceDir() + "/tests/oauth/oauth_smtp_server.py",
                                    auth.StatePath(), folder, "--user", user, "--mode", "implicit",
                                    "--cert", certificates->good, "--key", certificates->key});
    ASSERT_TRUE(Eventually([&] { return server.Output().find('\n') != std::string::npos; }, 20s))
        << server.Errors();
    const unsigned port = static_cast<unsigned>(std::atoi(server.Output().c_str()));
    const auto sz = [](const char* name, const std::string& value) {
        return "\"" + std::string(name) + "\"=\"" + value + "\"\r\n";
    };
    Import(Settings() +
           "\"Current Provider\"=\"Cloud\"\r\n\"Connection Trace\"=dword:00000001\r\n\r\n" +
           UserProvider("Cloud", port,
                        "\"Security\"=dword:00000001\r\n\"SignIn\"=dword:00000002\r\n" +
                            sz("UserName", user) + sz("OAuthProfile", "Custom") +
                            sz("AuthorizationUrl", auth.Url("/authorize")) +
                            sz("TokenUrl", auth.Url("/token")) +
                            sz("DeviceUrl", auth.Url("/device")) +
                            sz("Scope", "https://mail.test/ offline_access") +
                            sz("ClientId", oauthtest::kClientId)));
    std::vector<std::string> env = SanitizerEnv();
    env.insert(env.end(), {"DISPLAY=", "WAYLAND_DISPLAY="});
    SpawnedProgram signIn(CORVEX_EXECUTABLE, {"--sign-in", "Cloud"}, env);
    ASSERT_TRUE(signIn.Wait(60s));
    ASSERT_EQ(0, signIn.Status()) << signIn.Errors();
    std::vector<std::string> tokens = {auth.Value("access_token"), auth.Value("refresh_token")};

    auto corvex = StartCorvex({}, {"SSL_CERT_FILE=" + certificates->authority,
                                   "SSL_CERT_DIR=" + testenv::PathIn("tls/no-certificates")});
    ASSERT_TRUE(SendMail(localPort, "signed in with a token")) << corvex->Errors();
    ASSERT_TRUE(Eventually([&] { return fs::exists(fs::path(folder) / "1.eml"); }, 20s));
    EXPECT_EQ(user, Read(fs::path(folder) / "1.login"));
    EXPECT_EQ("XOAUTH2 ok " + user + "\n", Read(fs::path(folder) / "auth.log"));
    EXPECT_EQ(1, auth.Count("refresh_calls")) << "a new process has no access token of its own";
    EXPECT_EQ(0, Terminate(*corvex));
    tokens.insert(tokens.end(), {auth.Value("access_token"), auth.Value("refresh_token")});
    EXPECT_EQ(auth.Value("refresh_token"), oauthtest::KeptRefreshToken(auth.MakeClient("Cloud")));

    const auto places = ReadableAfter(*corvex, signIn);
    EXPECT_THAT(places.front().second, HasSubstr("outcome=relayed"));
    for (const std::string& token : tokens) {
        ASSERT_FALSE(token.empty());
        // The login too: its base64 would hide the access token from a plain search.
        for (const std::string& secret : {token, Xoauth2InitialResponse(user, token)}) {
            for (const auto& [place, text] : places)
                EXPECT_EQ(std::string::npos, text.find(secret)) << "a token is in " << place;
        }
    }
}

TEST_F(Program, AConfigStartWithoutAnInstanceOpensItsSessionWithTheRelayOffAndEndsOnSigterm) {
    Import(Settings());
    SpawnedProgram config(CORVEX_EXECUTABLE, {"/config"}, SanitizerEnv());
    ASSERT_TRUE(config.Started());
    // Its session is open (it holds the configuration lock) and the relay is off.
    ExpectSessionWithTheRelayOff(config, localPort);
}

TEST_F(Program, AStoreThatCannotBeOpenedIsNamedAndTheStartFails) {
    const std::string store = MakeFolder("broken") + "/user.db";
    const std::string garbage = "this is not a store, and must stay as it is\n";
    std::ofstream(store) << garbage;
    std::vector<std::string> env = SanitizerEnv();
    env.push_back("CORVEX_REGISTRY_USER=" + store);
    SpawnedProgram corvex(CORVEX_EXECUTABLE, {}, env);
    ASSERT_TRUE(corvex.Wait(30s));
    EXPECT_NE(0, corvex.Status());
    EXPECT_LT(corvex.Status(), 128) << "ended by a signal: " << corvex.Errors();
    EXPECT_THAT(corvex.Errors(), HasSubstr(store));
    EXPECT_EQ(garbage, Read(store));
    EXPECT_FALSE(Accepts(localPort));
}

} // namespace

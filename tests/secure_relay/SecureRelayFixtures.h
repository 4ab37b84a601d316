// What the tests of the relay's secure connection to the provider share: a
// provider's server (secure_server.py) behind a recording forwarder
// (capture_forwarder.py) that keeps every byte the relay sends it, the relay's
// listener with a recording router, swaks as the mail program, and a raw SMTP
// client. Every test runs inside a private name space whose hosts file makes
// mail.test and other.test 127.0.0.1; the certificates come from the TLS tests'
// fixture (a test CA that this process trusts alone, and server certificates
// for mail.test and 127.0.0.1).
#pragma once

#include "platform/core/WinTypes.h"
#include "tests/relay/support/ChildProcess.h"
#include "tests/relay/support/Loopback.h"
#include "tests/relay/support/RecordingRouter.h"
#include "tests/relay/support/TestListener.h"
#include "tests/tls/TlsFixtures.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace securetest {

constexpr const char* kHosts = "127.0.0.1 localhost mail.test other.test\n127.0.1.5 corvex-host\n";
constexpr const char* kHostName = "corvex-host";

// The one login the servers accept, and what AUTH PLAIN carries for it.
constexpr const char* kUser = "corvex-user";
constexpr const char* kPassword = "s3cret-pass";
constexpr const char* kPlainCredentials = "AGNvcnZleC11c2VyAHMzY3JldC1wYXNz";

constexpr const char* kSender = "a@example.com";
constexpr const char* kRecipient = "b@example.org";
constexpr const char* kHelo = "client.test";

// Which of the fixture's certificates a server presents.
using Certificate = std::string tlstest::Certificates::*;
inline const Certificate kGood = &tlstest::Certificates::good;
inline const Certificate kExpired = &tlstest::Certificates::expired;
inline const Certificate kSelfSigned = &tlstest::Certificates::selfSigned;

// A provider's server of secure_server.py in the given mode (see there), with
// the capture forwarder in front of it; the relay is pointed at the
// forwarder. Its files live in a folder of their own.
class Server {
public:
    // certificate: what a TLS mode presents (nullptr for the modes without TLS).
    Server(const std::string& mode, Certificate certificate);

    // The forwarder's port; 0 when the server or the forwarder did not start.
    std::uint16_t Port() const { return m_port; }

    // Waits until message n (counted from 1) has been stored; false after 30 s.
    bool Stored(int n) const;
    std::string Message(int n) const;  // as received after the DATA dialogue
    std::string Envelope(int n) const; // sender, then the recipients, a line each
    std::string Login(int n) const;    // the user name that logged in, or ""
    std::string Protocol(int n) const; // "TLSv1.3", "TLSv1.2", or "plain"
    // Every AUTH attempt the server saw, a line each: "user ok" or "user refused".
    std::string Logins() const;
    // A line "STARTTLS" for every STARTTLS command the server got.
    std::string StartTlsNoted() const;

    // Waits until the relay has ended its side of forwarded connection n;
    // false after 30 s.
    bool Closed(int n) const;
    // Every byte the relay sent on forwarded connection n.
    std::string Captured(int n) const;
    // Whether the relay has opened forwarded connection n.
    bool Connected(int n) const;

private:
    std::string m_mail;                        // the server's stored messages
    std::string m_capture;                     // the forwarder's captures
    std::unique_ptr<ChildProcess> m_server;    // secure_server.py
    std::unique_ptr<ChildProcess> m_forwarder; // capture_forwarder.py
    std::uint16_t m_port = 0;                  // the forwarder's port
};

// The relay's listener on a free port with a recording router. Its end waits
// until every connection's thread has ended, so the router outlives them.
class Relay {
public:
    Relay() = default;
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // Starts the listener; false when it does not come up.
    bool Start();
    // Makes the next connections go to server:port with that security.
    void Route(const std::string& server, std::uint16_t port, DWORD security);

    RecordingRouter router;
    std::uint16_t localPort = 0;
    TestListener* listener = nullptr;
    int baseThreads = loopback::BaselineThreads();
};

// The result of one run of swaks.
struct Sent {
    int status = -1;        // its exit status (0: the whole dialogue succeeded)
    std::string transcript; // what it printed: both sides of the dialogue
};

// swaks sends the bytes of file as one message from kSender to kRecipient
// through the relay at 127.0.0.1:port, with EHLO kHelo and, when login is set,
// AUTH PLAIN as kUser. swaks ends the data with CR LF "." CR LF, so a file
// without a final line end arrives with one added.
Sent Swaks(std::uint16_t port, const std::string& file, bool login);

// A message of about 300 KiB that exercises transparency: lines that start
// with periods, a lone period, 8-bit bytes, empty lines, long lines. It holds
// neither "%" nor "\" (which swaks would expand) and no final line end.
std::string LongMessage();

// Writes text to a file of the test's folder; its path.
std::string WriteMessage(const std::string& name, const std::string& text);

// One reply of an SMTP server, read from fd up to its last line ("250 ...");
// every line with its CR LF. What came before the end or the limit otherwise.
std::string Reply(int fd);

// The start of a mail program's dialogue on fd: expects a "220 " greeting,
// sends "EHLO client.test" and returns the reply, which must be mail.test's
// multi-line one.
std::string Greet(int fd);

// A step of a mail program's dialogue: what it sends (maybe nothing, when the
// reply is to a command sent before) and the reply it must get, whole or its
// start.
struct Step {
    const char* send;
    const char* reply;
    bool whole = false; // reply is the whole reply, not its start
};

// Plays the steps on the connection fd, expecting each reply, none of which
// may name STARTTLS.
void PlaySteps(int fd, const std::vector<Step>& steps);

// The first of the texts that the relay must never send in the clear once a
// session is encrypted or its set-up has failed (SMTP commands, the login, the
// credentials, the test message's own lines) that text holds; "" for none.
// Each is long enough that encrypted bytes do not hold it by chance.
std::string FirstClearText(const std::string& text);

} // namespace securetest

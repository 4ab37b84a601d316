// Certificates, the Python TLS server and the socket transport of the TLS tests.
#include "tests/tls/TlsFixtures.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tlstest {

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kOpenSsl = "openssl";

// The request, extension and signing settings of the openssl command line.
std::string ConfigText(const std::string& folder) {
    // The CN in [dn] is a placeholder that -subj overrides on each command line. unique_subject =
    // no lets the good and the expired certificate, both for CN=mail.test, be entered in the same
    // index.txt. The subjectAltName covers the host name and the loopback address, so a client may
    // check against either.
    return "[req]\n"
           "distinguished_name = dn\n"
           "prompt = no\n"
           "[dn]\n"
           "CN = unnamed\n"
           "[ca_ext]\n"
           "basicConstraints = critical,CA:TRUE\n"
           "keyUsage = critical,keyCertSign,cRLSign\n"
           "subjectKeyIdentifier = hash\n"
           "[server_ext]\n"
           "basicConstraints = CA:FALSE\n"
           "keyUsage = critical,digitalSignature,keyEncipherment\n"
           "extendedKeyUsage = serverAuth\n"
           "subjectAltName = DNS:mail.test,IP:127.0.0.1\n"
           "[ca]\n"
           "default_ca = test_ca\n"
           "[test_ca]\n"
           "database = " +
           folder +
           "/index.txt\n"
           "new_certs_dir = " +
           folder +
           "\n"
           "serial = " +
           folder +
           "/serial\n"
           "default_md = sha256\n"
           "policy = any_name\n"
           "unique_subject = no\n"
           "[any_name]\n"
           "commonName = supplied\n";
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// Takes the arguments without the program name; once that is inserted, argv[1] is the subcommand,
// which the message names. A failure is recorded as a non-fatal expectation and also returned, so
// the caller can stop its chain of commands.
bool Run(std::vector<std::string> argv) {
    argv.insert(argv.begin(), kOpenSsl);
    ChildProcess process(argv);
    const bool ok = process.Started() && process.Wait() == 0;
    EXPECT_TRUE(ok) << "openssl " << argv[1] << " failed";
    return ok;
}

std::unique_ptr<Certificates> Make() {
    const std::string folder = testenv::PathIn("tls/pki");
    std::filesystem::create_directories(folder);
    const std::string trustDir = testenv::PathIn("tls/no-certificates");
    std::filesystem::create_directories(trustDir);
    const std::string config = folder + "/openssl.cnf";
    // The ca command needs its database and serial file to exist beforehand. The database starts
    // empty, and serials are hexadecimal: the first certificate signed gets 1000, the second 1001.
    if (!WriteFile(config, ConfigText(folder)) || !WriteFile(folder + "/index.txt", "") ||
        !WriteFile(folder + "/serial", "1000\n"))
        return nullptr;

    auto made = std::make_unique<Certificates>();
    made->authority = folder + "/ca.pem";
    made->key = folder + "/server.key";
    made->good = folder + "/good.pem";
    made->expired = folder + "/expired.pem";
    made->selfSigned = folder + "/self-signed.pem";
    const std::string caKey = folder + "/ca.key";
    const std::string request = folder + "/server.csr";
    // -nodes leaves the private keys unencrypted, so neither openssl nor the server has to ask for
    // a passphrase.
    const std::vector<std::string> ecKey = {"-newkey", "ec", "-pkeyopt",
                                            "ec_paramgen_curve:prime256v1", "-nodes"};
    // The head is taken by value, so signing stays unchanged and can serve for two certificates.
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // The part shared by both signings; each adds its own output file and validity. -batch keeps
    // openssl from asking for confirmation.
    const std::vector<std::string> signing = {
        "ca",       "-batch", "-notext", "-config", config,        "-cert",     made->authority,
        "-keyfile", caKey,    "-in",     request,   "-extensions", "server_ext"};
    // The order matters, and && stops at the first failure: signing needs the authority and the
    // request, and the self-signed certificate reuses the server key made with that request. All
    // three server certificates therefore match one key file. The expired one was valid only from
    // 1 January to 1 February 2020.
    const bool ok =
        Run(with({"req", "-x509", "-config", config, "-keyout", caKey, "-out", made->authority,
                  "-days", "30", "-subj", "/CN=Corvex Test CA", "-extensions", "ca_ext"},
                 ecKey)) &&
        Run(with({"req", "-new", "-config", config, "-keyout", made->key, "-out", request, "-subj",
                  "/CN=mail.test"},
                 ecKey)) &&
        Run(with(signing, {"-out", made->good, "-days", "30"})) &&
        Run(with(signing, {"-out", made->expired, "-startdate", "20200101000000Z", "-enddate",
                           "20200201000000Z"})) &&
        Run({"req", "-x509", "-config", config, "-key", made->key, "-out", made->selfSigned,
             "-days", "30", "-subj", "/CN=mail.test", "-extensions", "server_ext"});
    if (!ok)
        return nullptr;
    // Read when the process's client context is made, at the first handshake.
    setenv("SSL_CERT_FILE", made->authority.c_str(), 1);
    // The folder stays empty, so the default lookup finds no system authorities and only the test
    // authority can vouch for a server.
    setenv("SSL_CERT_DIR", trustDir.c_str(), 1);
    return made;
}

} // namespace

// The static local runs Make once per process, even with concurrent callers, and keeps ownership
// of the result. A failure is kept too: later calls return null again and record another failed
// expectation.
const Certificates* MakeCertificates() {
    static const std::unique_ptr<Certificates> made = Make();
    EXPECT_NE(made, nullptr) << "the test certificates could not be made";
    return made.get();
}

Server::Server(const std::string& mode, const std::string& certificate, const std::string& script) {
    const Certificates* certificates = MakeCertificates();
    std::vector<std::string> argv = {kPython, testenv::SourceDir() + "/" + script, mode};
    // These two modes are started without a certificate and key; the other modes get both as
    // trailing arguments.
    if (mode != "close" && mode != "trickle" && certificates) {
        argv.push_back(certificate);
        argv.push_back(certificates->key);
    }
    m_process = std::make_unique<ChildProcess>(argv);
    // The script's first output line is taken as its port, so "40123" gives 40123; atoi turns a
    // line that does not start with a number into 0.
    if (m_process->Started())
        m_port = static_cast<std::uint16_t>(std::atoi(m_process->ReadLine().c_str()));
}

Connection::Connection(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return;
    }
    // Set only once connected, so after a failed attempt the member keeps its initial value.
    m_fd = fd;
}

Connection::~Connection() {
    if (m_fd >= 0)
        close(m_fd);
}

// The callbacks capture this, so the Connection must outlive the transport made from it.
tls::Transport Connection::Transport() {
    tls::Transport transport;
    transport.send = [this](const char* buffer, int count) {
        for (;;) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a
            // SIGPIPE that would end the test process. A signal's interruption is retried.
            const ssize_t sent = send(m_fd, buffer, static_cast<size_t>(count), MSG_NOSIGNAL);
            if (sent >= 0 || errno != EINTR)
                return sent > 0 ? static_cast<int>(sent) : -1;
        }
    };
    transport.receive = [this](char* buffer, int capacity) {
        // The exchange disarms in the same step as it tests, so one NextReceive leads to one
        // set_value; a second on the same promise would throw.
        if (m_armed.exchange(false))
            m_entered.set_value();
        for (;;) {
            const ssize_t received = recv(m_fd, buffer, static_cast<size_t>(capacity), 0);
            // Unlike in send, 0 is passed on: it means the peer ended the stream in order, while
            // -1 is an error.
            if (received >= 0 || errno != EINTR)
                return received >= 0 ? static_cast<int>(received) : -1;
        }
    };
    transport.close = [this] { ShutDown(); };
    transport.waitReadable = [this](std::chrono::milliseconds limit) {
        pollfd ready{m_fd, POLLIN, 0};
        // Only a timeout gives false. A hang-up or a socket error also counts as readable, so the
        // next receive runs and reports it.
        return poll(&ready, 1, static_cast<int>(limit.count())) != 0;
    };
    return transport;
}

// Shuts down without closing: a recv blocked on another thread wakes up, and the descriptor number
// stays reserved until the destructor closes it.
void Connection::ShutDown() {
    shutdown(m_fd, SHUT_RDWR);
}

// The future becomes ready when the next receive callback is entered, just before its recv, so a
// test can act while a read is under way. The promise is replaced and its future taken before
// arming, since an armed receive may fulfil it at once. Calling again before that abandons the
// earlier promise, whose future then reports a broken promise.
std::future<void> Connection::NextReceive() {
    m_entered = std::promise<void>();
    std::future<void> entered = m_entered.get_future();
    m_armed.store(true);
    return entered;
}

} // namespace tlstest

// The sign-in benchmark. One provider's server (the tests' aiosmtpd server,
// SSL/TLS from the first byte, one login) behind Corvex's listener with a
// minimal router, two ways in alternating rounds:
//   own      the mail program signs in itself through the relay, as before the
//            relay could: connect, greeting, EHLO, AUTH PLAIN, 235;
//   relay    the relay signs in for it with the password from the keyring:
//            connect, greeting, EHLO, and the mail program may send at once.
// For each way the median of the rounds' medians of the time from the connect
// until the mail program may send MAIL, and of the time until its first 250
// after EHLO; then the ratio relay / own. One Markdown table on standard
// output. Needs a Secret Service on the session bus (run-bench.sh starts one).
#include "bench/relay/BenchCertificates.h"
#include "bench/relay/BenchRouter.h"
#include "bench/relay/BenchServers.h"
#include "platform/keyring/Secrets.h"
#include "relay/ListenerThread.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUser = "bench-user";
constexpr const char* kPassword = "bench-pa55word";
constexpr const char* kProvider = "Bench";

// The server: secure_server.py in its SSL/TLS mode, its port read from the
// first line it prints.
struct Server {
    pid_t pid = -1;
    std::uint16_t port = 0;

    Server(const bench::BenchCertificates& certificates, const std::string& folder) {
        int out[2];
        if (pipe(out) != 0)
            return;
        setenv("SECURE_SERVER_LOGIN", (std::string(kUser) + ":" + kPassword).c_str(), 1);
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            const std::string script =
                std::string(CORVEX_SOURCE_DIR) + "/tests/secure_relay/secure_server.py";
            execl("/usr/bin/python3", "python3", script.c_str(), "implicit", folder.c_str(),
                  certificates.Certificate().c_str(), certificates.Key().c_str(), nullptr);
            _exit(127);
        }
        close(out[1]);
        char line[32] = {};
        FILE* from = fdopen(out[0], "r");
        if (from && fgets(line, sizeof line, from))
            port = static_cast<std::uint16_t>(std::atoi(line));
        if (from)
            fclose(from);
    }
    ~Server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// One SMTP reply (its last line starts with three digits and a space).
std::string Reply(int fd) {
    std::string reply;
    for (;;) {
        const std::string line = bench::ReadLineWithin(fd, 10'000);
        reply += line;
        if (line.size() < 4 || line[3] != '-')
            return reply;
    }
}

bool Send(int fd, const std::string& text) {
    return bench::SendAll(fd, text.data(), text.size());
}

struct Times {
    double ready = -1; // ms from the connect until MAIL may be sent
    double hello = -1; // ms from the connect until the 250 after EHLO
};

// One mail program's connection: what it waits for, signing in itself or not.
Times Connection(std::uint16_t port, bool signsInItself) {
    Times times;
    const Clock::time_point start = Clock::now();
    const int fd = bench::Connect(port);
    if (fd < 0)
        return times;
    auto ms = [&] {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    if (Reply(fd).rfind("220 ", 0) == 0 && Send(fd, "EHLO bench.client\r\n") &&
        Reply(fd).rfind("250", 0) == 0) {
        times.hello = ms();
        if (!signsInItself) {
            times.ready = times.hello;
        } else if (Send(fd, "AUTH PLAIN AGJlbmNoLXVzZXIAYmVuY2gtcGE1NXdvcmQ=\r\n") &&
                   Reply(fd).rfind("235", 0) == 0) {
            times.ready = ms();
        }
    }
    Send(fd, "QUIT\r\n");
    Reply(fd);
    close(fd);
    return times;
}

double Median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    int rounds = 5, connections = 40;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--connections") == 0)
            connections = std::max(1, std::atoi(argv[i + 1]));
    }
    bench::BenchCertificates certificates;
    if (!certificates.Ready()) {
        std::fprintf(stderr, "no certificates: %s\n", certificates.Problem().c_str());
        return 2;
    }
    setenv("SSL_CERT_FILE", certificates.Authority().c_str(), 1);
    char folder[] = "/tmp/corvex-signin-bench-XXXXXX";
    if (!mkdtemp(folder))
        return 2;
    Server server(certificates, folder);
    if (server.port == 0) {
        std::fprintf(stderr, "the server did not start\n");
        return 2;
    }
    const secrets::Result kept =
        secrets::Store({secrets::List::User, kProvider, secrets::kPassword}, kPassword, true);
    if (!kept.Ok()) {
        std::fprintf(stderr, "the password cannot be kept: %s (no Secret Service?)\n",
                     kept.detail.c_str());
        return 2;
    }

    BenchRouter router;
    router.localPort = bench::FreePort();
    router.listener = CreateListenerThread(&router);
    if (!router.listener)
        return 2;
    usleep(200'000);
    const auto relayPort = static_cast<std::uint16_t>(router.localPort);
    const CurrentProvider own{kProvider, "127.0.0.1", server.port, kSecuritySslTls};
    const CurrentProvider relay{kProvider,       "127.0.0.1", server.port, kSecuritySslTls,
                                kSignInPassword, kUser,       false};

    std::vector<double> ownReady, ownHello, relayReady, relayHello;
    for (int round = 0; round < rounds; ++round) {
        for (int way = 0; way < 2; ++way) {
            // Alternate which way goes first, so that neither always meets a
            // warmer machine.
            const bool relaySigns = (way + round) % 2 == 0;
            router.SetCurrentProvider(relaySigns ? relay : own);
            std::vector<double> ready, hello;
            for (int n = 0; n < connections; ++n) {
                const Times t = Connection(relayPort, !relaySigns);
                if (t.ready < 0) {
                    std::fprintf(stderr, "a connection failed (%s)\n",
                                 relaySigns ? "relay signs in" : "own login");
                    continue;
                }
                ready.push_back(t.ready);
                hello.push_back(t.hello);
            }
            (relaySigns ? relayReady : ownReady).push_back(Median(ready));
            (relaySigns ? relayHello : ownHello).push_back(Median(hello));
        }
    }
    const double ownMs = Median(ownReady), relayMs = Median(relayReady);
    std::printf("| connect until MAIL may be sent (ms, median of %d rounds of %d) | own login | "
                "relay signs in | ratio |\n|---|---|---|---|\n",
                rounds, connections);
    std::printf("| ready to send | %.2f | %.2f | %.2fx |\n", ownMs, relayMs, relayMs / ownMs);
    std::printf("| first 250 after EHLO | %.2f | %.2f | %.2fx |\n", Median(ownHello),
                Median(relayHello), Median(relayHello) / Median(ownHello));
    router.StopRelay(false);
    for (int i = 0; i < 500 && router.listener->IsRunning(); ++i)
        usleep(10'000);
    router.listener->StopAndDelete();
    secrets::Remove({secrets::List::User, kProvider, secrets::kPassword});
    std::string cleanup = std::string("rm -rf ") + folder;
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}

// The relay benchmark. In one run it does the same work three ways on loopback,
// directly against the servers, through Corvex's relay (the real listener with
// a minimal router) and through socat as a plain TCP forwarder, alternating the
// three in several rounds, and prints medians and ratios:
//   - bulk throughput, one way and then the other;
//   - connection-to-greeting latency (connect, read the 220 line), median and p99;
//   - SMTP messages per second with parallel sessions (smtp-source against
//     smtp-sink, from the postfix package), when those programs are installed;
//   - resident memory per idle relayed connection.
// Usage: corvex-relay-bench [--bulk-mib N] [--connections N] [--messages N]
//                           [--sessions N] [--rounds N] [--idle N]
#include "bench/relay/BenchServers.h"
#include "relay/ListenerThread.h"
#include "relay/RelayRouter.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The least a router must do: hold the settings, the current provider and the
// running transfers, and answer boxes on standard error.
class BenchRouter : public RelayRouter {
public:
    HWND GetRelayWindow() override { return nullptr; }
    void NotifyRelayState() override {}
    int ShowMessage(UINT id, UINT) override {
        std::fprintf(stderr, "relay message %u\n", id);
        return 1;
    }
    void AddTransfer(XferThread* t) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_transfers.insert(t);
    }
    void RemoveTransfer(XferThread* t) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_transfers.erase(t);
    }
    int GetTransferCount() override {
        std::lock_guard<std::mutex> hold(m_lock);
        return static_cast<int>(m_transfers.size());
    }
    void StopRelay(bool) override {
        if (listener)
            listener->RequestStop();
    }
    UINT GetLocalPort() override { return localPort; }
    int GetAutoSelect() override { return 0; }
    CurrentProvider GetCurrentProvider() override {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_current;
    }
    void SetCurrentProvider(const CurrentProvider& provider) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_current = provider;
    }
    void CopyProviderLists(ProviderList&, ProviderList&) override {}

    UINT localPort = 0;
    ListenerThread* listener = nullptr;

private:
    std::mutex m_lock;
    std::set<XferThread*> m_transfers;
    CurrentProvider m_current;
};

// A program started directly, ended with SIGTERM to its own process id.
class Program {
public:
    explicit Program(const std::vector<std::string>& argv) {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&m_pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
            m_pid = -1;
    }
    ~Program() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            Wait();
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    bool Started() const { return m_pid > 0; }
    int Wait() {
        int status = 0;
        if (m_pid <= 0)
            return -1;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR)
            ;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
};

bool Installed(const char* program) {
    for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
        if (access((std::string(folder) + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

bool WaitForPort(std::uint16_t port) {
    for (int i = 0; i < 500; ++i) {
        const int fd = bench::Connect(port);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        usleep(10'000);
    }
    return false;
}

// A TCP forwarder of socat's in front of one server.
std::unique_ptr<Program> Forwarder(std::uint16_t listenPort, std::uint16_t target) {
    auto p = std::make_unique<Program>(std::vector<std::string>{
        "socat",
        "TCP-LISTEN:" + std::to_string(listenPort) + ",fork,reuseaddr,backlog=128,bind=127.0.0.1",
        "TCP:127.0.0.1:" + std::to_string(target)});
    return p;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    if (v.empty())
        return 0;
    const std::size_t i =
        std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

struct Options {
    std::uint64_t bulkMiB = 256;
    int connections = 2000;
    int messages = 2000;
    int sessions = 20;
    int rounds = 3;
    int idle = 500;
};

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const long value = std::atol(argv[i + 1]);
        if (name == "--bulk-mib")
            o.bulkMiB = static_cast<std::uint64_t>(value);
        else if (name == "--connections")
            o.connections = static_cast<int>(value);
        else if (name == "--messages")
            o.messages = static_cast<int>(value);
        else if (name == "--sessions")
            o.sessions = static_cast<int>(value);
        else if (name == "--rounds")
            o.rounds = static_cast<int>(value);
        else if (name == "--idle")
            o.idle = static_cast<int>(value);
        else
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
    }
    return o;
}

// MiB per second of one bulk transfer ('U' up or 'D' down) through port.
double Bulk(std::uint16_t port, char direction, std::uint64_t bytes) {
    const int fd = bench::Connect(port);
    if (fd < 0)
        return 0;
    const auto start = Clock::now();
    bool ok = bench::SendAll(fd, &direction, 1) && bench::SendAll(fd, &bytes, sizeof bytes);
    if (ok && direction == 'U') {
        std::vector<char> block(1 << 16, 'y');
        for (std::uint64_t left = bytes; ok && left > 0;) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), left));
            ok = bench::SendAll(fd, block.data(), n);
            left -= n;
        }
        char ack = 0;
        ok = ok && bench::ReadExactly(fd, &ack, 1);
    } else if (ok) {
        ok = bench::Drain(fd, bytes);
    }
    const double elapsed = Seconds(Clock::now() - start);
    close(fd);
    return ok ? static_cast<double>(bytes) / (1 << 20) / elapsed : 0;
}

// Seconds from connect to the greeting line, per connection.
std::vector<double> Greetings(std::uint16_t port, int count) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        const int fd = bench::Connect(port);
        if (fd < 0)
            continue;
        const bool ok = bench::ReadLine(fd).rfind("220", 0) == 0;
        const double elapsed = Seconds(Clock::now() - start);
        close(fd);
        if (ok)
            times.push_back(elapsed);
    }
    return times;
}

// Messages per second of one smtp-source run against port.
double Smtp(std::uint16_t port, const Options& o) {
    const auto start = Clock::now();
    Program source({"smtp-source", "-s", std::to_string(o.sessions), "-m",
                    std::to_string(o.messages), "-l", "4096", "-N",
                    "127.0.0.1:" + std::to_string(port)});
    if (!source.Started() || source.Wait() != 0)
        return 0;
    return o.messages / Seconds(Clock::now() - start);
}

struct Path {
    const char* name;
    std::function<std::uint16_t(std::uint16_t upstream)> route; // the port that leads to upstream
};

void Row(const char* what, const std::map<std::string, double>& m, const char* unit) {
    std::printf("%-34s direct %10.2f  relay %10.2f  socat %10.2f %s   relay/direct %.3f  "
                "relay/socat %.3f  socat/direct %.3f\n",
                what, m.at("direct"), m.at("relay"), m.at("socat"), unit,
                m.at("relay") / m.at("direct"), m.at("relay") / m.at("socat"),
                m.at("socat") / m.at("direct"));
}

} // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const Options o = Parse(argc, argv);
    if (!Installed("socat")) {
        std::fprintf(stderr, "socat is not installed (Debian package socat)\n");
        return 2;
    }
    const bool smtpTools = Installed("smtp-source") && Installed("smtp-sink");

    BulkServer bulk;
    GreetingServer greeter;
    std::unique_ptr<Program> sink;
    std::uint16_t sinkPort = 0;
    if (smtpTools) {
        sinkPort = bench::FreePort();
        std::vector<std::string> args = {"smtp-sink"};
        if (geteuid() == 0) {
            args.push_back("-u");
            args.push_back("nobody");
        }
        args.push_back("127.0.0.1:" + std::to_string(sinkPort));
        args.push_back("1000");
        sink = std::make_unique<Program>(args);
        if (!WaitForPort(sinkPort)) {
            std::fprintf(stderr, "smtp-sink did not start\n");
            return 2;
        }
    } else {
        std::fprintf(stderr,
                     "smtp-source/smtp-sink not installed (postfix package): no SMTP figures\n");
    }

    std::map<std::uint16_t, std::uint16_t> socatPort; // upstream -> forwarder
    std::vector<std::unique_ptr<Program>> forwarders;
    for (std::uint16_t upstream : {bulk.Port(), greeter.Port(), sinkPort}) {
        if (upstream == 0)
            continue;
        socatPort[upstream] = bench::FreePort();
        forwarders.push_back(Forwarder(socatPort[upstream], upstream));
        if (!WaitForPort(socatPort[upstream])) {
            std::fprintf(stderr, "socat did not start\n");
            return 2;
        }
    }

    BenchRouter router;
    router.localPort = bench::FreePort();
    router.SetCurrentProvider({"bench", "127.0.0.1", greeter.Port()});
    router.listener = CreateListenerThread(&router);
    if (!router.listener || !WaitForPort(router.localPort)) {
        std::fprintf(stderr, "the relay did not start\n");
        return 2;
    }

    const std::vector<Path> paths = {
        {"direct", [](std::uint16_t upstream) { return upstream; }},
        {"relay",
         [&](std::uint16_t upstream) {
             router.SetCurrentProvider({"bench", "127.0.0.1", upstream});
             return static_cast<std::uint16_t>(router.localPort);
         }},
        {"socat", [&](std::uint16_t upstream) { return socatPort[upstream]; }},
    };

    std::map<std::string, std::vector<double>> up, down, msgs, median, p99;
    const std::uint64_t bytes = o.bulkMiB << 20;
    for (int round = 0; round < o.rounds; ++round) {
        for (const Path& path : paths) {
            up[path.name].push_back(Bulk(path.route(bulk.Port()), 'U', bytes));
            down[path.name].push_back(Bulk(path.route(bulk.Port()), 'D', bytes));
            const std::vector<double> g = Greetings(path.route(greeter.Port()), o.connections);
            median[path.name].push_back(Median(g) * 1e6);
            p99[path.name].push_back(Percentile(g, 0.99) * 1e6);
            if (smtpTools)
                msgs[path.name].push_back(Smtp(path.route(sinkPort), o));
            std::fprintf(stderr, "round %d %s done\n", round + 1, path.name);
        }
    }

    // Resident memory per idle relayed connection: open many, hold them.
    router.SetCurrentProvider({"bench", "127.0.0.1", greeter.Port()});
    while (router.GetTransferCount() > 0)
        usleep(10'000);
    const long before = ResidentKiB();
    std::vector<int> idle;
    for (int i = 0; i < o.idle; ++i) {
        const int fd = bench::Connect(static_cast<std::uint16_t>(router.localPort));
        if (fd >= 0 && bench::ReadLine(fd).rfind("220", 0) == 0)
            idle.push_back(fd);
    }
    const long after = ResidentKiB();
    for (int fd : idle)
        close(fd);

    auto medians = [](std::map<std::string, std::vector<double>>& m) {
        std::map<std::string, double> r;
        for (auto& [k, v] : m)
            r[k] = Median(v);
        return r;
    };
    std::printf("\nCorvex relay benchmark: %d rounds, medians of the rounds\n", o.rounds);
    Row(("bulk client->server " + std::to_string(o.bulkMiB) + " MiB").c_str(), medians(up),
        "MiB/s");
    Row(("bulk server->client " + std::to_string(o.bulkMiB) + " MiB").c_str(), medians(down),
        "MiB/s");
    if (smtpTools)
        Row(("SMTP " + std::to_string(o.messages) + " x 4 KiB, " + std::to_string(o.sessions) +
             " sessions")
                .c_str(),
            medians(msgs), "msg/s");
    const auto m = medians(median);
    const auto p = medians(p99);
    std::printf("%-34s direct %8.1f  relay %8.1f  socat %8.1f us   relay-direct %.1f us  "
                "socat-direct %.1f us\n",
                "connect-to-greeting median", m.at("direct"), m.at("relay"), m.at("socat"),
                m.at("relay") - m.at("direct"), m.at("socat") - m.at("direct"));
    std::printf("%-34s direct %8.1f  relay %8.1f  socat %8.1f us   relay-direct %.1f us  "
                "socat-direct %.1f us\n",
                "connect-to-greeting p99", p.at("direct"), p.at("relay"), p.at("socat"),
                p.at("relay") - p.at("direct"), p.at("socat") - p.at("direct"));
    if (!idle.empty())
        std::printf("%-34s %.1f KiB per connection (%zu idle connections; client side included)\n",
                    "relay resident memory",
                    static_cast<double>(after - before) / static_cast<double>(idle.size()),
                    idle.size());

    router.StopRelay(false);
    while (router.listener->IsRunning() || router.GetTransferCount() > 0)
        usleep(10'000);
    router.listener->StopAndDelete();
    return 0;
}

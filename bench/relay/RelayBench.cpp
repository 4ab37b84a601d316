// The relay benchmark. It does the same work three ways on loopback: directly
// against the servers, through Corvex's relay (the real listener with a minimal
// router) and through socat as a plain TCP forwarder, alternating the three in
// several rounds, and prints medians of the rounds and the ratios. Rows:
//   bulk      bulk throughput, client to server and back;
//   greeting  connect-to-greeting latency (connect, read the 220 line), median and p99;
//   smtp      SMTP messages per second, a new connection per message (smtp-source
//             against smtp-sink, from the postfix package), per message size and
//             number of parallel sessions, with the connection attempts the
//             kernel dropped meanwhile;
//   memory    resident memory per idle relayed connection;
//   leak      threads and descriptors of the process before and after many
//             relayed connections have ended;
//   blackhole while one mail program's provider never answers the connect, how
//             long a second mail program waits for its greeting (root only);
//   tls-smtp  the smtp row with the provider's connection encrypted (SSL/TLS from
//             the first byte), relay against socat taking plain TCP in and making
//             TLS out, certificate verified; the server side is a TLS terminator
//             (socat) in front of smtp-sink, the same one for both;
//   tls-bulk  the bulk row the same way, the terminator in front of the bulk server;
//   ipv6      the smtp row's 4 KiB cell at 20 sessions with the mail program on ::1:
//             the relay (its dual-stack port) against socat listening with
//             TCP6-LISTEN on ::1, both on to smtp-sink on 127.0.0.1; no direct way.
// The TLS rows make a certificate authority and a server certificate for this
// run (openssl command line, a temporary folder); the process trusts the
// authority through SSL_CERT_FILE, socat through its cafile option.
// As root the whole run happens in a network namespace of its own, so that the
// kernel's counters are this run's alone. Progress goes to standard error, one
// Markdown table to standard output at the end. No figure is checked here:
// the goals stand beside the figures for a person to read.
// With --connection-log a fourth way, "relay+log", joins the rotation: the same
// relay with its router handing every connection record to a real connection
// log that writes its file (in a temporary folder of the run). A second table
// then sets the relay's figures without and with the log side by side, with
// the spread of the rounds; the main table's relay column stays the relay
// without the log.
#include "bench/relay/BenchCertificates.h"
#include "bench/relay/BenchNetwork.h"
#include "bench/relay/BenchRouter.h"
#include "bench/relay/BenchServers.h"
#include "bench/relay/LogComparison.h"
#include "bench/relay/Program.h"
#include "bench/relay/Report.h"
#include "bench/relay/SystemCounters.h"
#include "relay/ListenerThread.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using bench::Fixed;
using bench::Median;
using bench::ReportLine;
using bench::TcpCounters;
using bench::YesNo;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

const std::vector<std::string> kAllRows = {"bulk",      "greeting", "smtp",     "memory", "leak",
                                           "blackhole", "tls-smtp", "tls-bulk", "ipv6"};

struct Options {
    std::set<std::string> rows{kAllRows.begin(), kAllRows.end()}; // the rows to run
    int rounds = 3;                           // rounds of the three ways, for the medians
    std::uint64_t bulkMiB = 256;              // bulk transfer size, each way
    int connections = 2000;                   // greeting connections per way and round
    int messages = 1000;                      // most messages in one SMTP run
    int messagesPerSession = 200;             // messages per session, up to messages
    std::vector<int> sessions{1, 10, 20, 50}; // parallel SMTP sessions, one cell each
    std::vector<int> sizesKiB{4, 32};         // SMTP message sizes, one cell each
    int idle = 500;                           // idle connections held for the memory row
    int cycles = 1000;                        // relayed connections of the leak row
    int probes = 5;                           // second mail programs of the black-hole row
    int probeCapMs = 3000;                    // how long one of them is waited for at most
    bool privateNetwork = true;               // run in a network namespace of its own (root)
    bool connectionLog = false;               // also measure the relay with its connection log on
};

void Usage() {
    std::fprintf(stderr,
                 "usage: corvex-relay-bench [options]\n"
                 "  --rows LIST                 of bulk,greeting,smtp,memory,leak,blackhole,\n"
                 "                              tls-smtp,tls-bulk,ipv6 (all)\n"
                 "  --rounds N                  rounds of the three ways, for the medians (3)\n"
                 "  --bulk-mib N                bulk transfer size each way, both bulk rows (256)\n"
                 "  --connections N             greeting connections per way and round (2000)\n"
                 "  --messages N                most messages in one SMTP run (1000)\n"
                 "  --messages-per-session N    SMTP messages per session, up to --messages (200)\n"
                 "  --sessions LIST             parallel SMTP sessions, one cell each, smtp and\n"
                 "                              tls-smtp (1,10,20,50)\n"
                 "  --sizes-kib LIST            SMTP message sizes, one cell each (4,32)\n"
                 "  --idle N                    idle connections held for the memory row (500)\n"
                 "  --cycles N                  relayed connections of the leak row (1000)\n"
                 "  --probes N                  second mail programs of the black-hole row (5)\n"
                 "  --probe-cap-ms N            longest wait for one of their greetings (3000)\n"
                 "  --no-netns                  stay in the machine's network namespace\n"
                 "  --connection-log            also run the relay with a connection log writing\n"
                 "                              its file (way relay+log), and compare\n");
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty())
            items.push_back(item);
    return items;
}

std::vector<int> NumberList(const std::string& text) {
    std::vector<int> numbers;
    for (const std::string& item : SplitList(text))
        if (std::atoi(item.c_str()) > 0)
            numbers.push_back(std::atoi(item.c_str()));
    return numbers;
}

// False on an unknown option or a missing value (the usage is printed then).
bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            Usage();
            std::exit(0);
        }
        if (name == "--no-netns") {
            o.privateNetwork = false;
            continue;
        }
        if (name == "--connection-log") {
            o.connectionLog = true;
            continue;
        }
        if (i + 1 >= argc) {
            Usage();
            return false;
        }
        const std::string value = argv[++i];
        const int number = std::atoi(value.c_str());
        if (name == "--rows") {
            o.rows.clear();
            for (const std::string& row : SplitList(value)) {
                if (std::find(kAllRows.begin(), kAllRows.end(), row) == kAllRows.end()) {
                    std::fprintf(stderr, "unknown row %s\n", row.c_str());
                    return false;
                }
                o.rows.insert(row);
            }
        } else if (name == "--rounds") {
            o.rounds = std::max(1, number);
        } else if (name == "--bulk-mib") {
            o.bulkMiB = static_cast<std::uint64_t>(std::max(1, number));
        } else if (name == "--connections") {
            o.connections = std::max(1, number);
        } else if (name == "--messages") {
            o.messages = std::max(1, number);
        } else if (name == "--messages-per-session") {
            o.messagesPerSession = std::max(1, number);
        } else if (name == "--sessions") {
            o.sessions = NumberList(value);
        } else if (name == "--sizes-kib") {
            o.sizesKiB = NumberList(value);
        } else if (name == "--idle") {
            o.idle = std::max(1, number);
        } else if (name == "--cycles") {
            o.cycles = std::max(1, number);
        } else if (name == "--probes") {
            o.probes = std::max(1, number);
        } else if (name == "--probe-cap-ms") {
            o.probeCapMs = std::max(1, number);
        } else {
            Usage();
            return false;
        }
    }
    return true;
}

// ipv6: on ::1 instead of 127.0.0.1.
bool WaitForPort(std::uint16_t port, bool ipv6 = false) {
    for (int i = 0; i < 500; ++i) {
        const int fd = ipv6 ? bench::Connect6(port) : bench::Connect(port);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        usleep(10'000);
    }
    return false;
}

// Waits, at most timeoutMs, until the relay has no transfer running.
bool WaitIdle(BenchRouter& router, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (router.GetTransferCount() > 0) {
        if (Clock::now() > deadline)
            return false;
        usleep(5'000);
    }
    return true;
}

// Waits until the relay is idle and the thread count has stayed the same for
// a while (the benchmark's own servers end a thread per closed connection).
void WaitSettled(BenchRouter& router) {
    WaitIdle(router, 10'000);
    int last = bench::ThreadCount();
    for (int same = 0, i = 0; same < 4 && i < 200; ++i) {
        usleep(50'000);
        const int now = bench::ThreadCount();
        same = now == last ? same + 1 : 0;
        last = now;
    }
}

// A TCP forwarder of socat's in front of one server.
std::unique_ptr<Program> Forwarder(std::uint16_t listenPort, std::uint16_t target) {
    return std::make_unique<Program>(std::vector<std::string>{
        "socat",
        "TCP-LISTEN:" + std::to_string(listenPort) + ",fork,reuseaddr,backlog=128,bind=127.0.0.1",
        "TCP:127.0.0.1:" + std::to_string(target)});
}

// The same listening on ::1 alone (TCP6-LISTEN), on to the server over IPv4.
std::unique_ptr<Program> Forwarder6(std::uint16_t listenPort, std::uint16_t target) {
    return std::make_unique<Program>(std::vector<std::string>{
        "socat",
        "TCP6-LISTEN:" + std::to_string(listenPort) + ",fork,reuseaddr,backlog=128,bind=[::1]",
        "TCP:127.0.0.1:" + std::to_string(target)});
}

// A TLS terminator of socat's in front of one server: TLS in with the run's
// server certificate (no client certificate asked for), plain TCP on to target.
// Both TLS contenders connect to the same one. Without nodelay on both its
// sockets, the small records of an SMTP dialogue wait for delayed
// acknowledgements (about 45 ms per message on loopback), and that wait, not
// the contenders, would be the figure.
std::unique_ptr<Program> TlsTerminator(std::uint16_t listenPort, std::uint16_t target,
                                       const bench::BenchCertificates& certificates) {
    return std::make_unique<Program>(
        std::vector<std::string>{
            "socat",
            "OPENSSL-LISTEN:" + std::to_string(listenPort) +
                ",fork,reuseaddr,backlog=128,bind=127.0.0.1,nodelay,verify=0,cert=" +
                certificates.Certificate() + ",key=" + certificates.Key(),
            "TCP:127.0.0.1:" + std::to_string(target) + ",nodelay"},
        true); // quiet: a failed handshake shows as the contender's failure
}

// The relay's peer in the TLS rows: socat taking plain TCP in and making TLS
// out to a terminator, the way the relay does: TLS 1.2 or later, the
// certificate verified against the run's authority and for the address
// connected to, and no delay on either socket, as the relay sets on both of
// its own (without it socat's 32 KiB messages wait about 45 ms each for delayed
// acknowledgements, and the comparison would show that wait).
std::unique_ptr<Program> TlsForwarder(std::uint16_t listenPort, std::uint16_t terminator,
                                      const bench::BenchCertificates& certificates) {
    const std::string address = bench::BenchCertificates::Address();
    return std::make_unique<Program>(std::vector<std::string>{
        "socat",
        "TCP-LISTEN:" + std::to_string(listenPort) +
            ",fork,reuseaddr,backlog=128,bind=127.0.0.1,nodelay",
        "OPENSSL:" + address + ":" + std::to_string(terminator) +
            ",nodelay,verify=1,cafile=" + certificates.Authority() + ",commonname=" + address +
            ",openssl-min-proto-version=TLS1.2"});
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    if (v.empty())
        return 0;
    const std::size_t i =
        std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    return v[i];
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

// One smtp-source run: a new connection per message.
struct SmtpRun {
    double rate = 0;      // messages per second; 0 when smtp-source failed
    TcpCounters counters; // what the kernel counted during the run
};

// address: where smtp-source connects ("[::1]" for IPv6).
SmtpRun Smtp(const std::string& address, std::uint16_t port, int sessions, int messages,
             int sizeKiB) {
    SmtpRun run;
    const TcpCounters before = bench::ReadTcpCounters();
    const auto start = Clock::now();
    Program source({"smtp-source", "-s", std::to_string(sessions), "-m", std::to_string(messages),
                    "-l", std::to_string(sizeKiB * 1024), "-N",
                    address + ":" + std::to_string(port)});
    const bool ok = source.Started() && source.Wait() == 0;
    const double elapsed = Seconds(Clock::now() - start);
    run.counters = bench::ReadTcpCounters() - before;
    run.rate = ok ? messages / elapsed : 0;
    return run;
}

struct Path {
    const char* name;
    std::function<std::uint16_t(std::uint16_t upstream)> route; // the port that leads to upstream
    std::string address = "127.0.0.1"; // where the SMTP rows' client connects to that port
};

// The three ways in the order of one round; each round starts one further on,
// so that no way always runs first.
std::vector<const Path*> Order(const std::vector<Path>& paths, int round) {
    std::vector<const Path*> order;
    for (std::size_t i = 0; i < paths.size(); ++i)
        order.push_back(&paths[(i + static_cast<std::size_t>(round)) % paths.size()]);
    return order;
}

using PerPath = std::map<std::string, std::vector<double>>; // way -> one figure per round

std::map<std::string, double> Medians(const PerPath& m) {
    std::map<std::string, double> r;
    for (const auto& [k, v] : m)
        r[k] = Median(v);
    return r;
}

// Adds row to the log comparison when it was measured both through the relay
// and through the relay with the connection log.
void CompareLog(bench::LogComparison& comparison, const std::string& row, const PerPath& perPath,
                bool higherIsBetter) {
    const auto without = perPath.find("relay");
    const auto with = perPath.find("relay+log");
    if (without != perPath.end() && with != perPath.end())
        comparison.Add(row, without->second, with->second, higherIsBetter);
}

// The median of a way, 0 when that way was not measured.
double MedianOf(const std::map<std::string, double>& medians, const char* way) {
    const auto it = medians.find(way);
    return it == medians.end() ? 0 : it->second;
}

// A table line of a row measured the three ways (or only some of them: the TLS
// rows have no direct way), with the ratios of the ways measured.
ReportLine RatioLine(const std::string& row, const PerPath& perPath, int digits) {
    const auto m = Medians(perPath);
    ReportLine l;
    l.row = row;
    if (m.count("direct"))
        l.direct = Fixed(m.at("direct"), digits);
    if (m.count("relay"))
        l.relay = Fixed(m.at("relay"), digits);
    if (m.count("socat"))
        l.socat = Fixed(m.at("socat"), digits);
    if (m.count("relay") && MedianOf(m, "direct") > 0)
        l.relayDirect = Fixed(m.at("relay") / m.at("direct"), 3);
    if (m.count("relay") && MedianOf(m, "socat") > 0)
        l.relaySocat = Fixed(m.at("relay") / m.at("socat"), 3);
    return l;
}

// "a / b / c" of one counter, one figure per way in the order of ways.
std::string PerWay(const std::map<std::string, TcpCounters>& c, long long TcpCounters::*field,
                   const std::vector<std::string>& ways) {
    std::string text;
    for (const std::string& way : ways) {
        const auto it = c.find(way);
        text +=
            (text.empty() ? "" : " / ") + std::to_string(it == c.end() ? 0LL : it->second.*field);
    }
    return text;
}

struct SmtpCell {
    int sizeKiB = 0;
    int sessions = 0;
    int messages = 0;
    PerPath rates;                               // per way, one per round
    std::map<std::string, TcpCounters> counters; // per way, summed over the rounds
    std::map<std::string, int> failures;         // per way, runs where smtp-source failed
};

// The ways of a row in the table's order, of those in perPath.
std::vector<std::string> WaysOf(const PerPath& perPath) {
    std::vector<std::string> ways;
    for (const char* way : {"direct", "relay", "relay+log", "socat"})
        if (perPath.count(way))
            ways.push_back(way);
    return ways;
}

std::string Joined(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

// One table line per cell, and its line of the log comparison. tls: the cell
// of the tls-smtp row, whose goal is against socat alone; note, when not
// empty, ends the line's notes.
void ReportSmtp(bench::Report& report, bench::LogComparison& comparison, const SmtpCell& cell,
                int rounds, bool tls, const std::string& note) {
    ReportLine l = RatioLine(
        std::string(tls ? "TLS SMTP " : "SMTP ") + std::to_string(cell.sizeKiB) + " KiB, " +
            std::to_string(cell.sessions) + (cell.sessions == 1 ? " session, " : " sessions, ") +
            std::to_string(cell.messages) + " msgs (msg/s)",
        cell.rates, 1);
    const bool allRetransmits =
        !cell.counters.empty() && cell.counters.begin()->second.allRetransmits;
    const std::vector<std::string> ways = WaysOf(cell.rates);
    l.notes = "summed over " + std::to_string(rounds) + (rounds == 1 ? " run" : " runs") + ", " +
              Joined(ways, " / ") + ": listen drops " +
              PerWay(cell.counters, &TcpCounters::listenDrops, ways) + ", of them overflows " +
              PerWay(cell.counters, &TcpCounters::listenOverflows, ways) +
              (allRetransmits ? "; segments resent " : "; SYNs resent ") +
              PerWay(cell.counters, &TcpCounters::synRetransmits, ways);
    if (tls)
        l.notes += " (the terminator's listener included)";
    for (const auto& [way, failed] : cell.failures)
        if (failed > 0)
            l.notes += "; " + way + ": smtp-source failed in " + std::to_string(failed) + " runs";
    if (tls) {
        const auto m = Medians(cell.rates);
        l.goal = "≥ 1.0 × socat";
        l.met = YesNo(MedianOf(m, "relay") > 0 && MedianOf(m, "relay") >= MedianOf(m, "socat"));
    } else if (cell.sessions == 20) {
        const auto m = Medians(cell.rates);
        const TcpCounters& relay = cell.counters.at("relay");
        l.goal = "≥ 1.0 × socat, ≥ 0.8 × direct, 0 dropped attempts";
        l.met = YesNo(m.at("relay") >= m.at("socat") && m.at("relay") >= 0.8 * m.at("direct") &&
                      relay.listenDrops == 0 && relay.synRetransmits == 0);
    }
    if (!note.empty())
        l.notes += "; " + note;
    CompareLog(comparison, l.row, cell.rates, true);
    report.Add(l);
}

// The bulk figures of the ways in paths, per round: client to server, then back.
struct BulkFigures {
    PerPath up;   // client → server, MiB/s
    PerPath down; // server → client, MiB/s
};

// label names the row in the progress lines.
BulkFigures MeasureBulk(const std::vector<Path>& paths, std::uint16_t server, const Options& o,
                        const char* label) {
    BulkFigures f;
    const std::uint64_t bytes = o.bulkMiB << 20;
    for (int round = 0; round < o.rounds; ++round) {
        for (const Path* path : Order(paths, round)) {
            f.up[path->name].push_back(Bulk(path->route(server), 'U', bytes));
            f.down[path->name].push_back(Bulk(path->route(server), 'D', bytes));
            std::fprintf(stderr, "%s round %d %s: %.1f MiB/s up, %.1f MiB/s down\n", label,
                         round + 1, path->name, f.up[path->name].back(), f.down[path->name].back());
        }
    }
    return f;
}

// The two bulk lines, and their lines of the log comparison. tls: of the
// tls-bulk row, which has a goal of its own. note, when not empty, ends the
// lines' notes.
void ReportBulk(bench::Report& report, bench::LogComparison& comparison, const BulkFigures& f,
                const Options& o, bool tls, const std::string& note) {
    const std::string size = std::to_string(o.bulkMiB) + " MiB";
    const double share = tls ? 0.5 : 0.75;
    for (auto [what, figures] :
         {std::pair{"client → server", &f.up}, {"server → client", &f.down}}) {
        ReportLine l = RatioLine(
            std::string(tls ? "TLS bulk " : "bulk ") + what + " " + size + " (MiB/s)", *figures, 1);
        const auto m = Medians(*figures);
        l.goal = (tls ? "≥ 0.5" : "≥ 0.75") + std::string(" × socat");
        l.met =
            YesNo(MedianOf(m, "relay") > 0 && MedianOf(m, "relay") >= share * MedianOf(m, "socat"));
        int failed = 0;
        for (const auto& [way, perRound] : *figures)
            failed += static_cast<int>(std::count(perRound.begin(), perRound.end(), 0.0));
        if (failed > 0)
            l.notes = std::to_string(failed) + " transfer(s) failed (counted as 0)";
        if (!note.empty())
            l.notes += (l.notes.empty() ? "" : "; ") + note;
        CompareLog(comparison, l.row, *figures, true);
        report.Add(l);
    }
}

// The SMTP cells of the ways in paths, every cell in every round, the ways
// alternating; label names the row in the progress lines.
std::vector<SmtpCell> MeasureSmtp(const std::vector<Path>& paths, std::uint16_t sink,
                                  const Options& o, const char* label) {
    std::vector<SmtpCell> cells;
    for (int size : o.sizesKiB)
        for (int sessions : o.sessions)
            cells.push_back({size,
                             sessions,
                             std::min(o.messages, o.messagesPerSession * sessions),
                             {},
                             {},
                             {}});
    for (int round = 0; round < o.rounds; ++round) {
        for (SmtpCell& cell : cells) {
            for (const Path* path : Order(paths, round)) {
                const std::uint16_t port = path->route(sink);
                const SmtpRun run =
                    Smtp(path->address, port, cell.sessions, cell.messages, cell.sizeKiB);
                cell.rates[path->name].push_back(run.rate);
                cell.counters[path->name] = cell.counters[path->name] + run.counters;
                if (run.rate == 0)
                    ++cell.failures[path->name];
                std::fprintf(stderr,
                             "%s round %d, %d KiB, %d sessions, %s: %.1f msg/s, "
                             "%lld listen drops, %lld SYNs resent\n",
                             label, round + 1, cell.sizeKiB, cell.sessions, path->name, run.rate,
                             run.counters.listenDrops, run.counters.synRetransmits);
            }
        }
    }
    return cells;
}

// Whether a mail program's connection through the relay, routed with SSL/TLS
// to the terminator in front of the greeting server, gets the greeting within
// a few seconds. Before that works the relay refuses the provider or fails the
// handshake, and the TLS rows then measure socat alone.
bool RelaysOverTls(BenchRouter& router, std::uint16_t terminator) {
    router.SetCurrentProvider(
        {"bench-tls", bench::BenchCertificates::Address(), terminator, kSecuritySslTls});
    WaitIdle(router, 10'000);
    const int fd = bench::Connect(static_cast<std::uint16_t>(router.localPort));
    if (fd < 0)
        return false;
    const std::string line = bench::ReadLineWithin(fd, 5000);
    const bool greeted = line.rfind("220", 0) == 0;
    if (!greeted)
        std::fprintf(stderr, "through the relay over TLS the mail program got %s\n",
                     line.empty() ? "no greeting"
                                  : ("\"" + line.substr(0, line.find('\r')) + "\"").c_str());
    close(fd);
    WaitIdle(router, 10'000);
    return greeted;
}

// The black-hole row: the first mail program's provider never answers, and
// the greeting of several second ones, through another provider, is timed.
ReportLine BlackHoleRow(BenchRouter& router, const GreetingServer& greeter, const Options& o) {
    ReportLine l;
    l.row = "black hole: 2nd program's greeting while the 1st one's provider hangs (ms)";
    l.goal = "2nd program greeted within 50 ms";
    if (geteuid() != 0) {
        l.notes = "skipped: needs root";
        return l;
    }
    bench::BlackHole hole;
    if (!hole.Ready()) {
        l.notes = "skipped: black-hole network not available (" + hole.Problem() + ")";
        return l;
    }
    router.SetCurrentProvider({"bench", "127.0.0.1", greeter.Port()});
    WaitIdle(router, 10'000);
    const auto relayPort = static_cast<std::uint16_t>(router.localPort);

    router.RouteNextTo({"blackhole", bench::BlackHole::Address(), 25});
    const int first = bench::Connect(relayPort);
    for (int i = 0; i < 200 && !router.NextRouteTaken(); ++i)
        usleep(10'000);
    const bool routed = router.NextRouteTaken();
    usleep(100'000); // the relay is now waiting in its connect to the black hole

    std::vector<double> greeted; // ms
    int late = 0;
    for (int i = 0; i < o.probes; ++i) {
        const auto start = Clock::now();
        const int fd = bench::Connect(relayPort);
        const bool ok = fd >= 0 && bench::ReadLineWithin(fd, o.probeCapMs).rfind("220", 0) == 0;
        const double ms = Seconds(Clock::now() - start) * 1e3;
        if (fd >= 0)
            close(fd);
        if (ok)
            greeted.push_back(ms);
        else
            ++late;
        std::fprintf(stderr, "black hole: second program %d %s after %.1f ms\n", i + 1,
                     ok ? "greeted" : "not greeted", ms);
    }
    const int aborted = hole.AbortPending();
    if (first >= 0)
        close(first);
    WaitIdle(router, 10'000);

    // A program not greeted within the cap counts as slower than every greeted one.
    const std::string cap = o.probeCapMs % 1000 == 0
                                ? "> " + std::to_string(o.probeCapMs / 1000) + " s"
                                : "> " + std::to_string(o.probeCapMs) + " ms";
    std::vector<double> all = greeted;
    all.insert(all.end(), static_cast<std::size_t>(late), 1e300);
    const double median = Median(all);
    const double max = *std::max_element(all.begin(), all.end());
    l.relay = "median " + (median > 1e299 ? cap : Fixed(median, 2)) + ", max " +
              (max > 1e299 ? cap : Fixed(max, 2));
    l.notes = std::to_string(greeted.size()) + " of " + std::to_string(o.probes) +
              " greeted within " + std::to_string(o.probeCapMs) + " ms" +
              (routed ? "" : "; the first connection was never routed") + "; " +
              std::to_string(aborted) + " hanging attempt(s) to the black hole ended afterwards";
    l.met = YesNo(late == 0 && max <= 50);
    return l;
}

// The leak row: relayed connections that end, half closed first by the
// client, half by the server (after QUIT); then the process's threads and
// descriptors against their count before.
std::vector<ReportLine> LeakRows(BenchRouter& router, const GreetingServer& greeter,
                                 const Options& o) {
    router.SetCurrentProvider({"bench", "127.0.0.1", greeter.Port()});
    WaitSettled(router);
    const int threadsBefore = bench::ThreadCount();
    const int fdsBefore = bench::DescriptorCount();
    const auto relayPort = static_cast<std::uint16_t>(router.localPort);
    int failed = 0;
    for (int i = 0; i < o.cycles; ++i) {
        const int fd = bench::Connect(relayPort);
        if (fd < 0) {
            ++failed;
            continue;
        }
        bool ok = bench::ReadLineWithin(fd, 2000).rfind("220", 0) == 0;
        if (ok && i % 2 == 1)
            ok = bench::SendAll(fd, "QUIT\r\n", 6) &&
                 bench::ReadLineWithin(fd, 2000).rfind("221", 0) == 0 &&
                 bench::WaitForClose(fd, 2000);
        close(fd);
        if (!ok)
            ++failed;
    }
    WaitSettled(router);
    int threadsAfter = bench::ThreadCount();
    int fdsAfter = bench::DescriptorCount();
    for (int i = 0; i < 100 && (threadsAfter != threadsBefore || fdsAfter != fdsBefore); ++i) {
        usleep(50'000);
        threadsAfter = bench::ThreadCount();
        fdsAfter = bench::DescriptorCount();
    }
    const std::string after = "after " + std::to_string(o.cycles) + " relayed connections ended";
    const std::string how = "half closed by the client, half by the server; " +
                            std::to_string(failed) + " did not complete";
    ReportLine threads;
    threads.row = "threads " + after;
    threads.relay = std::to_string(threadsBefore) + " → " + std::to_string(threadsAfter);
    threads.notes = "before → after (" + how + ")";
    threads.goal = "back to the count before";
    threads.met = YesNo(threadsAfter == threadsBefore);
    ReportLine fds;
    fds.row = "open descriptors " + after;
    fds.relay = std::to_string(fdsBefore) + " → " + std::to_string(fdsAfter);
    fds.notes = "before → after";
    fds.goal = "back to the count before";
    fds.met = YesNo(fdsAfter == fdsBefore);
    return {threads, fds};
}

// The memory row: many idle relayed connections held open at once.
ReportLine MemoryRow(BenchRouter& router, const GreetingServer& greeter, const Options& o) {
    router.SetCurrentProvider({"bench", "127.0.0.1", greeter.Port()});
    WaitSettled(router);
    const long before = bench::ResidentKiB();
    std::vector<int> idle;
    for (int i = 0; i < o.idle; ++i) {
        const int fd = bench::Connect(static_cast<std::uint16_t>(router.localPort));
        if (fd >= 0 && bench::ReadLineWithin(fd, 2000).rfind("220", 0) == 0)
            idle.push_back(fd);
        else if (fd >= 0)
            close(fd);
    }
    const long after = bench::ResidentKiB();
    for (int fd : idle)
        close(fd);
    ReportLine l;
    l.row = "resident memory per idle relayed connection (KiB)";
    l.goal = "≤ 64 KiB";
    if (idle.empty()) {
        l.notes = "no connection was greeted";
        return l;
    }
    const double perConnection =
        static_cast<double>(after - before) / static_cast<double>(idle.size());
    l.relay = Fixed(perConnection, 1);
    l.notes = std::to_string(idle.size()) + " idle connections; the client's side included";
    l.met = YesNo(perConnection <= 64);
    return l;
}

} // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    Options o;
    if (!Parse(argc, argv, o))
        return 2;
    auto want = [&](const char* row) { return o.rows.count(row) > 0; };

    // Before any thread starts: a namespace applies to the whole process only then.
    std::string network = "the machine's network namespace (counters include other traffic)";
    if (o.privateNetwork) {
        std::string problem;
        if (bench::EnterPrivateNetwork(problem))
            network = "a network namespace of its own";
        else
            network += "; no private one: " + problem;
    }

    if (!bench::Installed("socat")) {
        std::fprintf(stderr, "socat is not installed (Debian package socat)\n");
        return 2;
    }
    const bool smtpTools = bench::Installed("smtp-source") && bench::Installed("smtp-sink");
    if ((want("smtp") || want("tls-smtp")) && !smtpTools)
        std::fprintf(stderr,
                     "smtp-source/smtp-sink not installed (postfix package): no SMTP figures\n");

    // Also before any thread: the relay's TLS client reads SSL_CERT_FILE when it
    // makes its context, at the first handshake, and setenv is no call to make
    // while other threads may read the environment.
    std::unique_ptr<bench::BenchCertificates> certificates;
    std::string tlsProblem; // why the TLS rows cannot run; empty when they can
    if ((want("tls-smtp") || want("tls-bulk")) && !bench::Installed("openssl")) {
        tlsProblem = "the openssl program is not installed (Debian package openssl)";
        std::fprintf(stderr, "no TLS rows: %s\n", tlsProblem.c_str());
    } else if (want("tls-smtp") || want("tls-bulk")) {
        certificates = std::make_unique<bench::BenchCertificates>();
        if (certificates->Ready())
            setenv("SSL_CERT_FILE", certificates->Authority().c_str(), 1);
        else
            tlsProblem = "no certificates: " + certificates->Problem();
        if (!tlsProblem.empty()) {
            std::fprintf(stderr, "no TLS rows: %s\n", tlsProblem.c_str());
            certificates.reset();
        }
    }

    BulkServer bulk;
    GreetingServer greeter;
    std::unique_ptr<Program> sink;
    std::uint16_t sinkPort = 0;
    if ((want("smtp") || (want("tls-smtp") && certificates)) && smtpTools) {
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

    // The TLS rows' servers: a terminator in front of each server they use (the
    // greeter's only for the check that the relay speaks TLS at all), and
    // socat's TLS forwarder in front of each terminator.
    std::map<std::uint16_t, std::uint16_t> terminatorPort; // upstream -> its TLS terminator
    std::map<std::uint16_t, std::uint16_t> tlsSocatPort;   // upstream -> socat's TLS forwarder
    if (certificates) {
        std::vector<std::uint16_t> upstreams = {greeter.Port()};
        if (want("tls-bulk"))
            upstreams.push_back(bulk.Port());
        if (want("tls-smtp") && sinkPort != 0)
            upstreams.push_back(sinkPort);
        for (std::uint16_t upstream : upstreams) {
            terminatorPort[upstream] = bench::FreePort();
            forwarders.push_back(TlsTerminator(terminatorPort[upstream], upstream, *certificates));
            tlsSocatPort[upstream] = bench::FreePort();
            forwarders.push_back(
                TlsForwarder(tlsSocatPort[upstream], terminatorPort[upstream], *certificates));
            if (!WaitForPort(terminatorPort[upstream]) || !WaitForPort(tlsSocatPort[upstream])) {
                std::fprintf(stderr, "socat (TLS) did not start\n");
                return 2;
            }
        }
    }

    // Never destroyed: a relay thread that has not quite ended when the process
    // does may still hold the router.
    BenchRouter& router = *new BenchRouter;
    router.localPort = bench::FreePort();
    if (o.connectionLog) {
        std::string problem;
        if (!router.OpenLog(problem)) {
            std::fprintf(stderr, "no connection log: %s\n", problem.c_str());
            return 2;
        }
    }
    router.SetCurrentProvider({"bench", "127.0.0.1", greeter.Port()});
    router.listener = CreateListenerThread(&router);
    if (!router.listener || !WaitForPort(static_cast<std::uint16_t>(router.localPort))) {
        std::fprintf(stderr, "the relay did not start\n");
        return 2;
    }

    // The relay's port once it routes to provider, with the connection log on
    // or off. The switch waits for the connections before it, and switching
    // off lets the log write what it has first, so that neither way carries
    // the other's work.
    auto relayTo = [&router](const CurrentProvider& provider, bool log) {
        router.SetCurrentProvider(provider);
        WaitIdle(router, 10'000);
        router.SetLogging(log);
        if (!log)
            router.FlushLog();
        return static_cast<std::uint16_t>(router.localPort);
    };

    std::vector<Path> paths = {
        {"direct", [](std::uint16_t upstream) { return upstream; }},
        {"relay",
         [&](std::uint16_t upstream) {
             return relayTo({"bench", "127.0.0.1", upstream}, false);
         }},
        {"socat", [&](std::uint16_t upstream) { return socatPort[upstream]; }},
    };
    // Right after the relay without it: the two run one after the other in
    // three rounds of every four (the fourth begins with one and ends with the
    // other), so that the ratio within a round compares them under nearly the
    // same load from the rest of the machine.
    if (o.connectionLog)
        paths.insert(paths.begin() + 2, {"relay+log", [&](std::uint16_t upstream) {
                                             return relayTo({"bench", "127.0.0.1", upstream}, true);
                                         }});

    // The TLS rows' ways: the relay with SSL/TLS to the terminator, and socat's
    // TLS forwarder to the same terminator. The relay is left out when it does
    // not relay over TLS yet.
    std::vector<Path> tlsPaths;
    if (certificates) {
        auto tlsRelay = [&](bool log) {
            return [&, log](std::uint16_t upstream) {
                return relayTo({"bench-tls", bench::BenchCertificates::Address(),
                                terminatorPort[upstream], kSecuritySslTls},
                               log);
            };
        };
        if (RelaysOverTls(router, terminatorPort[greeter.Port()])) {
            tlsPaths.push_back({"relay", tlsRelay(false)});
            if (o.connectionLog)
                tlsPaths.push_back({"relay+log", tlsRelay(true)});
        } else {
            tlsProblem = "the relay did not relay over SSL/TLS (no greeting through it)";
        }
        tlsPaths.push_back(
            {"socat", [&](std::uint16_t upstream) { return tlsSocatPort[upstream]; }});
    }
    // What the TLS rows' notes say when the relay was left out.
    const std::string tlsNote = tlsProblem.empty() ? "" : "relay not measured: " + tlsProblem;
    // A TLS row's line when it could not run at all.
    auto tlsSkipped = [](const std::string& row, const std::string& why) {
        ReportLine l;
        l.row = row;
        l.notes = "skipped: " + why;
        return l;
    };

    bench::Report report;
    bench::LogComparison logComparison; // filled with --connection-log only

    if (want("bulk")) {
        const BulkFigures f = MeasureBulk(paths, bulk.Port(), o, "bulk");
        ReportBulk(report, logComparison, f, o, false, "");
    }

    if (want("greeting")) {
        PerPath median, p99;
        for (int round = 0; round < o.rounds; ++round) {
            for (const Path* path : Order(paths, round)) {
                const std::vector<double> g = Greetings(path->route(greeter.Port()), o.connections);
                median[path->name].push_back(Median(g) * 1e6);
                p99[path->name].push_back(Percentile(g, 0.99) * 1e6);
                std::fprintf(stderr, "greeting round %d %s done\n", round + 1, path->name);
            }
        }
        for (auto [what, figures] : {std::pair{"median", &median}, {"p99", &p99}}) {
            const auto m = Medians(*figures);
            ReportLine l;
            l.row = std::string("connect-to-greeting ") + what + " (µs)";
            l.direct = Fixed(m.at("direct"), 1);
            l.relay = Fixed(m.at("relay"), 1);
            l.socat = Fixed(m.at("socat"), 1);
            l.relayDirect = "relay − direct " + Fixed(m.at("relay") - m.at("direct"), 1) + " µs";
            l.notes = std::to_string(o.connections) +
                      " connections per way and round; socat − direct " +
                      Fixed(m.at("socat") - m.at("direct"), 1) + " µs";
            if (std::string(what) == "median") {
                l.goal = "≤ direct + 300 µs";
                l.met = YesNo(m.at("relay") - m.at("direct") <= 300);
            }
            report.Add(l);
            CompareLog(logComparison, l.row, *figures, false);
        }
    }

    if (want("smtp") && smtpTools)
        for (const SmtpCell& cell : MeasureSmtp(paths, sinkPort, o, "smtp")) {
            ReportSmtp(report, logComparison, cell, o.rounds, false, "");
        }

    if (want("ipv6") && smtpTools) {
        // One cell, the mail program on ::1: the relay's port and socat's
        // TCP6-LISTEN, alternating; both reach smtp-sink over IPv4.
        const std::uint16_t socat6 = bench::FreePort();
        forwarders.push_back(Forwarder6(socat6, sinkPort));
        if (!WaitForPort(socat6, true))
            std::fprintf(stderr, "socat did not start on ::1\n");
        const std::vector<Path> paths6 = {
            {"relay",
             [&](std::uint16_t upstream) {
                 return relayTo({"bench", "127.0.0.1", upstream}, false);
             },
             "[::1]"},
            {"socat", [socat6](std::uint16_t) { return socat6; }, "[::1]"},
        };
        Options one = o;
        one.sizesKiB = {4};
        one.sessions = {20};
        for (const SmtpCell& cell : MeasureSmtp(paths6, sinkPort, one, "ipv6")) {
            ReportLine l = RatioLine("SMTP over IPv6 (::1) 4 KiB, 20 sessions, " +
                                         std::to_string(cell.messages) + " msgs (msg/s)",
                                     cell.rates, 1);
            l.goal = "side by side with socat TCP6-LISTEN";
            l.notes = "relay/socat " + l.relaySocat + "; the IPv4 row: SMTP 4 KiB, 20 sessions";
            for (const auto& [way, failed] : cell.failures)
                if (failed > 0)
                    l.notes +=
                        "; " + way + ": smtp-source failed in " + std::to_string(failed) + " runs";
            report.Add(l);
        }
    }

    if (want("tls-smtp")) {
        if (!smtpTools) {
            report.Add(
                tlsSkipped("TLS SMTP", "smtp-source/smtp-sink not installed (postfix package)"));
        } else if (certificates) {
            for (const SmtpCell& cell : MeasureSmtp(tlsPaths, sinkPort, o, "tls-smtp")) {
                ReportSmtp(report, logComparison, cell, o.rounds, true, tlsNote);
            }
        } else {
            report.Add(tlsSkipped("TLS SMTP", tlsProblem));
        }
    }
    if (want("tls-bulk")) {
        if (certificates) {
            const BulkFigures f = MeasureBulk(tlsPaths, bulk.Port(), o, "tls-bulk");
            ReportBulk(report, logComparison, f, o, true, tlsNote);
        } else {
            report.Add(tlsSkipped("TLS bulk", tlsProblem));
        }
    }

    // The remaining rows measure the relay without the log.
    router.SetLogging(false);
    router.FlushLog();

    if (want("memory"))
        report.Add(MemoryRow(router, greeter, o));
    if (want("leak"))
        for (ReportLine& l : LeakRows(router, greeter, o))
            report.Add(l);
    if (want("blackhole"))
        report.Add(BlackHoleRow(router, greeter, o));

    std::printf("\nCorvex relay benchmark: loopback, in %s; %d round%s alternating direct, "
                "relay and socat, medians of the rounds\n\n",
                network.c_str(), o.rounds, o.rounds == 1 ? "" : "s");
    if (certificates)
        std::printf("TLS rows: relay and socat only, alternating; both make TLS (1.2 or later, "
                    "certificate verified against this run's authority for %s) to the same "
                    "socat TLS terminator in front of the server; no direct way\n\n",
                    bench::BenchCertificates::Address());
    report.Print(stdout);
    if (o.connectionLog) {
        std::size_t found = 0, missing = 0;
        router.ProgramsFound(found, missing);
        std::printf("\nThe relay without and with the connection log (way relay+log: every "
                    "record handed to a real log writing its file, the mail program looked up), "
                    "%d round%s; %llu records logged; of the last %zu kept, %zu with the mail "
                    "program found\n",
                    o.rounds, o.rounds == 1 ? "" : "s",
                    static_cast<unsigned long long>(router.LoggedCount()), found + missing, found);
        if (logComparison.Empty())
            std::printf("\n(no row measured both ways)\n");
        else
            logComparison.Print(stdout);
        router.RemoveLogFiles();
    }

    router.StopRelay(false);
    for (int i = 0; i < 1000 && router.listener->IsRunning(); ++i)
        usleep(10'000);
    if (!WaitIdle(router, 10'000))
        std::fprintf(stderr, "transfers still running at the end: %d\n", router.GetTransferCount());
    router.listener->StopAndDelete();
    return 0;
}

// Reading the kernel's counters (see SystemCounters.h).
#include "bench/relay/SystemCounters.h"

#include "General/ThreadPark.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace bench {
namespace {

// The "Prefix: names" / "Prefix: values" line pairs of /proc/net/netstat and
// /proc/net/snmp, as "Prefix.Name" -> value.
std::map<std::string, long long> ReadPairs(const char* path) {
    std::map<std::string, long long> values;
    std::ifstream in(path);
    // Lines are taken two at a time, names then numbers. A file that cannot be opened ends the
    // loop at once and gives an empty map.
    for (std::string names, numbers; std::getline(in, names) && std::getline(in, numbers);) {
        std::istringstream n(names), v(numbers);
        std::string prefix, prefixAgain, name;
        n >> prefix;
        v >> prefixAgain;
        if (prefix != prefixAgain)
            break;         // not the layout we know; report nothing rather than wrong figures
        prefix.pop_back(); // the colon
        long long value = 0;
        // Names and numbers match by position: "TcpExt: A B" above "TcpExt: 5 7" stores TcpExt.A =
        // 5 and TcpExt.B = 7. The shorter line ends the pairing.
        while (n >> name && v >> value)
            values[prefix + "." + name] = value;
    }
    return values;
}

long StatusField(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    // The colon in the prefix stops a longer field name from matching. atol skips the blanks and
    // stops at the unit, so "VmRSS:   2048 kB" gives 2048.
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0)
            return std::atol(line.c_str() + prefix.size());
    return 0;
}

} // namespace

TcpCounters ReadTcpCounters() {
    const auto ext = ReadPairs("/proc/net/netstat");
    const auto snmp = ReadPairs("/proc/net/snmp");
    auto get = [](const std::map<std::string, long long>& m, const char* key) {
        const auto it = m.find(key);
        // An absent counter reads as 0, the same as one that never rose.
        return it == m.end() ? 0LL : it->second;
    };
    TcpCounters c;
    c.listenOverflows = get(ext, "TcpExt.ListenOverflows");
    c.listenDrops = get(ext, "TcpExt.ListenDrops");
    // Tests for the name, not the value, so a present counter of 0 does not trigger the fallback.
    if (ext.count("TcpExt.TCPSynRetrans")) {
        c.synRetransmits = get(ext, "TcpExt.TCPSynRetrans");
    } else {
        c.synRetransmits = get(snmp, "Tcp.RetransSegs");
        c.allRetransmits = true;
    }
    return c;
}

TcpCounters operator-(const TcpCounters& later, const TcpCounters& earlier) {
    // Starting from the later reading carries its allRetransmits flag into the difference.
    TcpCounters d = later;
    d.listenOverflows -= earlier.listenOverflows;
    d.listenDrops -= earlier.listenDrops;
    d.synRetransmits -= earlier.synRetransmits;
    return d;
}

TcpCounters operator+(const TcpCounters& a, const TcpCounters& b) {
    TcpCounters s = a;
    s.listenOverflows += b.listenOverflows;
    s.listenDrops += b.listenDrops;
    s.synRetransmits += b.synRetransmits;
    // One fallback reading is enough to make the sum include other segments, so the flag sticks.
    s.allRetransmits = a.allRetransmits || b.allRetransmits;
    return s;
}

int ThreadCount() {
    const auto all = [] { return static_cast<int>(StatusField("Threads")); };
    return all() == 0 ? 0 : threadpark::WithoutParked(all);
}

int DescriptorCount() {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return 0;
    int count = 0;
    // Skips "." and ".."; the remaining entries are descriptor numbers.
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(dir);
    // The directory was still open while counting, so five entries mean four descriptors.
    return count - 1; // the listing's own descriptor
}

long ResidentKiB() {
    return StatusField("VmRSS");
}

} // namespace bench

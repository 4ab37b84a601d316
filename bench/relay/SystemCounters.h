// What the kernel counts that the benchmark reports: the TCP counters of the
// network namespace the benchmark runs in (connection attempts a listener
// dropped, SYNs sent again), and this process's threads, open descriptors and
// resident memory. All read from /proc.
#pragma once

namespace bench {

// Totals since the namespace was made; subtract two readings for a run.
struct TcpCounters {
    long long listenOverflows =
        0; // TcpExt ListenOverflows: a full accept queue refused a connection
    long long listenDrops =
        0; // TcpExt ListenDrops: every attempt a listener dropped, overflows included
    long long synRetransmits = 0; // TcpExt TCPSynRetrans (SYN and SYN-ACK sent again), or
                                  // Tcp RetransSegs (all segments sent again) where it is missing
    bool allRetransmits = false;  // synRetransmits is RetransSegs
};

TcpCounters ReadTcpCounters();
TcpCounters operator-(const TcpCounters& later, const TcpCounters& earlier);
TcpCounters operator+(const TcpCounters& a, const TcpCounters& b);

// This process's thread count (Threads in /proc/self/status), 0 when unreadable,
// without the threads that wait in the park for the next work: they are ready
// for it, not left behind by the last.
int ThreadCount();
// This process's open descriptors (entries of /proc/self/fd, not counting the
// one that lists them).
int DescriptorCount();
// This process's resident memory in KiB (VmRSS), 0 when unreadable.
long ResidentKiB();

} // namespace bench

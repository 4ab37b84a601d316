// HostChanges: a count of the changes to what this machine's own names and
// addresses are made of: the name-service files (hosts, nsswitch.conf,
// resolv.conf, host.conf, hostname), the host name, and the network interfaces
// and their addresses. Whoever keeps something computed from these (the own
// addresses and their reverse names) computes it again when the count moves,
// instead of asking the name service for every connection.
//
// The system's notices (file notices, the kernel's interface and address
// notices, the host name's change notice) wait on three descriptors of our own;
// reading the count looks at all three in one system call that never waits, so
// a change is seen by the first reader after it. Where the notices cannot be
// had, the count moves every two seconds instead, so that nothing is kept
// longer than the name service's answers would have been.
#pragma once

#include <chrono>
#include <cstdint>

namespace hostchanges {

// The number of changes seen so far; starts the watcher on first use.
// Thread-safe.
std::uint64_t Generation();

// Waits until Generation() is no longer seen, at most limit; the count then.
// For callers that make a change and must know it has been noticed.
std::uint64_t WaitForChangeAfter(std::uint64_t seen, std::chrono::milliseconds limit);

} // namespace hostchanges

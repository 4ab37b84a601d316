// A listener for the tests, on a free port. Ports are picked while other tests
// run in parallel, so the one picked may be taken by the time the listener binds
// it; then the listener ends with message 119 and another port is tried.
#pragma once

#include "relay/ListenerThread.h"
#include "tests/relay/support/RecordingRouter.h"

#include <functional>

// A listener whose socket state the test can see.
class TestListener : public ListenerThread {
public:
    using ListenerThread::ListenerThread;
    bool Listening() const { return !m_socket.IsClosed(); }
    int Descriptor() const { return static_cast<int>(m_socket.GetHandle()); }
};

// Ends a relay under test: asks the listener (if any) to stop, waits until every
// connection's thread has made its last use of the router and the listener and
// the process is back to baseThreads threads (failures recorded), then deletes
// the listener and clears the pointer.
void EndRelayUnderTest(TestListener*& listener, int baseThreads);

// Starts a listener for router on a free port (set as the router's local port)
// and returns it once it listens, with the router's log emptied of any attempt
// that failed; nullptr when no port could be had. make allocates the listener.
TestListener* StartListener(
    RecordingRouter& router, const std::function<TestListener*(RelayRouter*)>& make =
                                 [](RelayRouter* r) { return new TestListener(r); });

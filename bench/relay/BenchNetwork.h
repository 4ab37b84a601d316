// The networks the relay benchmark makes for itself, as root:
//   - a private network namespace for the whole run, so that the kernel's TCP
//     counters it reports are its own traffic alone and no other program's
//     ports or load get in the way (EnterPrivateNetwork);
//   - a black hole: a second namespace reached through a veth pair, and an
//     address routed into it where every packet is dropped, so that a
//     connection attempt to that address stays unanswered until the connecting
//     side gives up (BlackHole).
// The addresses are from the range set aside for benchmarks (198.18.0.0/15)
// and exist only inside these namespaces: in the private namespace there is
// no route to anywhere else.
#pragma once

#include <string>

namespace bench {

// Moves this process (and every program it starts later) into a new network
// namespace with only the loopback interface, up. Must be called while the
// process has one thread. False, with why in problem, when it is not possible
// (not root, or the kernel refuses); the process then stays where it was.
bool EnterPrivateNetwork(std::string& problem);

class BlackHole {
public:
    // Builds the namespace, the veth pair and the route, then checks that a
    // connection attempt to Address() gets no answer. Needs root and ip(8).
    BlackHole();
    // Removes the namespace, and with it the veth pair and the route.
    ~BlackHole();
    BlackHole(const BlackHole&) = delete;
    BlackHole& operator=(const BlackHole&) = delete;

    bool Ready() const { return m_problem.empty(); }
    const std::string& Problem() const { return m_problem; } // why it is not ready
    static const char* Address() { return "198.18.0.9"; }

    // Ends, from outside, every connection attempt of this process to Address()
    // that is still waiting for an answer: its connect() fails at once.
    // Returns how many there were.
    int AbortPending();

private:
    bool Step(const std::string& what, bool ok); // records the first failed step

    std::string m_namespace; // the name under /run/netns
    std::string m_link;      // our end of the veth pair
    std::string m_problem;   // empty when ready
};

} // namespace bench

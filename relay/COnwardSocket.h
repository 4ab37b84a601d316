// COnwardSocket: the relay's connection onward to a provider's server. It is a
// connecting socket that takes its own port before it connects and keeps that
// port on a process-wide list for as long as the socket is open, so that the
// relay can tell when a connection it accepts is one of its own onward
// connections come back to it: the provider's server then is the relay itself,
// reached by a way that no address comparison sees (an address on a loopback
// interface, a port redirected by the system).
#pragma once

#include "relay/CConnectingSocket.h"

class COnwardSocket : public CConnectingSocket {
public:
    COnwardSocket() = default;
    ~COnwardSocket() override; // leaves the list, then closes

    // Leaves the list, then closes as every socket does.
    void Close() override;

    // Whether port (host byte order) is the local port of an open onward
    // connection of this process.
    static bool IsOnwardPort(WORD port);

protected:
    // Binds the new socket to a port of the system's choosing on every interface
    // and enters that port in the list. False (code recorded) when it cannot.
    bool BeforeConnect(SOCKET handle) override;

private:
    void LeaveList();

    WORD m_nOwnPort = 0; // the local port on the list, host byte order; 0 = none
};

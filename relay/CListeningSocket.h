// CListeningSocket: a socket that listens on a port of every interface, IPv6
// and IPv4 in one socket (IPv4 alone where the machine has no IPv6), and
// accepts one connection per Accept call, handing it to OnAccept on the
// calling thread. Derived classes implement OnAccept (the relay's handler).
//
// A peer whose address has no reverse name is still accepted: its address text
// (HostAddress.h: IPv4 dotted, IPv4-mapped peers too, else IPv6) then stands
// in for its host name. Only a failure of the accept call
// itself (or an address that cannot be converted) fails Accept.
#pragma once

#include "relay/CSimpleSocket.h"

#include <string>

class CListeningSocket : public CSimpleSocket {
public:
    static constexpr int kDefaultBacklog = 10;

    CListeningSocket() = default;
    ~CListeningSocket() override = default;

    // Bind and listen: success at once when listening already; failure without a
    // socket and without an error code when the port is 0; a failure to create,
    // bind or listen records the code (and closes the new socket).
    BOOL Establish() override;
    // name and error are ignored; port: SetPort, then Establish.
    BOOL Open(const char* name, UINT port, CFileException* error = nullptr) override;

    // Takes over hSocket (it must end up closed or owned); hostName is the peer's
    // host name, address its dotted address.
    virtual void OnAccept(SOCKET hSocket, const char* hostName, const char* address) = 0;
    // Waits for one connection (establishing the socket first if needed) and
    // calls OnAccept with it. FALSE when the port is 0, Establish fails, or the
    // accept fails (also when the socket is closed by another thread meanwhile);
    // the code is recorded.
    virtual BOOL Accept();
    // SetPort, then Accept.
    virtual BOOL AcceptOnPort(UINT port);
    // nullptr records 87 and fails; otherwise SetService, then Accept.
    virtual BOOL AcceptOnService(const char* service);

protected:
    // The first half of Accept: waits for one connection (establishing the
    // socket first if needed) and converts the peer's address. Returns the
    // accepted handle with the peer's dotted address and port (host byte order),
    // or INVALID_SOCKET with the code recorded, as Accept fails.
    SOCKET AcceptPeer(std::string& address, WORD& peerPort);

    // The one place where the listening socket is made and bound to port
    // (network byte order) on every interface: a dual-stack socket, or IPv4
    // alone where IPv6 is not there. INVALID_SOCKET with the library's code in
    // error when the port cannot be bound.
    static SOCKET BindListener(WORD port, int& error);

    int m_nBacklog = kDefaultBacklog; // the length of the queue of pending connections
};

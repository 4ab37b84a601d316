// CConnectingSocket: the outgoing connection to a host and port, made by a
// blocking connect with the system's own time-out, or a time limit of the
// caller's (SetConnectLimit).
#pragma once

#include "relay/CSimpleSocket.h"

class CConnectingSocket : public CSimpleSocket {
public:
    CConnectingSocket() = default;
    ~CConnectingSocket() override = default;

    // Connects to m_strAddress and the port, closing an open socket first.
    // Failure without an error code when the address text is empty; a failure to
    // create or connect records the code (and leaves the socket closed).
    BOOL Establish() override;
    // host nullptr records 87 and fails; else SetHost, SetPort, Establish.
    BOOL Open(const char* host, UINT port, CFileException* error = nullptr) override;

    // SetHost, SetPort, Establish; the result of Establish.
    virtual BOOL ConnectTo(const char* host, UINT port);
    // SetHost, SetService, Establish; the result of Establish.
    virtual BOOL ConnectToService(const char* host, const char* service);

    // How long a connect may wait for the server before it fails with 10060;
    // 0 (the default) leaves it to the system.
    void SetConnectLimit(std::uint32_t limitMs) { m_nConnectLimitMs = limitMs; }

protected:
    // Runs on the new socket before it connects; false fails the connect (with
    // the code recorded). Does nothing here.
    virtual bool BeforeConnect(SOCKET) { return true; }

private:
    std::uint32_t m_nConnectLimitMs = 0; // the connect's time limit; 0 = the system's
};

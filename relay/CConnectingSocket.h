// CConnectingSocket: the outgoing connection to a host and port, made by a
// blocking connect with the system's own time-out.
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
};

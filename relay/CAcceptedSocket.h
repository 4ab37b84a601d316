// CAcceptedSocket: one accepted client connection. It adopts the handle that
// the listening socket accepted, with the peer's host name and dotted address,
// and closes the connection when it is destroyed.
#pragma once

#include "relay/CSimpleSocket.h"

class CAcceptedSocket : public CSimpleSocket {
public:
    // Takes over hSocket; nullptr texts give empty texts. The description becomes
    // "<host name> (<address>)".
    CAcceptedSocket(SOCKET hSocket, const char* hostName, const char* address);
    ~CAcceptedSocket() override;

    BOOL Establish() override { return TRUE; } // connected already
    BOOL Open(const char*, UINT, CFileException* = nullptr) override { return TRUE; }
};

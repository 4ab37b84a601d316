// CConnectingSocket: the outgoing connection to a host and port, within the
// system's own time-out or a time limit of the caller's (SetConnectLimit).
//
// A host with addresses of both families is reached the way a dual-stack
// client does it: the addresses are tried in turn, the families alternating
// from the first one's; each attempt gets kNextAttemptMs before the next one
// starts beside it, a failed attempt lets the next start at once, the first
// that connects is the connection and every other attempt is closed. The time
// limit covers all attempts together.
#pragma once

#include "relay/CSimpleSocket.h"

#include <string>
#include <vector>

class CConnectingSocket : public CSimpleSocket {
public:
    // How long an attempt runs alone before the next address is tried beside it.
    static constexpr std::uint32_t kNextAttemptMs = 250;

    CConnectingSocket() = default;
    ~CConnectingSocket() override = default;

    // Connects to the addresses given to ConnectToAny, else to m_strAddress,
    // and the port, closing an open socket first. Failure without an error code
    // when there is no address; a failure to create or connect records the code
    // of the last attempt that failed (10060 when the limit ran out) and leaves
    // the socket closed. Connected, GetAddress is the address actually used.
    BOOL Establish() override;
    // host nullptr records 87 and fails; else SetHost, SetPort, Establish.
    BOOL Open(const char* host, UINT port, CFileException* error = nullptr) override;

    // SetHost, SetPort, Establish over every address of host (both families);
    // the result of Establish.
    virtual BOOL ConnectTo(const char* host, UINT port);
    // SetHost, SetService, Establish; the result of Establish.
    virtual BOOL ConnectToService(const char* host, const char* service);
    // Connects to the first of addresses (address texts of either family, in
    // the order to try) that answers, as described above; the host name is
    // left as it is. The result of Establish.
    BOOL ConnectToAny(const std::vector<std::string>& addresses, UINT port);

    // How long a connect may wait for the server before it fails with 10060;
    // 0 (the default) leaves it to the system.
    void SetConnectLimit(std::uint32_t limitMs) { m_nConnectLimitMs = limitMs; }

protected:
    // Runs on an attempt's new socket just before its connect; false fails that
    // attempt (with the code recorded). Does nothing here.
    virtual bool BeforeConnect(SOCKET) { return true; }
    // Runs once the connect call of an attempt that BeforeConnect let through
    // has returned: started is whether the connection is under way (or made).
    virtual void ConnectStarted(SOCKET, bool /*started*/) {}
    // Runs when an attempt's socket is closed without becoming the connection.
    virtual void AttemptAbandoned(SOCKET) {}

private:
    struct Attempt;
    // Starts the connect to address; false (code recorded) when it failed at once.
    bool StartAttempt(const std::string& address, Attempt& attempt);
    void Abandon(Attempt& attempt);

    std::uint32_t m_nConnectLimitMs = 0;   // the connect's time limit; 0 = the system's
    std::vector<std::string> m_candidates; // the addresses to try; empty: m_strAddress
};

// The accepted client connection (see CAcceptedSocket.h).
#include "relay/CAcceptedSocket.h"

// Hands the handle to the base class, then builds the description from the stored texts, so
// nullptr for both gives " ()".
CAcceptedSocket::CAcceptedSocket(SOCKET hSocket, const char* hostName, const char* address) {
    AdoptHandle(hSocket);
    m_strHostName = hostName ? hostName : "";
    m_strAddress = address ? address : "";
    const std::string description = m_strHostName + " (" + m_strAddress + ")";
    SetFilePath(description.c_str());
}

CAcceptedSocket::~CAcceptedSocket() {
    Close();
}

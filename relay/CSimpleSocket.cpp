// The blocking stream socket (see CSimpleSocket.h).
#include "relay/CSimpleSocket.h"

#include "relay/HostAddress.h"
#include "relay/SocketEntryTable.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace {

std::mutex g_libraryGuard;   // socketObjectCount and the library's start and stop
int g_socketObjectCount = 0; // socket objects alive; changed only under the guard

// An address text is made of periods and decimal digits only (the empty text too).
bool LooksLikeAddress(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != '.' && !std::isdigit(static_cast<unsigned char>(*p))) {
            return false;
        }
    }
    return true;
}

} // namespace

CSimpleSocket::HandleUse::HandleUse(CSimpleSocket& socket) : m_socket(socket) {
    // Count the use before reading the handle; Close clears the handle before it
    // reads the count. So either this use sees the socket closed, or Close sees
    // the use and waits for it.
    m_socket.m_nUses.fetch_add(1);
    m_handle = m_socket.m_hSocket.load();
}

CSimpleSocket::HandleUse::~HandleUse() {
    std::lock_guard guard(m_socket.m_useLock);
    if (m_socket.m_nUses.fetch_sub(1) == 1) {
        m_socket.m_usesEnded.notify_all();
    }
}

CSimpleSocket::CSimpleSocket() {
    std::lock_guard guard(g_libraryGuard);
    if (g_socketObjectCount == 0) {
        StartSocketLibrary();
    }
    ++g_socketObjectCount;
}

CSimpleSocket::~CSimpleSocket() {
    CSimpleSocket::Close();
    std::lock_guard guard(g_libraryGuard);
    if (--g_socketObjectCount == 0) {
        StopSocketLibrary();
    }
}

void CSimpleSocket::RecordLibraryError(Side side) {
    SetError(SocketEntries().WSAGetLastError(), side);
}

void CSimpleSocket::AdoptHandle(SOCKET hSocket) {
    m_hSocket.store(hSocket);
    m_hFile.store(hSocket);
}

void CSimpleSocket::DescribeWithPort() {
    const std::string description = m_strHostName + " (" + m_strAddress +
                                    ") Port: " + std::to_string(static_cast<unsigned>(GetPort()));
    SetFilePath(description.c_str());
}

void CSimpleSocket::Close() {
    Release(true);
}

void CSimpleSocket::CloseWithin(std::uint32_t limitMs) {
    Release(true, limitMs == 0 ? 1 : limitMs); // 0 would mean no limit to Release
}

void CSimpleSocket::Abort() {
    Release(false);
}

void CSimpleSocket::Release(bool drain, std::uint32_t drainLimitMs) {
    std::lock_guard closing(m_closeLock);
    const SOCKET h = m_hSocket.exchange(INVALID_SOCKET);
    if (h == INVALID_SOCKET) {
        return; // closed already (a second Close waited above until the first was done)
    }
    const SocketEntryTable& api = SocketEntries();
    // A thread inside a call on the socket must return at once: shut down both
    // directions, which ends a waiting accept, receive or send. Otherwise only the
    // sending side, so that the peer sees the end of the stream and closes too.
    const bool othersInside = m_nUses.load() != 0;
    api.shutdown(h, othersInside ? ws::SD_BOTH : ws::SD_SEND);
    if (drain) {
        // With a limit, each receive may wait only for what is left of it, so a
        // peer that trickles bytes cannot stretch it.
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(drainLimitMs);
        char scratch[kDrainBufferSize];
        for (;;) {
            if (drainLimitMs != 0) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                const std::uint32_t wait = static_cast<std::uint32_t>(left > 0 ? left : 0);
                if (wait == 0 ||
                    api.setsockopt(h, ws::SOL_SOCKET, ws::SO_RCVTIMEO,
                                   reinterpret_cast<const char*>(&wait), sizeof(wait)) != 0) {
                    break;
                }
            }
            if (api.recv(h, scratch, sizeof(scratch), 0) <= 0) {
                break;
            }
        }
    }
    {
        // The descriptor number may be reused as soon as it is released, so no
        // call may still be on its way to it.
        std::unique_lock guard(m_useLock);
        m_usesEnded.wait(guard, [this] { return m_nUses.load() == 0; });
    }
    api.closesocket(h);
    m_hFile.store(hFileNull);
}

void CSimpleSocket::WriteText(const std::string& text) {
    SendAll(text.data(), static_cast<int>(text.size()));
}

WORD CSimpleSocket::GetPort() const {
    return SocketEntries().ntohs(m_nPort);
}

void CSimpleSocket::SetHost(const char* host) {
    m_strHostName.clear();
    m_strAddress.clear();
    m_aliases.clear();
    if (host == nullptr) {
        return;
    }
    const std::size_t length = std::strlen(host);
    if (length + 1 > static_cast<std::size_t>(kHostBufferSize)) {
        SetError(ERROR_INVALID_PARAMETER); // does not fit the working buffer
        return;
    }
    char work[kHostBufferSize];
    std::memcpy(work, host, length + 1);

    if (std::strchr(work, ':') != nullptr) {
        // An IPv6 address (in brackets or not): its one text, and its reverse name.
        const std::optional<IpAddress> address = ParseAddress(work);
        if (!address) {
            SetError(ws::WSAHOST_NOT_FOUND);
            return;
        }
        m_strAddress = AddressText(*address);
        m_strHostName = m_strAddress;
        if (const std::string name = ToHostName(m_strAddress); !name.empty()) {
            m_strHostName = name;
        } else {
            SetError(ws::WSAHOST_NOT_FOUND);
        }
        return;
    }
    const SocketEntryTable& api = SocketEntries();
    const bool isAddress = LooksLikeAddress(work);
    ws::hostent* record = nullptr;
    if (isAddress) {
        m_strHostName = work;
        m_strAddress = work;
        if (!m_bNameLookUps)
            return;
        const ws::u_long address = api.inet_addr(work);
        record = api.gethostbyaddr(reinterpret_cast<const char*>(&address), 4, ws::AF_INET);
    } else {
        record = api.gethostbyname(work);
    }
    if (record == nullptr) {
        RecordLibraryError();
        return;
    }
    // Copy what the record holds before the next library call.
    const std::string officialName = record->h_name ? record->h_name : "";
    std::vector<std::string> aliases;
    for (char** alias = record->h_aliases; alias != nullptr && *alias != nullptr; ++alias) {
        aliases.emplace_back(*alias);
    }
    if (!isAddress) {
        if (record->h_addr_list == nullptr || record->h_addr_list[0] == nullptr) {
            return;
        }
        ws::in_addr first{};
        std::memcpy(&first.s_addr, record->h_addr_list[0], sizeof(first.s_addr));
        const char* dotted = api.inet_ntoa(first);
        if (dotted == nullptr || *dotted == '\0') {
            return;
        }
        m_strAddress = dotted;
    }
    m_strHostName = officialName;
    m_aliases = std::move(aliases);
}

void CSimpleSocket::Attach(SOCKET hSocket) {
    Close();
    AdoptHandle(hSocket);
}

void CSimpleSocket::SetHostName(const char* hostName) {
    m_strHostName = hostName ? hostName : "";
}

void CSimpleSocket::SetPort(UINT port) {
    const SocketEntryTable& api = SocketEntries();
    m_nPort = api.htons(static_cast<ws::u_short>(port));
    const ws::servent* service = m_bNameLookUps ? api.getservbyport(m_nPort, nullptr) : nullptr;
    if (service != nullptr && service->s_name != nullptr) {
        m_strService = service->s_name;
        return;
    }
    if (m_bNameLookUps)
        RecordLibraryError();
    m_strService = "Port #" + std::to_string(port);
}

void CSimpleSocket::SetService(const char* service) {
    if (service == nullptr) {
        m_strService.clear();
        m_nPort = 0;
        return;
    }
    // The leading decimal number, as the classic text-to-integer conversion reads it.
    errno = 0;
    long number = std::strtol(service, nullptr, 10);
    number = number > INT_MAX ? INT_MAX : number < INT_MIN ? INT_MIN : number;
    if (number != 0) {
        SetPort(static_cast<UINT>(static_cast<int>(number)));
        return;
    }
    std::string lower(service);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const SocketEntryTable& api = SocketEntries();
    const ws::servent* found = api.getservbyname(lower.c_str(), nullptr);
    if (found == nullptr) {
        RecordLibraryError();
        return;
    }
    m_strService = lower;
    m_nPort = static_cast<WORD>(found->s_port);
}

BOOL CSimpleSocket::HasData() {
    HandleUse use(*this);
    if (use.handle() == INVALID_SOCKET) {
        return FALSE;
    }
    const SocketEntryTable& api = SocketEntries();
    ws::fd_set readable{};
    ws::FdZero(readable);
    ws::FdSet(use.handle(), readable);
    const ws::timeval noWait{0, 0};
    if (api.select(0, &readable, nullptr, nullptr, &noWait) == SOCKET_ERROR) {
        RecordLibraryError(Side::Receiving);
        return FALSE;
    }
    return api.WSAFDIsSet(use.handle(), &readable) != 0;
}

BOOL CSimpleSocket::SendFile(CFile*, DWORD, const std::vector<BYTE>*, const std::vector<BYTE>*) {
    SetError(ERROR_CALL_NOT_IMPLEMENTED, Side::Sending);
    return FALSE;
}

void CSimpleSocket::SendAll(const char* buffer, int count) {
    SendBytes(buffer, count, 0);
}

bool CSimpleSocket::SendChunk(const char* buffer, int count, bool moreFollows) {
    return SendBytes(buffer, count, moreFollows ? ws::MSG_MORE_FOLLOWS : 0);
}

bool CSimpleSocket::SendBytes(const char* buffer, int count, int flags) {
    if (buffer == nullptr || count < 0) {
        SetError(ERROR_INVALID_PARAMETER, Side::Sending);
        return false;
    }
    bool release = false;
    {
        HandleUse use(*this);
        if (use.handle() == INVALID_SOCKET) {
            SetError(ERROR_INVALID_HANDLE, Side::Sending);
            return false;
        }
        const SocketEntryTable& api = SocketEntries();
        int sent = 0;
        for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
            // One attempt sends the rest of the buffer; a blocking send may take
            // fewer bytes than asked, and the attempt goes on until all are sent.
            bool failed = false;
            while (sent < count) {
                const int n = api.send(use.handle(), buffer + sent, count - sent, flags);
                if (n == SOCKET_ERROR) {
                    failed = true;
                    break;
                }
                sent += n;
            }
            if (!failed) {
                return true;
            }
            RecordLibraryError(Side::Sending);
            const std::int32_t code = GetSendError();
            if (code == ws::WSAEINPROGRESS || code == ws::WSAENOBUFS) {
                continue;
            }
            release =
                code == ws::WSAENOTCONN || code == ws::WSAENETRESET || code == ws::WSAESHUTDOWN;
            break;
        }
    }
    if (release) {
        Release(false); // the connection is gone: release the handle without draining
    }
    return false;
}

void CSimpleSocket::ShutdownSend() {
    HandleUse use(*this);
    if (use.handle() != INVALID_SOCKET) {
        SocketEntries().shutdown(use.handle(), ws::SD_SEND);
    }
}

bool CSimpleSocket::SetReceiveLimit(std::uint32_t limitMs) {
    HandleUse use(*this);
    if (use.handle() == INVALID_SOCKET) {
        return false;
    }
    if (SocketEntries().setsockopt(use.handle(), ws::SOL_SOCKET, ws::SO_RCVTIMEO,
                                   reinterpret_cast<const char*>(&limitMs), sizeof(limitMs)) != 0) {
        RecordLibraryError(Side::Receiving);
        return false;
    }
    m_nReceiveLimitMs = limitMs;
    return true;
}

bool CSimpleSocket::SetReceiveLimitUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 && SetReceiveLimit(static_cast<std::uint32_t>(
                                   std::min<long long>(left.count(), 0x7fffffff)));
}

bool CSimpleSocket::HasEnded() {
    HandleUse use(*this);
    if (use.handle() == INVALID_SOCKET)
        return true;
    char byte = 0;
    const SocketEntryTable& api = SocketEntries();
    const int got = api.recv(use.handle(), &byte, 1, ws::MSG_PEEK | ws::MSG_NO_WAIT);
    return got == 0 || (got == SOCKET_ERROR && api.WSAGetLastError() != ws::WSAEWOULDBLOCK);
}

void CSimpleSocket::SendWithoutDelay() {
    HandleUse use(*this);
    if (use.handle() == INVALID_SOCKET) {
        return;
    }
    const int on = 1;
    if (SocketEntries().setsockopt(use.handle(), ws::IPPROTO_TCP, ws::TCP_NODELAY,
                                   reinterpret_cast<const char*>(&on), sizeof(on)) != 0) {
        RecordLibraryError(Side::Sending);
    }
}

int CSimpleSocket::ReceiveChunk(char* buffer, int capacity, bool wait) {
    if (buffer == nullptr || capacity <= 0) {
        SetError(ERROR_INVALID_PARAMETER, Side::Receiving);
        return -1;
    }
    HandleUse use(*this);
    if (use.handle() == INVALID_SOCKET) {
        return -1;
    }
    const SocketEntryTable& api = SocketEntries();
    const int received = api.recv(use.handle(), buffer, capacity, wait ? 0 : ws::MSG_NO_WAIT);
    if (received == SOCKET_ERROR) {
        if (!wait && api.WSAGetLastError() == ws::WSAEWOULDBLOCK) {
            return kNothingWaiting;
        }
        RecordLibraryError(Side::Receiving);
        return -1;
    }
    return received;
}

void CSimpleSocket::ReadLine(std::string& line) {
    line.clear();
    if (IsClosed()) {
        return;
    }
    for (;;) {
        char c = 0;
        if (Receive(&c, 1) == 0) {
            return; // end of the stream (the socket is closed) or a failure (recorded)
        }
        if (c == '\0') {
            return;
        }
        line.push_back(c);
        if (c == m_chLineEnd) {
            return;
        }
    }
}

int CSimpleSocket::Receive(char* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) {
        SetError(ERROR_INVALID_PARAMETER, Side::Receiving);
        return 0;
    }
    if (IsClosed()) {
        return 0;
    }
    std::memset(buffer, 0, static_cast<std::size_t>(capacity));
    int received = 0;
    {
        HandleUse use(*this);
        if (use.handle() == INVALID_SOCKET) {
            return 0;
        }
        received = SocketEntries().recv(use.handle(), buffer, capacity, 0);
        if (received == SOCKET_ERROR) {
            RecordLibraryError(Side::Receiving);
            return 0;
        }
    }
    if (received == 0) {
        Close(); // the peer closed its side
    }
    return received;
}

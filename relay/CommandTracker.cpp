// Reading the commands and replies of a connection the relay set up (see
// CommandTracker.h).
#include "relay/CommandTracker.h"

#include "relay/SmtpLines.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

constexpr std::size_t kLineKept = 64; // bytes of a command line's start kept: verb and size
constexpr const char kStartTls[] = "STARTTLS";
constexpr std::size_t kStartTlsLength = sizeof kStartTls - 1;
// The end of a message: the state a body starts in is kLineStart (after its
// DATA line's CR LF), and it has ended in kEnded.
constexpr const char kBodyEnd[] = "\r\n.\r\n";
constexpr int kLineStart = 2;
constexpr int kEnded = 5;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Whether the start of a line (length bytes so far, all in text) may still
// become a STARTTLS line: the verb's letters, then blanks, then a CR last.
bool MayBecomeStartTls(const std::string& text, std::size_t length) {
    if (length > CommandTracker::kHoldLimit || length != text.size())
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (i < kStartTlsLength) {
            if (std::toupper(static_cast<unsigned char>(c)) != kStartTls[i])
                return false;
        } else if (!IsBlank(c) && !(c == '\r' && i + 1 == length)) {
            return false;
        }
    }
    return true;
}

// Whether a whole line (length bytes, its LF last) is STARTTLS: what came
// before its LF may become one, so it was all held back.
bool IsStartTlsLine(const std::string& line, std::size_t length) {
    return length > kStartTlsLength && length <= line.size() &&
           MayBecomeStartTls(line.substr(0, length - 1), length - 1);
}

bool HasCode(const std::string& line) {
    return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) &&
           std::isdigit(static_cast<unsigned char>(line[2]));
}

// The size of a BDAT command's chunk; false when its argument does not start
// with one (or it is too large to count).
bool ChunkSize(const std::string& argument, std::uint64_t& size) {
    const std::size_t digits = argument.find_first_not_of("0123456789");
    const std::size_t end = digits == std::string::npos ? argument.size() : digits;
    if (end == 0 || end > 18 || (end < argument.size() && argument[end] != ' '))
        return false;
    size = std::stoull(argument.substr(0, end));
    return true;
}

void ToServer(std::vector<CommandTracker::Piece>& pieces, const char* data, std::size_t size) {
    if (size == 0)
        return;
    if (pieces.empty() || pieces.back().toClient)
        pieces.push_back({false, {}});
    pieces.back().bytes.append(data, size);
}

// Moves what was held back to the server's pieces.
void SendHeld(std::vector<CommandTracker::Piece>& pieces, std::string& held) {
    ToServer(pieces, held.data(), held.size());
    held.clear();
}

} // namespace

CommandTracker::CommandTracker(bool signsIn, int owed)
    : m_signsIn(signsIn), m_notAvailable(LoadResourceString(IDS_REPLY_TLS_NOT_AVAILABLE) + "\r\n"),
      m_forwarded(static_cast<std::uint64_t>(std::max(owed, 0))),
      m_waiting(static_cast<std::size_t>(std::max(owed, 0)), Reply::Plain) {}

bool CommandTracker::StandsAside() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_clientAside;
}

void CommandTracker::FromClient(const char* data, std::size_t size, std::vector<Piece>& pieces) {
    std::lock_guard<std::mutex> hold(m_lock);
    std::size_t at = 0;
    while (at < size) {
        if (m_aside || m_clientAside) {
            SendHeld(pieces, m_held);
            ToServer(pieces, data + at, size - at);
            return;
        }
        switch (m_client) {
        case Client::Commands:
            at = CommandBytes(data, size, at, pieces);
            break;
        case Client::AwaitingDataReply:
            // The mail program sends nothing behind DATA before its reply: bytes
            // that come first are not known to be a body or commands.
            if (m_dataReply < 0) {
                ClientStandsAside();
            } else {
                m_client = m_dataReply == 354 ? Client::Body : Client::Commands;
                m_bodyMatch = kLineStart;
            }
            break;
        case Client::Body:
            at = BodyBytes(data, size, at, pieces);
            break;
        case Client::Chunk: {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(m_chunkLeft, size - at));
            ToServer(pieces, data + at, n);
            at += n;
            m_chunkLeft -= n;
            if (m_chunkLeft == 0)
                m_client = Client::Commands;
            break;
        }
        }
    }
}

std::size_t CommandTracker::CommandBytes(const char* data, std::size_t size, std::size_t at,
                                         std::vector<Piece>& pieces) {
    const void* lf = std::memchr(data + at, '\n', size - at);
    const std::size_t end =
        lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1 : size;
    const std::size_t n = end - at;
    if (m_lineLength + n > kLineLimit) {
        ClientStandsAside(); // the caller sends the held bytes and the rest
        return at;
    }
    if (m_line.size() < kLineKept)
        m_line.append(data + at, std::min(n, kLineKept - m_line.size()));
    m_lineLength += n;
    if (lf) {
        if (IsStartTlsLine(m_line, m_lineLength)) {
            m_held.clear(); // it never reaches the server
            AnswerStartTls(pieces);
        } else {
            SendHeld(pieces, m_held);
            ToServer(pieces, data + at, n);
            Forwarded(m_line);
        }
        m_line.clear();
        m_lineLength = 0;
    } else if (MayBecomeStartTls(m_line, m_lineLength)) {
        m_held.append(data + at, n);
    } else {
        SendHeld(pieces, m_held);
        ToServer(pieces, data + at, n);
    }
    return end;
}

std::size_t CommandTracker::BodyBytes(const char* data, std::size_t size, std::size_t at,
                                      std::vector<Piece>& pieces) {
    std::size_t i = at;
    while (i < size && m_bodyMatch != kEnded) {
        if (m_bodyMatch == 0) {
            // Only a CR can start the end: the bytes up to the next one pass at once.
            const void* cr = std::memchr(data + i, '\r', size - i);
            if (!cr) {
                i = size;
                break;
            }
            i = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
        }
        const char c = data[i++];
        if (c == kBodyEnd[m_bodyMatch])
            ++m_bodyMatch;
        else
            m_bodyMatch = c == '\r' ? 1 : 0;
    }
    ToServer(pieces, data + at, i - at);
    if (m_bodyMatch == kEnded) {
        // The "." line is a command of its own: the message's reply answers it.
        ++m_forwarded;
        m_waiting.push_back(Reply::Plain);
        m_client = Client::Commands;
    }
    return i;
}

void CommandTracker::Forwarded(const std::string& line) {
    const std::string verb = CommandVerb(line);
    Reply kind = Reply::Plain;
    if (verb == "EHLO") {
        kind = Reply::Ehlo;
    } else if (verb == "DATA") {
        kind = Reply::Data;
        m_dataReply = -1;
        m_client = Client::AwaitingDataReply;
    }
    ++m_forwarded;
    m_waiting.push_back(kind);
    if (verb == "BDAT") {
        if (!ChunkSize(CommandArgument(line), m_chunkLeft))
            ClientStandsAside();
        else if (m_chunkLeft > 0)
            m_client = Client::Chunk;
    }
}

void CommandTracker::AnswerStartTls(std::vector<Piece>& pieces) {
    if (m_replied == m_forwarded)
        pieces.push_back({true, m_notAvailable}); // nothing waits: the mail program gets it now
    else
        m_due.push_back(m_forwarded);
}

void CommandTracker::ClientStandsAside() {
    m_clientAside = true;
    // The server side stands aside once the commands counted have had their replies.
    if (m_replied == m_forwarded)
        m_aside = true;
}

std::string CommandTracker::ClientEnded() {
    std::lock_guard<std::mutex> hold(m_lock);
    std::string held;
    held.swap(m_held);
    return held;
}

std::string CommandTracker::FromServer(const char* data, std::size_t size) {
    std::lock_guard<std::mutex> hold(m_lock);
    std::string out;
    std::size_t at = 0;
    while (at < size) {
        if (m_aside) {
            out.append(data + at, size - at);
            break;
        }
        if (!m_inReply) {
            m_inReply = true;
            m_replyCounted = !m_waiting.empty();
            m_replyKind = m_replyCounted ? m_waiting.front() : Reply::Plain;
            m_replyCode = -1;
            m_gathering = m_replyKind == Reply::Ehlo;
        }
        const void* lf = std::memchr(data + at, '\n', size - at);
        const std::size_t end =
            lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1 : size;
        const std::size_t n = end - at;
        if (m_replyLineLength + n > kLineLimit) {
            ServerStandsAside(out);
            continue;
        }
        if (m_replyLine.size() < 4)
            m_replyLine.append(data + at, std::min<std::size_t>(n, 4 - m_replyLine.size()));
        m_replyLineLength += n;
        if (m_gathering) {
            m_gathered.append(data + at, n);
            if (m_gathered.size() > kEhloReplyLimit) {
                // Too long to edit: it passes as it is.
                out += m_gathered;
                m_gathered.clear();
                m_gathering = false;
            }
        } else {
            out.append(data + at, n);
        }
        at = end;
        if (!lf)
            continue;
        if (!HasCode(m_replyLine)) {
            ServerStandsAside(out);
            continue;
        }
        if (m_replyCode < 0)
            m_replyCode = ReplyCode(m_replyLine);
        const bool last = m_replyLine.size() < 4 || m_replyLine[3] != '-';
        m_replyLine.clear();
        m_replyLineLength = 0;
        if (last)
            ReplyEnded(out);
    }
    return out;
}

void CommandTracker::ReplyEnded(std::string& out) {
    m_inReply = false;
    if (m_gathering) {
        if (m_replyCode == 250)
            out +=
                m_signsIn ? WithSignInOffered(m_gathered) : WithoutExtension(m_gathered, kStartTls);
        else
            out += m_gathered;
        m_gathered.clear();
        m_gathering = false;
    }
    if (!m_replyCounted)
        return; // nothing waited for it
    m_waiting.pop_front();
    ++m_replied;
    if (m_replyKind == Reply::Data)
        m_dataReply = m_replyCode;
    while (!m_due.empty() && m_due.front() <= m_replied) {
        out += m_notAvailable;
        m_due.pop_front();
    }
    if (m_clientAside && m_replied == m_forwarded)
        m_aside = true;
}

void CommandTracker::ServerStandsAside(std::string& out) {
    m_aside = true;
    m_clientAside = true;
    out += m_gathered;
    m_gathered.clear();
    m_gathering = false;
    // The mail program waits for an answer to each STARTTLS it sent.
    for (std::size_t i = 0; i < m_due.size(); ++i)
        out += m_notAvailable;
    m_due.clear();
}

std::string CommandTracker::ServerEnded() {
    std::lock_guard<std::mutex> hold(m_lock);
    std::string gathered;
    gathered.swap(m_gathered);
    m_gathering = false;
    return gathered;
}

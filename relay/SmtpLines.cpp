// Lines, replies and commands of an SMTP conversation (see SmtpLines.h).
#include "relay/SmtpLines.h"

#include "relay/CSimpleSocket.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

// Cuts a socket's byte stream into SMTP lines and replies, and finds codes, verbs and extension
// keywords in them. LineReader appends received chunks to one buffer and takes whole lines off its
// front; ReadReply joins such lines into the text that the reply functions later split again.
// Bytes received past the last line live only in the reader, so they are lost unless TakeRest
// fetches them before it goes.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string WithoutTerminator(const std::string& line) {
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r'))
        --end;
    return line.substr(0, end);
}

bool HasCode(const std::string& line) {
    return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) &&
           std::isdigit(static_cast<unsigned char>(line[2]));
}

// The reply's lines, each with its terminator.
std::vector<std::string> Lines(const std::string& reply) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < reply.size()) {
        std::size_t end = reply.find('\n', start);
        // A last piece without LF is kept as it is, so joining the lines gives back the exact
        // reply.
        end = end == std::string::npos ? reply.size() : end + 1;
        lines.push_back(reply.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Whether a reply line after the first names the keyword: "250-KEYWORD" or
// "250 KEYWORD", alone or followed by parameters.
bool NamesExtension(const std::string& line, const std::string& keyword) {
    const std::string text = Upper(WithoutTerminator(line));
    // Offset 4 skips the code and its separator. For STARTTLS (8 letters), "250-STARTTLS" has the
    // required 12 characters and matches, while "250-STARTTLSX" fails on the character at index
    // 12. The size test comes first because compare throws when 4 lies beyond the end.
    if (text.size() < 4 + keyword.size() || text.compare(4, keyword.size(), Upper(keyword)) != 0)
        return false;
    return text.size() == 4 + keyword.size() || text[4 + keyword.size()] == ' ';
}

} // namespace

LineReader::Result LineReader::ReadLine(std::string& line) {
    line.clear();
    for (;;) {
        const std::size_t end = m_buffer.find('\n');
        if (end != std::string::npos && end < kLineLimit) {
            line = m_buffer.substr(0, end + 1);
            m_buffer.erase(0, end + 1);
            return Result::Line;
        }
        if (m_buffer.size() >= kLineLimit)
            return Result::TooLong;
        if (!ReceiveMore())
            return Result::Ended;
    }
}

bool LineReader::ReceiveMore() {
    if (m_deadline && !m_socket.SetReceiveLimitUntil(*m_deadline))
        return false;
    char chunk[1024];
    const int received = m_socket.ReceiveChunk(chunk, sizeof chunk);
    if (received <= 0)
        return false;
    m_buffer.append(chunk, static_cast<std::size_t>(received));
    m_received += static_cast<std::uint64_t>(received);
    return true;
}

bool LineReader::ReadReply(std::string& reply) {
    reply.clear();
    for (int n = 0; n < kReplyLineLimit; ++n) {
        std::string line;
        if (ReadLine(line) != Result::Line || !HasCode(line))
            return false;
        reply += line;
        // A bare code such as "250" with CR LF also ends the reply, as its fourth character is not
        // "-". The codes of the lines are not compared with each other.
        if (line.size() < 4 || line[3] != '-')
            return true;
    }
    return false;
}

std::string LineReader::TakeRest() {
    std::string rest;
    rest.swap(m_buffer);
    return rest;
}

int ReplyCode(const std::string& reply) {
    // HasCode guarantees three digits, so stoi cannot throw here.
    return HasCode(reply) ? std::stoi(reply.substr(0, 3)) : -1;
}

bool OffersExtension(const std::string& reply, const std::string& keyword) {
    const std::vector<std::string> lines = Lines(reply);
    // The first line is skipped because it carries no extension; an empty reply must not move the
    // iterator past the end.
    return std::any_of(lines.begin() + (lines.empty() ? 0 : 1), lines.end(),
                       [&](const std::string& line) { return NamesExtension(line, keyword); });
}

std::string WithoutExtension(const std::string& reply, const std::string& keyword) {
    const std::vector<std::string> lines = Lines(reply);
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == 0 || !NamesExtension(lines[i], keyword))
            kept.push_back(lines[i]);
    }
    // If "250 STARTTLS" was last and is dropped, a preceding "250-SIZE" becomes "250 SIZE";
    // otherwise the reader of the reply would wait for another line.
    if (!kept.empty() && kept.back().size() >= 4 && kept.back()[3] == '-')
        kept.back()[3] = ' ';
    std::string text;
    for (const std::string& line : kept)
        text += line;
    return text;
}

bool OffersMechanism(const std::string& reply, const std::string& mechanism) {
    const std::vector<std::string> lines = Lines(reply);
    const std::string wanted = Upper(mechanism);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string text = Upper(WithoutTerminator(lines[i]));
        if (text.size() < 9 || text.compare(4, 4, "AUTH") != 0 ||
            (text[8] != ' ' && text[8] != '='))
            continue;
        std::size_t at = 9;
        while (at < text.size()) {
            const std::size_t end = std::min(text.find(' ', at), text.size());
            if (text.compare(at, end - at, wanted) == 0 && end - at == wanted.size())
                return true;
            at = end + 1;
        }
    }
    return false;
}

std::string WithSignInOffered(const std::string& reply) {
    const std::vector<std::string> lines = Lines(reply);
    if (lines.empty())
        return reply;
    const std::string code = lines[0].substr(0, std::min<std::size_t>(3, lines[0].size()));
    std::vector<std::string> kept{WithoutTerminator(lines[0])};
    std::size_t authAt = 0; // where the AUTH line goes; 0 = last
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string text = Upper(WithoutTerminator(lines[i]));
        const bool auth = NamesExtension(lines[i], "AUTH") ||
                          (text.size() >= 9 && text.compare(4, 5, "AUTH=") == 0);
        if (auth && authAt == 0)
            authAt = kept.size();
        if (!auth && !NamesExtension(lines[i], "STARTTLS"))
            kept.push_back(WithoutTerminator(lines[i]));
    }
    const std::string offer = code + " AUTH PLAIN LOGIN";
    kept.insert(authAt == 0 ? kept.end() : kept.begin() + static_cast<long>(authAt), offer);
    std::string text;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        std::string& line = kept[i];
        if (line.size() < 4)
            line.resize(4, ' ');
        line[3] = i + 1 < kept.size() ? '-' : ' ';
        text += line + "\r\n";
    }
    return text;
}

std::string ReplyLine(const std::string& reply) {
    return reply.substr(0, reply.find_first_of("\r\n"));
}

std::string FirstLineOnly(const std::string& reply) {
    const std::vector<std::string> lines = Lines(reply);
    if (lines.empty())
        return reply;
    std::string line = WithoutTerminator(lines[0]);
    if (line.size() >= 4)
        line[3] = ' ';
    return line + "\r\n";
}

bool IsHttpRequestLine(const std::string& line) {
    static const char* const kMethods[] = {"GET ",     "POST ",    "PUT ",    "HEAD ",
                                           "OPTIONS ", "CONNECT ", "DELETE ", "PATCH "};
    for (const char* method : kMethods)
        if (line.compare(0, std::char_traits<char>::length(method), method) == 0)
            return true;
    return line.find(" HTTP/1.") != std::string::npos;
}

bool HasBareControl(const std::string& line) {
    // Only the one line end (LF, or CR LF) is taken off: a CR before it is bare.
    std::string text = line;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

std::string CommandVerb(const std::string& line) {
    const std::string text = WithoutTerminator(line);
    // Without a space, find gives npos and substr takes the whole line, so "quit" yields "QUIT".
    return Upper(text.substr(0, text.find(' ')));
}

std::string CommandArgument(const std::string& line) {
    const std::string text = WithoutTerminator(line);
    const std::size_t space = text.find(' ');
    // For "EHLO " the start equals the length, which substr allows, and the argument is empty,
    // just as when there is no space.
    return space == std::string::npos ? std::string() : text.substr(space + 1);
}

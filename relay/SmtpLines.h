// SmtpLines: the little of an SMTP conversation that the relay reads itself,
// to secure an onward connection before it relays bytes unchanged: the lines
// of a socket, the replies of a server, the verb of a mail program's command
// and the extensions an EHLO reply names. Nothing here is ever logged.
#pragma once

#include <string>

class CSimpleSocket;

// The lines of one socket, received in chunks; bytes received beyond the line
// asked for stay buffered, for the next line or for TakeRest.
class LineReader {
public:
    static constexpr std::size_t kLineLimit = 4096; // bytes of one line, its terminator included
    static constexpr int kReplyLineLimit = 200;     // lines of one reply

    enum class Result {
        Line,    // a whole line, with its LF (and CR)
        TooLong, // no LF within kLineLimit bytes; they stay buffered
        Ended,   // the end of the stream or a failure before a whole line
    };

    explicit LineReader(CSimpleSocket& socket) : m_socket(socket) {}

    Result ReadLine(std::string& line);
    // A whole reply: its lines up to one whose code is not followed by "-".
    // False at the end of the stream, on a failure, for a line that does not
    // start with three digits, or for more than kReplyLineLimit lines.
    bool ReadReply(std::string& reply);
    // Whether bytes beyond what was read have been received.
    bool HasRest() const { return !m_buffer.empty(); }
    // Those bytes, handed over; the reader keeps none.
    std::string TakeRest();

private:
    CSimpleSocket& m_socket;
    std::string m_buffer; // received, not yet read
};

// The reply's code (its first three digits); -1 when it has none.
int ReplyCode(const std::string& reply);

// Whether a multi-line EHLO reply names the extension keyword (letter case
// ignored) on one of the lines after the first.
bool OffersExtension(const std::string& reply, const std::string& keyword);

// The reply without the lines that name keyword (never the first line); when
// the last line goes, the new last line is marked as the last.
std::string WithoutExtension(const std::string& reply, const std::string& keyword);

// The command's verb, upper-cased ("EHLO"), and its argument: the rest of the
// line after one space, without the line's terminator.
std::string CommandVerb(const std::string& line);
std::string CommandArgument(const std::string& line);

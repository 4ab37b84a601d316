// SmtpLines: the little of an SMTP conversation that the relay reads itself,
// to secure an onward connection before it relays bytes unchanged: the lines
// of a socket, the replies of a server, the verb of a mail program's command
// and the extensions an EHLO reply names. Nothing here is ever logged.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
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
    // Receives one more chunk into the buffer; false at the end of the stream,
    // on a failure or past the deadline. Peek shows what is buffered.
    bool ReceiveMore();
    const std::string& Peek() const { return m_buffer; }
    // Those bytes, handed over; the reader keeps none.
    std::string TakeRest();

    // From now on every receive waits at most until deadline (the socket's
    // receive limit is set before each); past it, a read ends as at the end of
    // the stream.
    void SetDeadline(std::chrono::steady_clock::time_point deadline) { m_deadline = deadline; }
    // Bytes received from the socket so far, those still buffered included.
    std::uint64_t Received() const { return m_received; }

private:
    CSimpleSocket& m_socket;
    std::string m_buffer;                                            // received, not yet read
    std::optional<std::chrono::steady_clock::time_point> m_deadline; // for every receive
    std::uint64_t m_received = 0;                                    // bytes received in all
};

// The reply's code (its first three digits); -1 when it has none.
int ReplyCode(const std::string& reply);

// Whether a multi-line EHLO reply names the extension keyword (letter case
// ignored) on one of the lines after the first.
bool OffersExtension(const std::string& reply, const std::string& keyword);

// The reply without the lines that name keyword (never the first line); when
// the last line goes, the new last line is marked as the last.
std::string WithoutExtension(const std::string& reply, const std::string& keyword);

// Whether a multi-line EHLO reply offers the AUTH mechanism (letter case
// ignored) on an AUTH line after the first ("250-AUTH PLAIN LOGIN", or the older
// "250-AUTH=LOGIN").
bool OffersMechanism(const std::string& reply, const std::string& mechanism);

// The reply without the lines that name STARTTLS or AUTH (either form,
// "AUTH PLAIN" and the older "AUTH=PLAIN"), with one line "AUTH PLAIN LOGIN" in
// their place: what a mail program is offered when the relay signs in for it.
// The line goes where the first AUTH line stood, else last; every line but the
// last is marked as continued, the last as the last. A reply of one line gets
// the AUTH line as its second.
std::string WithSignInOffered(const std::string& reply);

// The reply's first line without its line end: what a text quotes of it.
std::string ReplyLine(const std::string& reply);

// The reply's first line alone, marked as the last: the answer to HELO when the
// server was greeted with EHLO.
std::string FirstLineOnly(const std::string& reply);

// Whether a mail program's first line is an HTTP request: a method (GET, POST,
// PUT, HEAD, OPTIONS, CONNECT, DELETE, PATCH, in capitals) and a space, or any
// line that holds " HTTP/1.". A web page can make a browser send such a line
// to any port; it is never passed on.
bool IsHttpRequestLine(const std::string& line);

// Whether the command's text, before its line end, holds a CR, an LF or a NUL:
// such a line means one thing to the relay and another to a server.
bool HasBareControl(const std::string& line);

// The command's verb, upper-cased ("EHLO"), and its argument: the rest of the
// line after one space, without the line's terminator.
std::string CommandVerb(const std::string& line);
std::string CommandArgument(const std::string& line);

// The loopback redirect listener over POSIX sockets (see LoopbackListener.h).
#include "platform/oauth/LoopbackListener.h"

#include "platform/core/Descriptor.h"
#include "platform/core/HexDigit.h"
#include "platform/core/WriteAll.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace oauth {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kRequestWait{10}; // for one connection's request
// Checked before each read of up to 2048 bytes, so a request may end up slightly longer than this
// before reading stops.
constexpr std::size_t kMaxRequest = 16 * 1024;
constexpr int kSlice = 200; // milliseconds between looks at cancel

// Waits until fd is readable, up to ms milliseconds; false on time-out or error.
bool Readable(int fd, int ms) {
    // A signal resumes the wait instead of passing for a time-out. A positive result also covers a
    // hang-up or socket error, which the recv or accept that follows then reports.
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int n = poll(&p, 1, ms);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0;
    }
}

// The request's head (up to the blank line), or empty when none came in time.
std::string ReadRequest(int fd) {
    std::string request;
    // One deadline for the whole head, not for each read, so a client sending a byte at a time
    // cannot stretch it.
    const auto deadline = Clock::now() + kRequestWait;
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequest) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !Readable(fd, static_cast<int>(left.count())))
            return std::string();
        char buffer[2048];
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // The peer closed or the read failed: what has arrived is still returned, and Wait can use
        // it if it holds a complete first line. A time-out, by contrast, discards everything.
        if (got <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    return request;
}

// Escapes in a single pass over the source, so the '&' of an entity just written is not escaped
// again: "a<b" becomes "a&lt;b".
std::string Html(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Corvex</title></head>"
           "<body><p>" +
           escaped + "</p></body></html>\n";
}

// Content-Length is the body's size in bytes, not characters, which matters for UTF-8 page texts.
// "Connection: close" tells the browser not to send a second request here, since Wait reads one
// per connection.
void Answer(int fd, const char* status, const std::string& body) {
    SendAll(fd, std::string("HTTP/1.1 ") + status +
                    "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                    "Connection: close\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body);
}

// Undoes form encoding. In "%41" the digits give 4 * 16 + 1 = 65, 'A'. An escape that is cut short
// or not hexadecimal, such as "%4" or "%zz", is kept as literal text.
std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
                   HexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits at '&' and '=' before unescaping, so an encoded "%26" stays inside its value. emplace
// keeps the first of repeated names: "code=a&code=b" yields "a". A name without '=' gets an empty
// value, and empty pieces are skipped.
std::map<std::string, std::string> QueryOf(const std::string& query) {
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (!pair.empty())
            fields.emplace(Unescape(pair.substr(0, equals)),
                           equals == std::string::npos ? std::string()
                                                       : Unescape(pair.substr(equals + 1)));
        // Past the last pair this is size() + 1, which ends the loop.
        start = end + 1;
    }
    return fields;
}

// Absent and empty look alike here; where the difference matters, as for "error", Wait asks the
// map itself.
std::string Field(const std::map<std::string, std::string>& fields, const char* name) {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
}

} // namespace

LoopbackListener::LoopbackListener() {
    // The descriptor stays local until every step has worked, so any failure leaves m_socket at -1
    // and Listening() false.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname below then overwrites address with the
    // port actually bound. Once listen has succeeded, a browser can connect even before Wait runs,
    // and queues in the backlog.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return;
    }
    m_socket = fd;
    m_port = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
    // Wait sets m_socket to -1 after closing it, so the descriptor is not closed twice.
    if (m_socket >= 0)
        close(m_socket);
}

std::string LoopbackListener::RedirectUri() const {
    // m_port outlives the socket, so the address can still be read after Wait has closed the
    // listener.
    return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}

Redirect LoopbackListener::Wait(const std::string& state, const BrowserPages& pages,
                                std::chrono::milliseconds wait, const std::atomic<bool>* cancel) {
    Redirect result;
    // Preset to a time-out, so running past the deadline needs no further work. A listener that is
    // not open skips the loop and returns this at once.
    result.status = Status::Cancelled;
    result.problem.reason = Reason::TimedOut;
    const auto deadline = Clock::now() + wait;
    while (m_socket >= 0) {
        if (cancel && cancel->load()) {
            result.problem.reason = Reason::CancelledByCaller;
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        // Sleeps in slices so that cancel is seen: with a minute left it polls for 200 ms, with 50
        // ms left for only 50.
        if (!Readable(m_socket, static_cast<int>(std::min<long long>(left.count(), kSlice))))
            continue;
        const int accepted = accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0)
            continue;
        Descriptor connection(accepted);
        const std::string request = ReadRequest(connection.Get());
        const std::size_t lineEnd = request.find("\r\n");
        if (lineEnd == std::string::npos)
            continue; // nothing came: a browser's spare connection
        const std::string line = request.substr(0, lineEnd);
        const std::size_t space = line.find(' ');
        // For "GET /?code=abc&state=xyz HTTP/1.1" the spaces are at 3 and 24, so the target is the
        // 20 characters from 4 on. A line without a second space gives an empty target and ends in
        // the 404 below.
        const std::size_t space2 = space == std::string::npos ? space : line.find(' ', space + 1);
        const std::string target = space2 == std::string::npos
                                       ? std::string()
                                       : line.substr(space + 1, space2 - space - 1);
        const std::string path = target.substr(0, target.find('?'));
        // Not the redirect: result is left as it was and the wait goes on under the same deadline.
        if (line.compare(0, 4, "GET ") != 0 || path != "/") {
            Answer(connection.Get(), "404 Not Found", Html(pages.refused));
            continue;
        }
        const std::size_t question = target.find('?');
        const auto fields =
            QueryOf(question == std::string::npos ? std::string() : target.substr(question + 1));
        // From here the request counts as the redirect, so the loop ends whichever branch is
        // taken.
        result.status = Status::Refused;
        // State comes first, so neither a code nor an error is taken from a redirect that fails
        // it. An empty expected state is refused outright, since a missing field also reads as ""
        // and would match.
        if (state.empty() || Field(fields, "state") != state) {
            result.problem.reason = Reason::WrongState;
        } else if (fields.count("error")) {
            result.problem.reason = Reason::ServerError;
            result.problem.error = Field(fields, "error");
            result.problem.errorDescription = Field(fields, "error_description");
        } else if (Field(fields, "code").empty()) {
            result.problem.reason = Reason::NoCode;
        } else {
            result.status = Status::Ok;
            // Clears the preset TimedOut, so an Ok result carries Reason::None.
            result.problem = Problem();
            result.code = Field(fields, "code");
        }
        if (result.status == Status::Ok)
            Answer(connection.Get(), "200 OK", Html(pages.done));
        else
            Answer(connection.Get(), "400 Bad Request", Html(pages.refused));
        break;
    }
    // Every way out of the loop passes here, so one listener serves one Wait.
    if (m_socket >= 0) {
        close(m_socket);
        m_socket = -1;
    }
    return result;
}

} // namespace oauth

// One connection record as one line of the log: the key=value form described
// at ConnectionLog::FormatRecord, and its quoting.
#include "connections/ConnectionLog.h"

#include "platform/core/LocalTime.h"

#include <cstdio>

namespace {

// Bytes are taken as unsigned so that the bytes of a UTF-8 letter (0x80 and up) don't fall under
// the 0x20 test, as negative values would where char is signed. Such text stays unquoted. An empty
// value needs no quotes either.
bool NeedsQuotes(const std::string& value) {
    for (const unsigned char c : value) {
        if (c == ' ' || c == '"' || c == '=' || c == '\\' || c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// Appends " key=value", the value quoted when it must be.
void Add(std::string& line, const char* key, const std::string& value) {
    // Only the first pair finds the line empty, so the separator stands between pairs and never at
    // the start.
    if (!line.empty())
        line += ' ';
    line += key;
    line += '=';
    if (!NeedsQuotes(value)) {
        line += value;
        return;
    }
    line += '"';
    for (const unsigned char c : value) {
        switch (c) {
        case '"':
            line += "\\\"";
            break;
        case '\\':
            line += "\\\\";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        case '\t':
            line += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                // Room for exactly a backslash, x, two digits and the final zero. Only control
                // characters get here, so two digits are enough: byte 0x1B becomes \x1B.
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
                line += escaped;
            } else {
                line += static_cast<char>(c);
            }
        }
    }
    line += '"';
}

} // namespace

std::string ConnectionLog::FormatRecord(const ConnectionRecord& record) {
    // Routing that never reached a server leaves no port and no security to tell.
    const bool routed = !record.server.empty() || record.serverPort != 0;
    std::string line;
    Add(line, "time", LocalTimestamp(record.accepted));
    // An IPv6 address in brackets, so that its port stands apart.
    const bool peer6 = record.peerAddress.find(':') != std::string::npos;
    Add(line, "peer",
        (peer6 ? "[" + record.peerAddress + "]" : record.peerAddress) + ":" +
            std::to_string(record.peerPort));
    Add(line, "program", record.program);
    Add(line, "provider", record.provider);
    Add(line, "why", record.why);
    Add(line, "server", record.server);
    Add(line, "address", record.serverAddress);
    Add(line, "port", record.serverPort != 0 ? std::to_string(record.serverPort) : std::string());
    Add(line, "security", routed ? SecurityWord(record.security) : std::string());
    Add(line, "in", std::to_string(record.bytesFromClient));
    Add(line, "out", std::to_string(record.bytesToClient));
    Add(line, "duration_ms", std::to_string(record.duration.count()));
    Add(line, "outcome", OutcomeWord(record.outcome));
    Add(line, "string_id", std::to_string(record.stringId));
    Add(line, "reason", record.reason);
    Add(line, "connection", std::to_string(record.id));
    return line;
}

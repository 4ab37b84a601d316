// The texts of a connection's row in the Connections window. See ConnectionRows.h.
#include "app/ConnectionRows.h"

#include "platform/core/LocalTime.h"

#include <cstdio>

namespace {

// One cell: no tab or line break may split the copied row.
std::string Cell(std::string text) {
    // The cast matters where char is signed: without it the bytes of a UTF-8 letter would be
    // negative, count as below 0x20 and be blanked. Each byte is replaced singly, so a CR LF pair
    // leaves two spaces.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return text;
}

// The log's timestamp (2026-12-18T20:15:03.120+01:00) without the offset and
// with a space before the time of day; the window shows local time only.
std::string TimeText(std::chrono::system_clock::time_point moment) {
    std::string text = LocalTimestamp(moment);
    // A shorter text is returned as it is; resizing it would pad it with null characters.
    if (text.size() < 23)
        return text;
    // 23 characters are the date (10), the 'T' at index 10 and the time with milliseconds (12).
    text.resize(23);
    text[10] = ' ';
    return text;
}

std::string ServerText(const ConnectionRecord& record) {
    if (record.server.empty())
        return {};
    // The address actually used beside a name; an IPv6 address in brackets
    // before its port.
    std::string server = record.server;
    if (!record.serverAddress.empty() && record.serverAddress != record.server &&
        "[" + record.serverAddress + "]" != record.server)
        server += " (" + record.serverAddress + ")";
    else if (server.find(':') != std::string::npos && server.front() != '[')
        server = "[" + server + "]";
    return record.serverPort ? server + ":" + std::to_string(record.serverPort) : server;
}

} // namespace

std::string DurationText(std::chrono::milliseconds duration) {
    // A negative duration counts as zero and shows as "0 ms".
    const long long ms = duration.count() < 0 ? 0 : duration.count();
    char text[48];
    if (ms < 1000) {
        std::snprintf(text, sizeof text, "%lld ms", ms);
    } else if (ms < 60 * 1000) {
        // 4279 ms gives 4 and 279 / 100 = 2, so "4.2 s". Cutting instead of rounding keeps 59999
        // ms at "59.9 s", never "60.0 s".
        std::snprintf(text, sizeof text, "%lld.%lld s", ms / 1000, ms % 1000 / 100);
    } else {
        // For 7629 s the hours are 7629 / 3600 = 2, the minutes 127 % 60 = 7 and the seconds 9: "2
        // h 07 min 09 s".
        const long long seconds = ms / 1000;
        if (seconds < 3600)
            std::snprintf(text, sizeof text, "%lld min %02lld s", seconds / 60, seconds % 60);
        else
            std::snprintf(text, sizeof text, "%lld h %02lld min %02lld s", seconds / 3600,
                          seconds / 60 % 60, seconds % 60);
    }
    return text;
}

std::vector<std::string> ConnectionRowTexts(const ConnectionRecord& record) {
    std::vector<std::string> texts(kColumnCount);
    texts[kColumnTime] = TimeText(record.accepted);
    texts[kColumnProgram] = Cell(record.program);
    texts[kColumnProvider] = Cell(record.provider);
    texts[kColumnWhy] = Cell(record.why);
    texts[kColumnServer] = Cell(ServerText(record));
    texts[kColumnBytes] =
        std::to_string(record.bytesFromClient) + " / " + std::to_string(record.bytesToClient);
    texts[kColumnDuration] = DurationText(record.duration);
    texts[kColumnOutcome] = OutcomeWord(record.outcome);
    texts[kColumnReason] = Cell(record.reason);
    return texts;
}

// Cells are joined unchecked; a tab or line break must already have been replaced, as
// ConnectionRowTexts does through Cell.
std::string TabSeparatedText(const std::vector<std::vector<std::string>>& lines) {
    std::string text;
    for (const std::vector<std::string>& cells : lines) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i)
                text += '\t';
            text += cells[i];
        }
        text += '\n';
    }
    return text;
}

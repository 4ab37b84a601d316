// ConnectionRows: how the Connections window shows a connection record, one
// text per column in the order of the window's columns (res::ConnectionsColumns),
// and the text that "Copy" puts on the clipboard. Plain functions of the
// record, so the window only places the texts.
#pragma once

#include "relay/ConnectionRecord.h"

#include <chrono>
#include <string>
#include <vector>

// The columns, left to right.
enum ConnectionColumn {
    kColumnTime,     // local time of the accept: 2026-12-18 20:15:03.120
    kColumnProgram,  // the mail program's command name, or empty
    kColumnProvider, // the provider routed to, or empty
    kColumnWhy,      // why that provider: fixed, connection "Home", network block ...
    kColumnServer,   // server:port, or empty when none was connected to
    kColumnBytes,    // bytes from the mail program / bytes to it: 5120 / 1342
    kColumnDuration, // from the accept to the end: 812 ms, 4.2 s, 3 min 05 s
    kColumnOutcome,  // relayed, refused non-local, no provider, ...
    kColumnReason,   // why the server could not be reached, or empty
    kColumnCount
};

// The texts of the record's row. A tab, line break or other control character
// in a value becomes a space, so that a copied row stays one line of cells.
std::vector<std::string> ConnectionRowTexts(const ConnectionRecord& record);

// A duration as the window shows it: under a second in milliseconds ("812 ms"),
// under a minute in seconds with one decimal ("4.2 s", rounded down), else in
// minutes and seconds ("3 min 05 s"), and hours too from an hour on
// ("2 h 07 min 09 s").
std::string DurationText(std::chrono::milliseconds duration);

// Lines of cells as the clipboard gets them: the cells of each line joined by
// tabs, every line ended by a line feed.
std::string TabSeparatedText(const std::vector<std::vector<std::string>>& lines);

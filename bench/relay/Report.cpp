// Printing the closing table (see Report.h).
#include "bench/relay/Report.h"

#include <algorithm>

namespace bench {

// Formats numbers as text and writes the collected lines as one Markdown table: header, alignment
// row, then a row per stored line in the order added.
std::string Fixed(double value, int digits) {
    char text[64];
    // Output longer than 63 characters is cut, not overrun; 1.5 with two digits gives "1.50".
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

void Report::Print(std::FILE* out) const {
    std::fprintf(out, "| Row | direct | relay | socat | relay/direct | relay/socat | notes | goal "
                      "| met |\n");
    std::fprintf(out, "|---|---:|---:|---:|---:|---:|---|---|---|\n");
    // Only the five figure columns get the dash; empty notes, goal or met stay blank.
    auto cell = [](const std::string& s) { return s.empty() ? std::string("–") : s; };
    for (const ReportLine& l : m_lines)
        std::fprintf(out, "| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", l.row.c_str(),
                     cell(l.direct).c_str(), cell(l.relay).c_str(), cell(l.socat).c_str(),
                     cell(l.relayDirect).c_str(), cell(l.relaySocat).c_str(), l.notes.c_str(),
                     l.goal.c_str(), l.met.c_str());
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace bench

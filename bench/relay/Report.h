// The relay benchmark's closing table: one line per measured row, printed in
// Markdown once every row has run.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct ReportLine {
    std::string row;         // what was measured, with its unit
    std::string direct;      // the figure without a relay
    std::string relay;       // the figure through Corvex
    std::string socat;       // the figure through the plain forwarder
    std::string relayDirect; // relay/direct, or relay - direct where a ratio says nothing
    std::string relaySocat;  // relay/socat
    std::string notes;       // counters, counts and anything that qualifies the figures
    std::string goal;        // the figure the relay should reach; empty when none is set
    std::string met;         // "yes", "no", or empty when no goal applies
};

class Report {
public:
    void Add(ReportLine line) { m_lines.push_back(std::move(line)); }
    void Print(std::FILE* out) const;

private:
    std::vector<ReportLine> m_lines; // in the order measured
};

// value with digits after the point.
std::string Fixed(double value, int digits);
// The median of a run's rounds as every table takes it: the upper middle of
// the sorted values; 0 for none.
double Median(std::vector<double> values);
// "yes" or "no".
inline std::string YesNo(bool ok) {
    return ok ? "yes" : "no";
}

} // namespace bench

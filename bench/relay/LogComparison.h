// The relay with and without the connection log, side by side: for each row
// measured both ways, the medians of the rounds, their ratio and each way's
// spread over the rounds (lowest to highest), so that a reader sees whether
// the log moves the figure by more than the rounds differ among themselves.
// Beside them the ratio within each round (the two ways ran one after the
// other there, under nearly the same load from the rest of the machine): its
// median and range say more than the medians when that load changes between
// rounds.
// Printed in Markdown after the main table when --connection-log is given.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

class LogComparison {
public:
    // One row's figures, one per round in the order of the rounds, without the
    // log and with it.
    // higherIsBetter: a rate (messages or MiB per second) rather than a time.
    void Add(const std::string& row, std::vector<double> without, std::vector<double> with,
             bool higherIsBetter);
    bool Empty() const { return m_rows.empty(); }
    // The table; a row's verdict is "within noise" when the median with the
    // log lies inside the range of the rounds without it, else how far it is
    // outside that range, better or worse.
    void Print(std::FILE* out) const;

private:
    struct Row {
        std::string name;            // the row, with its unit
        std::vector<double> without; // per round, the relay without the log, sorted
        std::vector<double> with;    // per round, the relay with the log, sorted
        std::vector<double> paired;  // per round, with / without in that round, sorted
        bool higherIsBetter = true;
    };
    std::vector<Row> m_rows; // in the order measured
};

} // namespace bench

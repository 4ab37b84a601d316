// The with-and-without-the-log table (see LogComparison.h).
#include "bench/relay/LogComparison.h"

#include "bench/relay/Report.h"

#include <algorithm>

namespace bench {

namespace {

// Collects each row's figures from rounds run without and with the log, and prints them as a
// Markdown table with a verdict. Add forms the per-round ratios while both lists are still in
// round order and only then sorts; Print and the helpers rely on that sorting, taking the first
// element as the minimum and the last as the maximum. Figures that cannot be worked out become
// empty cells.
std::string Range(const std::vector<double>& v, int digits) {
    if (v.empty())
        return "";
    return Fixed(v.front(), digits) + "–" + Fixed(v.back(), digits);
}

// The spread of the rounds as a share of their median, in percent.
std::string SpreadPercent(const std::vector<double>& v) {
    const double median = Median(v);
    if (v.empty() || median == 0)
        return "";
    // Rounds of 90, 100 and 120 give 100 * (120 - 90) / 100, a spread of 30 percent.
    return Fixed(100 * (v.back() - v.front()) / median, 1) + " %";
}

} // namespace

void LogComparison::Add(const std::string& row, std::vector<double> without,
                        std::vector<double> with, bool higherIsBetter) {
    // Must come before the sorts, which lose the match between rounds. Figures 100 and 200
    // without, 110 and 190 with, give 1.1 and 0.95. Rounds without a partner or with a zero base
    // are left out.
    std::vector<double> paired;
    for (std::size_t i = 0; i < without.size() && i < with.size(); ++i)
        if (without[i] > 0)
            paired.push_back(with[i] / without[i]);
    std::sort(paired.begin(), paired.end());
    std::sort(without.begin(), without.end());
    std::sort(with.begin(), with.end());
    m_rows.push_back({row, std::move(without), std::move(with), std::move(paired), higherIsBetter});
}

void LogComparison::Print(std::FILE* out) const {
    std::fprintf(out, "\n| Row | relay, no log | relay, log on | log on / no log | "
                      "no log: rounds min–max (spread) | log on: rounds min–max (spread) | "
                      "verdict | log on / no log within a round: median (min–max) |\n"
                      "|---|---|---|---|---|---|---|---|\n");
    for (const Row& r : m_rows) {
        const double without = Median(r.without);
        const double with = Median(r.with);
        std::string verdict = "not measured";
        if (!r.without.empty() && !r.with.empty()) {
            const double low = r.without.front(), high = r.without.back();
            // Both ends of the range count as inside.
            if (with >= low && with <= high) {
                verdict = "within noise";
            } else {
                const bool above = with > high;
                const double gap = above ? with - high : low - with;
                // For a time, above the range is worse and below is better; for a rate it is the
                // other way round.
                const bool better = above == r.higherIsBetter;
                // The gap runs from the nearest end of the range but is a share of the no-log
                // median: with rounds 90, 100 and 120 and a log median of 126, it is 6 / 100, so 6
                // percent above.
                verdict = Fixed(without > 0 ? 100 * gap / without : 0, 1) + " % " +
                          (above ? "above" : "below") + " the no-log range (" +
                          (better ? "better" : "worse") + ")";
            }
        }
        // Can be empty even when both ways were measured, if every no-log figure is zero.
        const std::string paired = r.paired.empty() ? ""
                                                    : Fixed(Median(r.paired), 3) + " (" +
                                                          Fixed(r.paired.front(), 3) + "–" +
                                                          Fixed(r.paired.back(), 3) + ")";
        std::fprintf(out, "| %s | %s | %s | %s | %s (%s) | %s (%s) | %s | %s |\n", r.name.c_str(),
                     Fixed(without, 1).c_str(), Fixed(with, 1).c_str(),
                     without > 0 ? Fixed(with / without, 3).c_str() : "",
                     Range(r.without, 1).c_str(), SpreadPercent(r.without).c_str(),
                     Range(r.with, 1).c_str(), SpreadPercent(r.with).c_str(), verdict.c_str(),
                     paired.c_str());
    }
}

} // namespace bench

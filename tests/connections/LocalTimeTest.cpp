// Local time as the log writes it, in time zones set for the test (POSIX TZ
// rules, so no time-zone database is needed): milliseconds, the offset east
// or west of UTC with its minutes, a change to summer time, and moments
// before 1970.
#include "platform/core/LocalTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

using namespace std::chrono;

TEST(LocalTimestamp, WritesTheLocalTimeWithMillisecondsAndItsOffset) {
    struct Row {
        const char* zone;
        long long millis; // since 1970 UTC
        const char* text;
    };
    const Row rows[] = {
        {"UTC0", 1766088903120, "2025-12-18T20:15:03.120+00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1766088903120, "2025-12-18T21:15:03.120+01:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1751213703005, "2025-06-29T18:15:03.005+02:00"},
        {"IST-5:30", 1766088903999, "2025-12-19T01:45:03.999+05:30"},
        {"NST3:30", 1766088903000, "2025-12-18T16:45:03.000-03:30"},
        {"EST5", 0, "1969-12-31T19:00:00.000-05:00"},
        {"UTC0", -1, "1969-12-31T23:59:59.999+00:00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.zone) + " " + std::to_string(row.millis));
        ::setenv("TZ", row.zone, 1);
        ::tzset();
        EXPECT_EQ(row.text, LocalTimestamp(system_clock::time_point(milliseconds(row.millis))));
    }
}

} // namespace

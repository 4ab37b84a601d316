// A moment as local time with milliseconds and UTC offset (see LocalTime.h).
#include "platform/core/LocalTime.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

std::string LocalTimestamp(std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    // Whole seconds rounded down, so that a moment before 1970 still gets
    // milliseconds from 0 to 999.
    const auto since = duration_cast<milliseconds>(moment.time_since_epoch());
    auto seconds = duration_cast<std::chrono::seconds>(since);
    if (seconds > since)
        seconds -= std::chrono::seconds(1);
    const long long millis = (since - seconds).count();
    const std::time_t whole = static_cast<std::time_t>(seconds.count());

    std::tm local{};
    if (!::localtime_r(&whole, &local))
        return std::string();
    char date[32];
    if (std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local) == 0)
        return std::string();
    const long offset = local.tm_gmtoff; // seconds east of UTC
    const long minutes = std::labs(offset) / 60;
    char text[128];
    std::snprintf(text, sizeof text, "%s.%03lld%c%02ld:%02ld", date, millis, offset < 0 ? '-' : '+',
                  minutes / 60, minutes % 60);
    return text;
}

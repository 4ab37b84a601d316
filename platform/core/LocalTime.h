// LocalTime: a moment written as this machine's local time, the way the
// program's logs show it: ISO 8601 with milliseconds and the offset from UTC,
// e.g. 2026-12-18T20:15:03.120+01:00 (Z is never used; UTC itself is +00:00).
// The time zone is the process's (TZ, else the system's).
#pragma once

#include <chrono>
#include <string>

std::string LocalTimestamp(std::chrono::system_clock::time_point moment);

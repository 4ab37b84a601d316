// The box for a local port that the relay could not open. The two common
// causes need different mends: a port below 1024 that this program may not
// listen on (choose another port, or give the program the right and start it
// again), and a port that another program holds (named when the system tells).
#pragma once

#include "platform/core/WinTypes.h"

#include <cstdint>
#include <string>

// The text for port and the socket library's error code: for 10013 text 237
// with the capability advice (text 238, naming programPath); for 10048 text
// 119, a blank line and text 239 naming the program that listens there (its
// command name and process number), or text 240 when it cannot be found; for
// any other code text 119 alone.
std::string LocalPortFailureText(UINT port, std::int32_t code, const std::string& programPath);

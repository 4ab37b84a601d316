// The socket handle type on its own, for headers that hold a handle but make no
// socket calls (the socket classes, the accept handler). It clashes with nothing
// in the system's headers, so it can sit beside them in one file.
#pragma once

#include <cstdint>

using SOCKET = std::uintptr_t;                             // a socket of our socket library
constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0); // no socket: all bits set
constexpr int SOCKET_ERROR = -1;                           // the failure result of most calls

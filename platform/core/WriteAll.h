// Writing every byte of a buffer to a descriptor, going on through the short
// and interrupted writes that write() and send() may give.
#pragma once

#include <cstddef>
#include <string>

// Writes the size bytes at data to fd (a file, a pipe or a terminal). False at
// the first error (errno says which) or when fd takes no more.
bool WriteAll(int fd, const char* data, std::size_t size);
bool WriteAll(int fd, const std::string& bytes);

// The same for a connected socket, without SIGPIPE: a peer that has gone
// makes it false instead of ending the process.
bool SendAll(int fd, const std::string& bytes);

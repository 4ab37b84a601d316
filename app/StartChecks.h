// What main checks before the toolkit, the store or the socket library start,
// so that a start that cannot go well ends with one line and status 1 instead
// of an abort, and an elevated start gives the toolkit nothing to load from.
#pragma once

#include <string>

// In a process with elevated privileges: clears the toolkit's and the desktop's
// loader variables (environment::ClearLoaderVariables) and says so with one
// line on standard error. Does nothing otherwise.
void ClearLoaderVariablesIfElevated();

// Checks a style sheet given to the toolkit ("-stylesheet FILE", "--stylesheet
// FILE", "-stylesheet=FILE"): it must be a regular file of at most
// kLongestStyleSheet bytes that can be opened for reading, or the toolkit would
// read an endless file (/dev/zero) into memory. Returns the refusal's line,
// empty when every style sheet given passes (or none is).
std::string StyleSheetRefusal(int argc, char** argv);
inline constexpr long long kLongestStyleSheet = 1024 * 1024;

// The line for the platform failure of the framework's start ("%1": the
// platform asked for).
std::string PlatformFailureText(const std::string& platform);

// Where the port helper (tools/corvex-bind) is: beside the socket library the
// program loads; for the message that says how to give it its capability.
std::string PortHelperPath();

// The socket library's path when it cannot be found where the program looks
// (platform/sockets/SocketModule.h): the file named by CORVEX_SOCKET_LIBRARY,
// or else the installed one; empty when it is found.
std::string MissingSocketLibrary();

// The shell's "open" verb: hands a document or an address (a web page, a
// "mailto:" link, a file) to the desktop's opener, which starts the program the
// user chose for it. The opener is `xdg-open`, or the program named by the
// environment variable CORVEX_OPEN (tests point it at a recorder).
//
// The opener is started directly, never through a command interpreter, with the
// address as its one and only argument, byte for byte: spaces, quotes and `;`
// in an address are never parsed by anyone on the way.
//
// The result follows the convention callers test against: a value greater than
// 32 means the opener took the address; 32 or less is a failure code below.
#pragma once

#include "platform/core/WinTypes.h"

#include <chrono>
#include <cstdint>
#include <string>

// Failure results of ShellOpen (all below 32).
constexpr std::intptr_t SE_ERR_OOM_OR_RESOURCES = 0; // the opener could not be started
constexpr std::intptr_t SE_ERR_FNF = 2;              // opener or document not found
constexpr std::intptr_t SE_ERR_ACCESSDENIED = 5;     // opener or document not accessible
constexpr std::intptr_t SE_ERR_OOM = 8;              // out of memory or processes
constexpr std::intptr_t SE_ERR_NOASSOC = 31;         // no program could open the address

// The result for success: any value above 32 means success; this is the one we give.
constexpr std::intptr_t SHELL_OPEN_STARTED = 42;

// How long ShellOpen waits for the opener to finish before it takes a still
// running opener as a success (some openers run the chosen program in the
// foreground and only return when the user closes it).
constexpr std::chrono::milliseconds kShellOpenWait{3000};

// The opener program: CORVEX_OPEN when set and not empty, else "xdg-open".
std::string ShellOpenerProgram();

// Carries out the verb "open" on `address`. `owner` is the window on whose
// behalf it happens; the opener shows its own errors, so it is not used further.
//
// Starts the opener (searched on PATH unless the name holds a '/') with its own
// session, standard input from /dev/null, no descriptors of ours beyond
// standard output and error, and default signal handling. Then waits up to
// `wait` for it to end:
//   - it ended with status 0, or still runs after `wait`: SHELL_OPEN_STARTED
//     (a still running opener is reaped in the background when it ends);
//   - it ended with a failure status: its meaning as a failure code
//     (2 = document missing -> SE_ERR_FNF, 5 or 6 = no permission ->
//     SE_ERR_ACCESSDENIED, anything else or a signal -> SE_ERR_NOASSOC);
//   - it could not be started: SE_ERR_FNF when the program does not exist,
//     SE_ERR_ACCESSDENIED when it may not be run, SE_ERR_OOM when the system is
//     out of processes or memory, else SE_ERR_OOM_OR_RESOURCES.
// An empty address is SE_ERR_FNF without starting anything.
std::intptr_t ShellOpen(HWND owner, const std::string& address,
                        std::chrono::milliseconds wait = kShellOpenWait);

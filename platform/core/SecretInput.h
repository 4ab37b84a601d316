// SecretInput: one line of a secret (a password) for a command run from a
// terminal or a script. When standard input is a terminal, the prompt goes to
// that terminal and the line is read from it with echo off; the terminal's
// settings come back afterwards, also when a signal (Ctrl+C, a hang-up, a
// termination) ends the program while echo is off. Otherwise one line is read
// from standard input as it comes, without a prompt, for headless use and
// scripts. Either way the line end ("\n", or "\r\n") is not part of the line.
#pragma once

#include <string>

enum class SecretInputStatus {
    Line,   // a line was read (it may be empty)
    End,    // standard input ended before any byte of a line
    Failed, // the terminal or standard input could not be read; error says why
};

// Reads the line into line; prompt is written first when it is read from a
// terminal.
SecretInputStatus ReadSecretLine(const std::string& prompt, std::string& line, std::string& error);

// The command line of a start. The only argument the program knows is the
// switch "config" (after "/" or "-", letters in exactly this case), which asks
// for the configuration session instead of a normal start. Everything else on
// the command line is ignored.
#pragma once

#include "platform/core/WinTypes.h"

class CCorvexCmdLineInfo {
public:
    virtual ~CCorvexCmdLineInfo() = default;

    // Called for each argument in order. param is the argument without its
    // switch character when isFlag is TRUE; isLast marks the final argument.
    virtual void ParseParam(const char* param, BOOL isFlag, BOOL isLast);

    bool configRequested = false; // a "config" switch was given
};

// Hands every argument after the program's name to info.ParseParam: an
// argument that starts with '/' or '-' is a switch, passed without that
// character. It stops at the first nullptr entry even if argc counts further.
void ParseCommandLine(int argc, char** argv, CCorvexCmdLineInfo& info);

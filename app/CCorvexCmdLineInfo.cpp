// Parsing the command line into its one flag.
#include "app/CCorvexCmdLineInfo.h"

#include <cstring>

void CCorvexCmdLineInfo::ParseParam(const char* param, BOOL isFlag, BOOL /*isLast*/) {
    if (isFlag && std::strcmp(param, "config") == 0)
        configRequested = true;
}

void ParseCommandLine(int argc, char** argv, CCorvexCmdLineInfo& info) {
    if (argv == nullptr)
        return;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const char* arg = argv[i];
        const BOOL isFlag = arg[0] == '/' || arg[0] == '-';
        info.ParseParam(isFlag ? arg + 1 : arg, isFlag, i == argc - 1);
    }
}

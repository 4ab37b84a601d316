// corvex-version-probe FILE: prints the product name and the three-part product
// version of FILE's version block, read the way the programs read their own
// ("Corvex 1.1"); status 1 and nothing printed when FILE has no block. The
// install tests ask it about the installed executables.
#include "General/KyVersionInfo.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvex-version-probe FILE\n");
        return 2;
    }
    KyVersionInfo version;
    if (!version.LoadFile(argv[1]))
        return 1;
    std::printf("%s %s\n", version.QueryString("ProductName").c_str(),
                version.FormatProductVersion(3).c_str());
    return 0;
}

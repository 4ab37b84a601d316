// corvex-versiongen: build-time generator of the program's version block.
//   corvex-versiongen <version text file> <output block file>
// Reads the description (format in VersionResource.h), writes the binary block.
// The output is written to a temporary file and renamed into place, so a failed
// run never leaves a partial block behind. Exit status 0 on success, 1 on error.
#include "tools/versiongen/VersionResource.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: corvex-versiongen <version text file> <output block file>\n";
        return 1;
    }
    const std::string input = argv[1];
    const std::string output = argv[2];

    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::cerr << input << ": cannot open\n";
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();

    VersionResource resource;
    std::vector<unsigned char> block;
    std::string error;
    if (!ParseVersionText(text.str(), resource, error) ||
        !BuildVersionBlock(resource, block, error)) {
        std::cerr << input << ": " << error << "\n";
        return 1;
    }

    const std::string temporary = output + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(block.size()));
        out.close();
        if (!out) {
            std::cerr << temporary << ": cannot write\n";
            std::remove(temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::cerr << output << ": cannot replace\n";
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}

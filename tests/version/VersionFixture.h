// Version blocks for the tests: a sample description, its binary block, and files
// that carry a block in the version section.
#pragma once

#include "platform/core/VersionInfo.h"
#include "tests/support/TestEnvironment.h"
#include "tests/version/ElfImage.h"
#include "tools/versiongen/VersionResource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace versiontest {

inline VersionResource Sample() {
    VersionResource r;
    const std::uint16_t version[4] = {1, 2, 3, 4};
    std::copy(version, version + 4, r.fileVersion);
    std::copy(version, version + 4, r.productVersion);
    r.tables.push_back(
        {"040904b0",
         {{"CompanyName", "Example Company"}, {"ProductName", "Example"}, {"Comments", ""}}});
    r.translations.emplace_back(0x0409, 0x04B0);
    return r;
}

inline std::vector<unsigned char> Block(const VersionResource& r) {
    std::vector<unsigned char> block;
    std::string error;
    EXPECT_TRUE(BuildVersionBlock(r, block, error)) << error;
    return block;
}

inline ElfImage ImageWith(const std::vector<unsigned char>& block, bool is64 = true) {
    return ElfImage::Make({{".text", {0x90, 0x90, 0xC3}}, {kVersionSectionName, block}}, is64);
}

// A file in the test's own folder that carries block as its version section.
inline std::string FileWith(const std::string& name, const std::vector<unsigned char>& block,
                            bool is64 = true) {
    return ImageWith(block, is64).WriteTo(testenv::PathIn(name));
}

} // namespace versiontest

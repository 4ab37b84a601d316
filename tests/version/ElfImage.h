// A small ELF file made in memory for the version tests: a file header, the given
// sections and a section-name table, so that a test controls exactly what a file
// carries and can damage any field of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ElfSectionEntry {
    std::string name;
    std::vector<unsigned char> contents;
    std::uint32_t type = 1; // 1 program data, 8 no file data
};

struct ElfImage {
    std::vector<unsigned char> bytes;
    bool is64 = true;
    std::size_t sectionTable = 0; // offset of the section header table
    std::size_t entrySize = 0;

    // Builds a little-endian image with sections 1..n as given and the name table last.
    static ElfImage Make(const std::vector<ElfSectionEntry>& sections, bool is64 = true);

    // Offset of section header index (0 is the null section).
    std::size_t Header(std::size_t index) const { return sectionTable + index * entrySize; }
    // Offsets of the offset and size fields inside a section header.
    std::size_t OffsetField(std::size_t index) const { return Header(index) + (is64 ? 24 : 16); }
    std::size_t SizeField(std::size_t index) const { return Header(index) + (is64 ? 32 : 20); }

    void Put(std::size_t at, std::uint64_t value, int bytes);
    std::uint64_t Get(std::size_t at, int bytes) const;

    // Writes the image to path; returns path.
    std::string WriteTo(const std::string& path) const;
};

// Writes raw bytes to path; returns path.
std::string WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);

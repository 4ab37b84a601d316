// Reading one named section out of an ELF file on disk, without loading or running
// it. The version functions use it to find the version block in an executable.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Reads the contents of the section called name from the ELF file at path (32- or
// 64-bit, either byte order) into contents. Returns false, leaving contents empty,
// when the file cannot be read, is not a well-formed ELF file, has no such section,
// the section holds no file data, or it is larger than maxSize bytes. Damaged or
// truncated files are reported as false; nothing is read outside the file.
bool ReadElfSection(const std::string& path, const std::string& name,
                    std::vector<unsigned char>& contents, std::size_t maxSize);

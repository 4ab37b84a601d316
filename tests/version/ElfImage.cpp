// ELF images for the version tests.
#include "tests/version/ElfImage.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

// Builds small ELF files byte by byte and writes them to disk. Make lays out the file header, the
// section contents, the name table and last the section header table, then fills in the headers
// through Put. Put and Get move little-endian numbers of a given byte count; Put grows the image
// when the field lies past its end, while Get throws there. The header offsets depend on is64,
// sectionTable and entrySize, so those must be set before a section header is addressed.
void ElfImage::Put(std::size_t at, std::uint64_t value, int count) {
    if (bytes.size() < at + count)
        bytes.resize(at + count);
    for (int i = 0; i < count; ++i)
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t ElfImage::Get(std::size_t at, int count) const {
    std::uint64_t v = 0;
    for (int i = 0; i < count; ++i)
        v |= std::uint64_t(bytes.at(at + i)) << (8 * i);
    return v;
}

ElfImage ElfImage::Make(const std::vector<ElfSectionEntry>& sections, bool is64) {
    ElfImage image;
    image.is64 = is64;
    image.entrySize = is64 ? 64 : 40;
    const std::size_t headerSize = is64 ? 64 : 52;
    image.bytes.assign(headerSize, 0);
    const unsigned char ident[] = {0x7f, 'E', 'L', 'F', static_cast<unsigned char>(is64 ? 2 : 1),
                                   1,    1};
    std::copy(std::begin(ident), std::end(ident), image.bytes.begin());

    // Contents of each section, then the name table.
    std::string names(1, '\0');
    // Offsets are recorded while the contents are appended, because the headers that need them are
    // written only once the table's place is known.
    std::vector<std::size_t> nameAt, dataAt;
    for (const ElfSectionEntry& s : sections) {
        nameAt.push_back(names.size());
        // The table starts with a null byte, so offset 0 is the empty name. With ".text" first,
        // its name is at 1 and the next one at 7.
        names += s.name + '\0';
        dataAt.push_back(image.bytes.size());
        // Type 8 adds no bytes, yet its header still gets the offset reached here and the full
        // contents size.
        if (s.type != 8)
            image.bytes.insert(image.bytes.end(), s.contents.begin(), s.contents.end());
    }
    const std::size_t namesName = names.size();
    names += std::string(".shstrtab") + '\0';
    const std::size_t namesAt = image.bytes.size();
    image.bytes.insert(image.bytes.end(), names.begin(), names.end());
    // Pads so that the section header table starts at a multiple of 8; 101 bytes grow to 104.
    while (image.bytes.size() % 8 != 0)
        image.bytes.push_back(0);

    image.sectionTable = image.bytes.size();
    // Two more than the given sections: the null header at index 0, left all zero, and the name
    // table at the end. Two sections give four headers, with the names at index 3.
    const std::size_t count = sections.size() + 2;
    image.bytes.resize(image.sectionTable + count * image.entrySize, 0);
    auto header = [&](std::size_t index, std::size_t name, std::uint32_t type, std::size_t offset,
                      std::size_t size) {
        const std::size_t h = image.Header(index);
        image.Put(h, name, 4);
        image.Put(h + 4, type, 4);
        image.Put(image.OffsetField(index), offset, is64 ? 8 : 4);
        image.Put(image.SizeField(index), size, is64 ? 8 : 4);
    };
    for (std::size_t i = 0; i < sections.size(); ++i)
        header(i + 1, nameAt[i], sections[i].type, dataAt[i], sections[i].contents.size());
    header(count - 1, namesName, 3, namesAt, names.size());

    // The fields after the entry point sit at different offsets in the two classes, because
    // addresses and file offsets take 8 bytes here and 4 in the other branch.
    if (is64) {
        image.Put(16, 2, 2);  // executable
        image.Put(18, 62, 2); // x86-64
        image.Put(20, 1, 4);
        image.Put(40, image.sectionTable, 8);
        image.Put(52, 64, 2);
        image.Put(58, image.entrySize, 2);
        image.Put(60, count, 2);
        image.Put(62, count - 1, 2);
    } else {
        image.Put(16, 2, 2);
        image.Put(18, 3, 2); // i386
        image.Put(20, 1, 4);
        image.Put(32, image.sectionTable, 4);
        image.Put(40, 52, 2);
        image.Put(46, image.entrySize, 2);
        image.Put(48, count, 2);
        image.Put(50, count - 1, 2);
    }
    return image;
}

std::string ElfImage::WriteTo(const std::string& path) const {
    return WriteFile(path, bytes);
}

std::string WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one check covers opening and
    // writing.
    if (!out)
        throw std::runtime_error("cannot write " + path);
    return path;
}

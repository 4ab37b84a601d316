// The version functions over the ELF section that carries the version block.
//
// Buffer layout filled by GetFileVersionInfo:
//   [0, L)          the block, L = the root node's length
//   [A, A + 8)      A = L rounded up to 4: the tag "CvxT", then the text room size R
//   [A + 8, +R)     the text room; the text whose UTF-16 value starts at block
//                   offset o goes to room offset 2 * o
// A value of n 16-bit units needs at most 3 * n + 1 bytes as UTF-8 and the next
// value starts at least 2 * n + 6 bytes later in the block, so the texts never
// overlap in the room, and asking for one twice writes the same bytes again.
#include "platform/core/VersionInfo.h"

#include "platform/core/ElfSection.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned char kRoomTag[4] = {'C', 'v', 'x', 'T'};
constexpr std::size_t kHeader = 6;           // length, value length, type
constexpr std::size_t kMaxSection = 1 << 20; // a block is at most 64 KiB; allow padding

std::size_t Align4(std::size_t n) {
    return (n + 3) & ~std::size_t(3);
}

unsigned Read16(const unsigned char* p) {
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}

DWORD Read32(const unsigned char* p) {
    return DWORD(Read16(p)) | DWORD(Read16(p + 2)) << 16;
}

void Write32(unsigned char* p, DWORD v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::size_t RoomSize(std::size_t blockLength) {
    return 2 * blockLength + 4;
}

std::size_t BufferSize(std::size_t blockLength) {
    return Align4(blockLength) + 8 + RoomSize(blockLength);
}

// The version block of a file: the section, checked to hold a whole root node.
bool ReadBlock(const char* fileName, std::vector<unsigned char>& section, std::size_t& length) {
    if (!fileName || !ReadElfSection(fileName, kVersionSectionName, section, kMaxSection))
        return false;
    if (section.size() < kHeader)
        return false;
    length = Read16(section.data());
    return length >= kHeader && length <= section.size();
}

// One node of the block, located with every offset checked against its parent.
struct Node {
    std::size_t end = 0;       // one past the node
    std::size_t keyOffset = 0; // UTF-16 key, NUL-terminated
    std::size_t valueOffset = 0;
    std::size_t valueBytes = 0; // clipped to the node
    unsigned type = 0;          // 0 binary, 1 text
    std::size_t children = 0;   // offset of the first child
};

bool ReadNode(const unsigned char* base, std::size_t offset, std::size_t limit, Node& node) {
    if (offset > limit || limit - offset < kHeader)
        return false;
    const std::size_t length = Read16(base + offset);
    if (length < kHeader || length > limit - offset)
        return false;
    node.end = offset + length;
    const unsigned valueLength = Read16(base + offset + 2);
    node.type = Read16(base + offset + 4);
    node.keyOffset = offset + kHeader;
    std::size_t p = node.keyOffset;
    for (;;) {
        if (node.end - p < 2)
            return false; // key without its terminating zero
        const unsigned unit = Read16(base + p);
        p += 2;
        if (unit == 0)
            break;
    }
    node.valueOffset = std::min(Align4(p), node.end);
    const std::size_t declared = node.type == 1 ? 2 * std::size_t(valueLength) : valueLength;
    node.valueBytes = std::min(declared, node.end - node.valueOffset);
    node.children = std::min(Align4(node.valueOffset + node.valueBytes), node.end);
    return true;
}

// Key comparison without letter case (keys are ASCII names and hex digits).
bool KeyEquals(const unsigned char* base, const Node& node, const std::string& name) {
    std::size_t p = node.keyOffset;
    for (unsigned char c : name) {
        const unsigned unit = Read16(base + p);
        if (unit == 0 || unit > 0x7F ||
            std::tolower(static_cast<int>(unit)) != std::tolower(static_cast<int>(c)))
            return false;
        p += 2;
    }
    return Read16(base + p) == 0;
}

bool FindChild(const unsigned char* base, const Node& parent, const std::string& name,
               Node& found) {
    std::size_t offset = parent.children;
    while (offset < parent.end && parent.end - offset >= kHeader) {
        Node child;
        if (!ReadNode(base, offset, parent.end, child))
            return false;
        if (KeyEquals(base, child, name)) {
            found = child;
            return true;
        }
        offset = Align4(child.end);
    }
    return false;
}

// UTF-8 form of units 16-bit units at value (stopping at a zero unit), written to
// out with a terminating NUL; at most 3 * units + 1 bytes. Returns the bytes
// written including the NUL. Unpaired surrogates become U+FFFD.
std::size_t ToUtf8(const unsigned char* value, std::size_t units, unsigned char* out) {
    unsigned char* start = out;
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t c = Read16(value + 2 * i);
        if (c == 0)
            break;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
            const std::uint32_t next = Read16(value + 2 * (i + 1));
            if (next >= 0xDC00 && next <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            *out++ = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            *out++ = static_cast<unsigned char>(0xC0 | c >> 6);
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out++ = static_cast<unsigned char>(0xE0 | c >> 12);
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            *out++ = static_cast<unsigned char>(0xF0 | c >> 18);
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    *out++ = 0;
    return static_cast<std::size_t>(out - start);
}

} // namespace

DWORD GetFileVersionInfoSize(const char* fileName, DWORD* handle) {
    if (handle)
        *handle = 0;
    std::vector<unsigned char> section;
    std::size_t length = 0;
    if (!ReadBlock(fileName, section, length))
        return 0;
    return static_cast<DWORD>(BufferSize(length));
}

BOOL GetFileVersionInfo(const char* fileName, DWORD /*handle*/, DWORD len, void* data) {
    std::vector<unsigned char> section;
    std::size_t length = 0;
    if (!data || !ReadBlock(fileName, section, length))
        return FALSE;
    const std::size_t roomTag = Align4(length);
    if (len < roomTag + 8)
        return FALSE;
    auto* out = static_cast<unsigned char*>(data);
    std::memcpy(out, section.data(), length);
    std::memset(out + length, 0, roomTag - length);
    std::memcpy(out + roomTag, kRoomTag, 4);
    const std::size_t room = std::min<std::size_t>(RoomSize(length), len - roomTag - 8);
    Write32(out + roomTag + 4, static_cast<DWORD>(room));
    return TRUE;
}

BOOL VerQueryValue(void* block, const char* subBlock, void** buffer, UINT* len) {
    if (!block || !subBlock || !buffer || !len)
        return FALSE;
    auto* base = static_cast<unsigned char*>(block);
    Node node;
    if (!ReadNode(base, 0, Read16(base), node))
        return FALSE;

    const std::string path = subBlock;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t stop = path.find('\\', start);
        if (stop == std::string::npos)
            stop = path.size();
        const std::string name = path.substr(start, stop - start);
        if (!name.empty() && !FindChild(base, node, name, node))
            return FALSE;
        start = stop + 1;
    }

    if (node.type != 1) {
        if (node.valueBytes == 0)
            return FALSE;
        *buffer = base + node.valueOffset;
        *len = static_cast<UINT>(node.valueBytes);
        return TRUE;
    }

    // A text: into the room behind the block, if GetFileVersionInfo made one.
    const std::size_t roomTag = Align4(Read16(base));
    if (std::memcmp(base + roomTag, kRoomTag, 4) != 0)
        return FALSE;
    const std::size_t roomSize = Read32(base + roomTag + 4);
    const std::size_t units = node.valueBytes / 2;
    const std::size_t at = 2 * node.valueOffset;
    if (at > roomSize || roomSize - at < 3 * units + 1)
        return FALSE;
    unsigned char* text = base + roomTag + 8 + at;
    *len = static_cast<UINT>(ToUtf8(base + node.valueOffset, units, text));
    *buffer = text;
    return TRUE;
}

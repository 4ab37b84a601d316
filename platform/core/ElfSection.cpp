// ELF section lookup by name: the file header, the section header table and the
// section-name string table are read with bounds checks against the file size.
#include "platform/core/ElfSection.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kNoBits = 8;             // section type without file data
constexpr std::uint16_t kExtendedIndex = 0xFFFF; // the real index is in section 0
constexpr std::size_t kMaxNameTable = 1 << 20;

// Owns the descriptor, which is why it can't be copied: a copy would close it twice. The size
// stays 0 for a file that can't be opened, can't be examined or isn't a regular file, and IsOpen
// then answers false, as it does for an empty file.
class File {
public:
    explicit File(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        if (m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode))
            m_size = static_cast<std::uint64_t>(st.st_size);
    }
    ~File() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool IsOpen() const { return m_fd >= 0 && m_size > 0; }
    std::uint64_t Size() const { return m_size; }

    // Reads exactly count bytes at offset; false if they are not all in the file.
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const {
        // The offset is tested first so that the subtraction can't wrap, and offset + count, which
        // could overflow with values from a damaged header, is never computed. In a file of 100
        // bytes, 20 bytes at offset 90 fail because 20 > 10.
        if (offset > m_size || count > m_size - offset)
            return false;
        auto* p = static_cast<unsigned char*>(buffer);
        while (count > 0) {
            // pread may deliver fewer bytes than asked for, so the loop goes on from where it
            // stopped. A result of 0 means the file has become shorter since its size was taken,
            // and counts as failure.
            const ssize_t n = ::pread(m_fd, p, count, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            offset += static_cast<std::uint64_t>(n);
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

// Little- or big-endian field access into a header read from the file.
struct Decoder {
    bool bigEndian = false;
    // The bytes 01 02 give 0x0201 (513) in little-endian order and 0x0102 (258) in big-endian
    // order. The result doesn't depend on the byte order of the machine that runs this.
    std::uint64_t Get(const unsigned char* p, int bytes) const {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= std::uint64_t(p[bigEndian ? bytes - 1 - i : i]) << (8 * i);
        return v;
    }
};

// The fields used here, widened to hold either the 32-bit or the 64-bit form. The name is an
// offset into the section-name string table, not text.
struct SectionHeader {
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
};

// What ReadLayout learns from the file header. ReadSectionHeader needs all but namesIndex to find
// and decode an entry.
struct Layout {
    bool is64 = false;
    Decoder d;
    std::uint64_t tableOffset = 0; // of the section header table
    std::uint64_t entrySize = 0;
    std::uint64_t count = 0;
    std::uint64_t namesIndex = 0;
};

bool ReadSectionHeader(const File& file, const Layout& l, std::uint64_t index, SectionHeader& h) {
    unsigned char e[64];
    const std::size_t need = l.is64 ? 64 : 40;
    // A count of 0 means the count isn't known yet: ReadLayout then reads section 0 to learn it,
    // and this test must let that through.
    if (index >= l.count && l.count != 0)
        return false;
    // Entries lie entrySize bytes apart, which may be more than the bytes decoded here. The
    // product can't overflow: ReadLayout reads only index 0 before it has checked that the whole
    // table fits in the file.
    if (!file.ReadAt(l.tableOffset + index * l.entrySize, e, need))
        return false;
    h.name = static_cast<std::uint32_t>(l.d.Get(e, 4));
    h.type = static_cast<std::uint32_t>(l.d.Get(e + 4, 4));
    if (l.is64) {
        h.offset = l.d.Get(e + 24, 8);
        h.size = l.d.Get(e + 32, 8);
        h.link = static_cast<std::uint32_t>(l.d.Get(e + 40, 4));
    } else {
        h.offset = l.d.Get(e + 16, 4);
        h.size = l.d.Get(e + 20, 4);
        h.link = static_cast<std::uint32_t>(l.d.Get(e + 24, 4));
    }
    return true;
}

bool ReadLayout(const File& file, Layout& l) {
    unsigned char h[64];
    // 52 bytes is the whole 32-bit header, enough to tell which form the file has; the 64-bit form
    // is read again in full below. The magic is split into two literals because E is a hex digit
    // and would otherwise be taken into the \x7f escape.
    if (!file.ReadAt(0, h, 52) || std::memcmp(h,
                                              "\x7f"
                                              "ELF",
                                              4) != 0)
        return false;
    // Byte 4 tells the class (1 is 32-bit, 2 is 64-bit) and byte 5 the byte order (1
    // little-endian, 2 big-endian). Both must be known before any wider field can be decoded.
    if (h[4] != 1 && h[4] != 2)
        return false;
    if (h[5] != 1 && h[5] != 2)
        return false;
    l.is64 = h[4] == 2;
    l.d.bigEndian = h[5] == 2;
    if (l.is64) {
        if (!file.ReadAt(0, h, 64))
            return false;
        l.tableOffset = l.d.Get(h + 40, 8);
        l.entrySize = l.d.Get(h + 58, 2);
        l.count = l.d.Get(h + 60, 2);
        l.namesIndex = l.d.Get(h + 62, 2);
    } else {
        l.tableOffset = l.d.Get(h + 32, 4);
        l.entrySize = l.d.Get(h + 46, 2);
        l.count = l.d.Get(h + 48, 2);
        l.namesIndex = l.d.Get(h + 50, 2);
    }
    // An offset of 0 means there is no section header table. The lower limit on the entry size
    // also keeps the division by entrySize below from dividing by zero.
    if (l.tableOffset == 0 || l.entrySize < (l.is64 ? 64u : 40u))
        return false;
    if (l.count == 0 || l.namesIndex == kExtendedIndex) {
        // Many sections: the real count and name-table index live in section 0.
        SectionHeader first;
        // Must run before l.count is filled in, since a header count of 0 is what lets index 0
        // pass the range test.
        if (!ReadSectionHeader(file, l, 0, first))
            return false;
        if (l.count == 0)
            l.count = first.size;
        if (l.namesIndex == kExtendedIndex)
            l.namesIndex = first.link;
    }
    // The whole table must lie inside the file.
    if (l.count == 0 || l.count > file.Size() / l.entrySize ||
        l.tableOffset > file.Size() - l.count * l.entrySize)
        return false;
    // An index outside the table is refused here, so the caller can read the name table's header
    // with it.
    return l.namesIndex < l.count;
}

} // namespace

bool ReadElfSection(const std::string& path, const std::string& name,
                    std::vector<unsigned char>& contents, std::size_t maxSize) {
    // Cleared before anything can fail, so that every early return leaves the caller an empty
    // result.
    contents.clear();
    const File file(path);
    if (!file.IsOpen())
        return false;
    Layout layout;
    if (!ReadLayout(file, layout))
        return false;

    SectionHeader namesHeader;
    // The size comes from the file, so it is limited to 1 MiB before memory is set aside for it.
    if (!ReadSectionHeader(file, layout, layout.namesIndex, namesHeader) ||
        namesHeader.type == kNoBits || namesHeader.size > kMaxNameTable)
        return false;
    std::vector<char> names(static_cast<std::size_t>(namesHeader.size));
    if (!file.ReadAt(namesHeader.offset, names.data(), names.size()))
        return false;

    // Section 0 is reserved in ELF and never a named section, so the search starts at 1.
    for (std::uint64_t i = 1; i < layout.count; ++i) {
        SectionHeader h;
        if (!ReadSectionHeader(file, layout, i, h))
            return false;
        // A name offset outside the string table spoils only this section; the search goes on with
        // the next.
        if (h.name >= names.size())
            continue;
        const char* candidate = names.data() + h.name;
        const std::size_t room = names.size() - h.name;
        // strnlen stops at the end of the table even when the last name has no final zero.
        // Comparing lengths first keeps ".text" from matching ".text.hot", and ensures that
        // compare reads only bytes known to be there.
        if (strnlen(candidate, room) != name.size() ||
            name.compare(0, name.size(), candidate, name.size()) != 0)
            continue;
        // The first section with the name decides; a later one with the same name is not tried.
        // The size is checked before the resize, so a damaged header can't ask for more than
        // maxSize bytes.
        if (h.type == kNoBits || h.size > maxSize)
            return false;
        contents.resize(static_cast<std::size_t>(h.size));
        if (!file.ReadAt(h.offset, contents.data(), contents.size())) {
            contents.clear();
            return false;
        }
        return true;
    }
    return false;
}

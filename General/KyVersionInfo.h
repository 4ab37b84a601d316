// KyVersionInfo reads the version block of an executable file and answers three
// questions: a named text of the block's first translation (or of a given one),
// the fixed version record, and the product version as dotted numbers. The
// application reads its own block at start-up for its company and product names,
// and the About box shows product, version, copyright and company from it. The
// --version text of the program and of its tools is made here from the block too.
// Every failure gives false or the empty text; nothing throws.
#pragma once

#include "platform/core/VersionInfo.h"
#include "platform/core/WinTypes.h"

#include <memory>
#include <string>

class KyVersionInfo {
public:
    KyVersionInfo() = default;
    ~KyVersionInfo() { Unload(); }
    KyVersionInfo(const KyVersionInfo&) = delete;
    KyVersionInfo& operator=(const KyVersionInfo&) = delete;

    // Loads the version block of the file at path (for the running program,
    // "/proc/self/exe"). A file without a block returns false and leaves the
    // object as it was; a block that cannot be read, or one without a translation
    // table, returns false with nothing loaded. A block loaded before is released.
    bool LoadFile(const std::string& path);

    // Releases the block; the translation becomes 0.
    void Unload();

    // The text called name in the string table of translation (language << 16 |
    // code page), or of the first translation when it is 0. Empty when nothing is
    // loaded or the block has no such text.
    std::string QueryString(const std::string& name, DWORD translation = 0) const;

    // Copies the fixed version record; false when nothing is loaded or the block
    // has none.
    bool QueryFixedInfo(VS_FIXEDFILEINFO& info) const;

    // The product version as 1 to 4 dotted numbers: fewer than 1 asks for 1, more
    // than 4 for 4; trailing zero numbers beyond the second are left out (four
    // parts of 1.1.0.0 give "1.1"). Empty when there is no fixed record.
    std::string FormatProductVersion(int parts) const;

    // "Corvex 1.1": the text ProductName and the product version to three
    // numbers; the name alone when there is no fixed record. Empty when the
    // block has no ProductName (or nothing is loaded).
    std::string ProductTitle() const;

private:
    std::unique_ptr<unsigned char[]> m_pBlock; // the whole block, as the platform sized it
    DWORD m_dwTranslation = 0;                 // first translation: language << 16 | code page
};

// The text of --version for the product's program or one of its tools, named
// command, from the version block of the executable at path: a title line, then
// the block's LegalCopyright when it has one, each ending in a line end. The
// title is the product title ("Corvex 1.1") for the program itself (tool
// false), and "command (Corvex 1.1)" for a tool. Without a product title it is
// the command alone; for a file without a version block it is "command (no
// version information)", with no copyright line.
std::string FormatVersionText(const std::string& path, const std::string& command, bool tool);

// The version functions: the version block of an executable file, its size, and
// lookups of values inside it. The program's version block is built at compile
// time from res/version.txt and carried in the ELF section ".corvex.version" of each
// executable (cmake/CorvexVersion.cmake); any file can be asked, and a file without
// that section has no version block.
//
// The block is in the standard binary version-resource layout (UTF-16 keys and
// texts, see tools/versiongen/VersionResource.h). Texts are handed out as UTF-8:
// the buffer that GetFileVersionInfo fills holds the block followed by room where
// VerQueryValue puts the UTF-8 form of each text it is asked for.
#pragma once

#include "platform/core/WinTypes.h"

// Name of the ELF section that carries the version block.
inline constexpr const char kVersionSectionName[] = ".corvex.version";

// The fixed version record, the value of the root path "\".
struct VS_FIXEDFILEINFO {
    DWORD dwSignature;        // 0xFEEF04BD
    DWORD dwStrucVersion;     // 0x00010000
    DWORD dwFileVersionMS;    // file version: first number << 16 | second
    DWORD dwFileVersionLS;    // third << 16 | fourth
    DWORD dwProductVersionMS; // product version, the same way
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VOS__WINDOWS32 = 0x00000004;
constexpr DWORD VFT_APP = 0x00000001;

// Size of the buffer GetFileVersionInfo needs for the version block of fileName,
// or 0 when the file has none (or it cannot be read, or the block is damaged).
// handle, if given, is set to 0; it exists for the caller's symmetry only.
DWORD GetFileVersionInfoSize(const char* fileName, DWORD* handle);

// Fills data (len bytes) with the version block of fileName and the room for texts
// after it. Returns FALSE when the file has no usable block or len is too small to
// hold the block; the contents of data are then unspecified.
BOOL GetFileVersionInfo(const char* fileName, DWORD handle, DWORD len, void* data);

// Looks up subBlock in a buffer that GetFileVersionInfo filled:
//   "\"                                   the fixed record (*len = 52)
//   "\VarFileInfo\Translation"            the translation table: 16-bit language,
//                                         16-bit code page per entry (*len bytes)
//   "\StringFileInfo\<8 hex digits>\Name"  a text, as NUL-terminated UTF-8 (*len =
//                                         its bytes including the NUL)
// Keys compare without letter case. On success *buffer points into block (binary
// values) or into its text room (texts) and stays valid as long as block does.
// Returns FALSE when the path is not in the block or the block is damaged.
BOOL VerQueryValue(void* block, const char* subBlock, void** buffer, UINT* len);

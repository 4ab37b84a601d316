// The registry-like store: two roots, HKEY_CURRENT_USER (this user's store file)
// and HKEY_LOCAL_MACHINE (the machine-wide one, writable by root only), each a
// tree of keys holding named values. Paths use '\' between key names; key and
// value names are compared without letter case (ASCII letters). Values are
// REG_DWORD (4 bytes, little-endian) or REG_SZ (the text with its terminating
// zero); other type numbers are kept as given.
//
// The functions follow the calling conventions the program's registry code is
// written against: each returns a status code (StatusCodes.h), 0 on success.
// An opened key is an HKEY handle until RegCloseKey; the two roots are always
// open. Handles may be used from any thread.
//
// Access: asking for full access where the store may only be read opens the key
// for reading; writes, key creation and deletion through it fail with
// ERROR_ACCESS_DENIED. Asking only for write access there fails at once.
//
// The key HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run is
// kept in the desktop's autostart folder instead (AutostartKey.h), so that a
// program listed there really starts at the next login.
#pragma once

#include "platform/core/WinTypes.h"
#include "platform/store/StatusCodes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct HKEY__;
class StoreFile;
using HKEY = HKEY__*; // an open key; nullptr is none
using REGSAM = DWORD; // access rights asked for when opening a key

inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002});

// Access rights.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_DELETE = 0x00010000;
constexpr REGSAM KEY_READ_CONTROL = 0x00020000;
constexpr REGSAM KEY_WRITE_DAC = 0x00040000;
constexpr REGSAM KEY_WRITE_OWNER = 0x00080000;
constexpr REGSAM KEY_READ =
    KEY_READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
constexpr REGSAM KEY_WRITE = KEY_READ_CONTROL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

// RegCreateKeyEx dispositions.
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Longest key name, in bytes.
constexpr std::size_t kMaxKeyNameLength = 255;
// Most key names on a path from a root; deeper paths are ERROR_INVALID_PARAMETER.
constexpr std::size_t kMaxKeyDepth = 512;
// Largest REG_SZ value, in bytes with its terminating zero (1 MiB).
constexpr DWORD kMaxTextValueSize = 1024 * 1024;

// Opens the key at subKey below key (an empty path opens key itself again).
// ERROR_FILE_NOT_FOUND when it does not exist. *result is nullptr on failure.
LSTATUS RegOpenKeyEx(HKEY key, const std::string& subKey, REGSAM access, HKEY* result);

// Opens the key at subKey below key, creating the missing keys along the path
// in one transaction. *disposition (optional) tells whether the key was new.
// An empty name on the way (a leading, trailing or doubled '\'), a name longer
// than kMaxKeyNameLength, or a key more than kMaxKeyDepth names below its root
// is ERROR_INVALID_PARAMETER (for RegOpenKeyEx and RegDeleteKey too).
LSTATUS RegCreateKeyEx(HKEY key, const std::string& subKey, REGSAM access, HKEY* result,
                       DWORD* disposition = nullptr);

// Closes a handle; closing a root does nothing.
LSTATUS RegCloseKey(HKEY key);

// Deletes the key at subKey below key, with its values. A key that has subkeys,
// and a root, are refused with ERROR_ACCESS_DENIED.
LSTATUS RegDeleteKey(HKEY key, const std::string& subKey);

// Stores a value of the key: the size bytes at data, with the type. A REG_DWORD
// must be 4 bytes, a REG_SZ at most kMaxTextValueSize (else
// ERROR_INVALID_PARAMETER).
LSTATUS RegSetValueEx(HKEY key, const std::string& valueName, DWORD type, const BYTE* data,
                      DWORD size);

// Reads a value. type (optional) receives its type. With data nullptr only the
// size is reported in *size. Otherwise *size is the buffer's size on entry and
// the value's size on return; a buffer that is too small gives ERROR_MORE_DATA
// with the size needed and nothing copied. A missing value: ERROR_FILE_NOT_FOUND.
LSTATUS RegQueryValueEx(HKEY key, const std::string& valueName, DWORD* type, BYTE* data,
                        DWORD* size);

// Deletes a value; ERROR_FILE_NOT_FOUND when there is none of that name.
LSTATUS RegDeleteValue(HKEY key, const std::string& valueName);

// The numbers of subkeys and values of the key (each pointer optional).
LSTATUS RegQueryInfoKey(HKEY key, DWORD* subKeys, DWORD* values);

// The name of the subkey at index (in the order of names without letter case)
// into name, a buffer of *nameSize bytes; on success *nameSize is the name's
// length without its terminating zero. ERROR_MORE_DATA when the name and its
// zero do not fit, ERROR_NO_MORE_ITEMS past the last subkey.
LSTATUS RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize);

// The value at index, in the order of value names: its name, type and bytes.
// ERROR_NO_MORE_ITEMS past the last value.
LSTATUS RegEnumValue(HKEY key, DWORD index, std::string* name, DWORD* type,
                     std::vector<BYTE>* data);

// One key of a subtree, as RegReadTree gives it.
struct RegTreeValue {
    std::string name;
    DWORD type;
    std::vector<BYTE> data;
};
struct RegTreeKey {
    std::size_t depth;                // 0 for the key read from, 1 for its subkeys, ...
    std::string name;                 // empty for the key read from
    std::vector<RegTreeValue> values; // in the order of RegEnumValue
};

// The key and every key below it, read in one go: each key before its subkeys,
// subkeys in the order of RegEnumKeyEx, values in the order of RegEnumValue.
// A key's path is the names of the keys before it at depths 1 .. its own.
// Needs KEY_QUERY_VALUE and KEY_ENUMERATE_SUB_KEYS; the work grows with the
// size of the subtree alone, however deep it is.
LSTATUS RegReadTree(HKEY key, std::vector<RegTreeKey>* keys);

// Groups the changes this thread makes to one root's store file into one
// transaction: all of them are kept by Commit, none when the batch ends
// without it (or Commit fails). While it lasts, other threads of the process
// wait to use that file. One batch per root at a time, root being
// HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE; the autostart key's values are
// files of their own and are not part of a batch.
class RegBatch {
public:
    explicit RegBatch(HKEY root);
    ~RegBatch();
    RegBatch(const RegBatch&) = delete;
    RegBatch& operator=(const RegBatch&) = delete;

    // ERROR_SUCCESS once the batch runs; else why it could not begin (5 for a
    // store that may only be read, 6 for a key that is not a root).
    LSTATUS Begun() const { return m_begun; }
    // Keeps the changes; the batch is over whatever the result.
    LSTATUS Commit();

private:
    std::shared_ptr<StoreFile> m_file; // the root's store file while the batch runs
    LSTATUS m_begun;                   // the result of beginning
};

// For tests: hook (nullptr for none) is called on a batch's thread after each
// call that changes or may change the store inside a batch (RegCreateKeyEx,
// RegDeleteKey, RegSetValueEx, RegDeleteValue, whatever their result), while
// the batch is still open; it must not use the store. A test stops or ends the
// process there to look at the store from outside at a known point of the
// transaction. Applies to every batch of the process.
void SetRegBatchChangeHook(void (*hook)());

// For a program that ends without destroying its static objects (_Exit):
// closes the store files this process has opened, so that each folds its
// write-ahead log back into the database, as the end of the program otherwise
// does. Calls running on other threads finish first; a registry call made on
// a store file after this waits until the process ends (the autostart key's
// values, files of their own, stay usable). The process must end right after.
void RegCloseStoresForExit();

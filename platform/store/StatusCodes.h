// Status codes of the store and their message texts. Every store operation
// returns one of these numbers; 0 is success. The numbers and texts are those
// the program's callers expect of a registry: 2 for a key or value that is not
// there, 5 for a write the caller may not make, 234 for a buffer that is too
// small, 259 past the last item, 1009 for a store file that is not usable.
#pragma once

#include "platform/core/WinTypes.h"

#include <string>

using LSTATUS = LONG;

constexpr LSTATUS ERROR_SUCCESS = 0;
constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;        // no such key or value
constexpr LSTATUS ERROR_ACCESS_DENIED = 5;         // the store or key may not be written
constexpr LSTATUS ERROR_INVALID_HANDLE = 6;        // not an open key
constexpr LSTATUS ERROR_OUTOFMEMORY = 14;          // out of memory
constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;    // bad name, type or size
constexpr LSTATUS ERROR_DISK_FULL = 112;           // the store's disk is full
constexpr LSTATUS ERROR_BUSY = 170;                // another process held the store too long
constexpr LSTATUS ERROR_MORE_DATA = 234;           // the caller's buffer is too small
constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;       // an index past the last item
constexpr LSTATUS ERROR_BADDB = 1009;              // the store file is damaged or not a store
constexpr LSTATUS ERROR_CANTOPEN = 1011;           // the store file cannot be opened
constexpr LSTATUS ERROR_REGISTRY_IO_FAILED = 1016; // reading or writing the store file failed
constexpr LSTATUS ERROR_KEY_DELETED = 1018;        // the open key was deleted meanwhile

// The message text of a status code, without a line end; the empty text for a
// number that has none.
std::string StatusMessage(LSTATUS status);

// Message texts of the store's status codes.
#include "platform/store/StatusCodes.h"

// Turns a status number into fixed English text through one stateless switch, so any thread may
// call it. A code added to StatusCodes.h needs its own case here, or it yields the empty text.
std::string StatusMessage(LSTATUS status) {
    switch (status) {
    case ERROR_SUCCESS:
        return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND:
        return "The system cannot find the file specified.";
    case ERROR_ACCESS_DENIED:
        return "Access is denied.";
    case ERROR_INVALID_HANDLE:
        return "The handle is invalid.";
    case ERROR_OUTOFMEMORY:
        return "Not enough memory resources are available to complete this operation.";
    case ERROR_INVALID_PARAMETER:
        return "The parameter is incorrect.";
    case ERROR_DISK_FULL:
        return "There is not enough space on the disk.";
    case ERROR_BUSY:
        return "The requested resource is in use.";
    case ERROR_MORE_DATA:
        return "More data is available.";
    // Ends an enumeration rather than reporting a fault: with three subkeys, index 3 gives this.
    case ERROR_NO_MORE_ITEMS:
        return "No more data is available.";
    case ERROR_BADDB:
        return "The configuration registry database is corrupt.";
    case ERROR_CANTOPEN:
        return "The configuration registry key could not be opened.";
    // StoreFile::Fail also sends SQLite codes it has no case for here, such as a constraint
    // failure.
    case ERROR_REGISTRY_IO_FAILED:
        return "An I/O operation initiated by the registry failed unrecoverably. The registry "
               "could not read in, or write out, or flush, one of the files that contain the "
               "system's image of the registry.";
    // Key ids are AUTOINCREMENT and not reused, so a stale handle gets this instead of reaching a
    // newer key.
    case ERROR_KEY_DELETED:
        return "Illegal operation attempted on a registry key that has been marked for deletion.";
    default:
        return std::string();
    }
}

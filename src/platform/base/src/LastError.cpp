/*
 * Keeps a Win32-style last error per thread and translates between three views of a failure: errno
 * values, Win32 codes and English text. A failed system call typically goes through
 * setLastErrorFromErrno(), which maps and stores the code; callers then read it with
 * GetLastError() and can pass it to errorText().
 */
#include "base/LastError.h"

#include <cerrno>
#include <cstdio>

namespace {
// Thread-local, so a failure on one thread can't overwrite the code another is about to read. Each
// thread starts at 0. Success doesn't clear it, so read it only after a call has reported failure.
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() {
    return t_lastError;
}
void SetLastError(DWORD code) {
    t_lastError = code;
}

namespace dova {

// Several errno values share one code, so the mapping can't be reversed.
DWORD errnoToWin32(int err) {
    switch (err) {
        case 0:
            return ERROR_SUCCESS;
        // ENOENT doesn't tell whether the file or its folder is missing. Callers that know better,
        // such as createDirectory(), set ERROR_PATH_NOT_FOUND themselves.
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        // Part of the path is a file where a folder is needed. removeDirectory() handles this
        // value before it gets here, because there it means the target itself isn't a folder.
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EROFS:
            return ERROR_WRITE_PROTECT;
        // copyFile() doesn't rely on this for a target it finds beforehand; it reports
        // ERROR_FILE_EXISTS instead.
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case ENOSPC:
            return ERROR_DISK_FULL;
        // The limit of the process and that of the whole system are reported alike.
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENAMETOOLONG:
            return ERROR_INVALID_NAME;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EBUSY:
        case ETXTBSY:
            return ERROR_SHARING_VIOLATION;
        case ETIMEDOUT:
            return ERROR_TIMEOUT;
        // Values without a counterpart, such as EIO, still become a nonzero code, so a failure
        // can't read as success.
        default:
            return ERROR_INVALID_FUNCTION;
    }
}

// Takes the value as an argument instead of reading errno, so callers can save it before cleanup
// calls such as close() or unlink() change it. ENOSPC, for example, stores and returns
// ERROR_DISK_FULL.
DWORD setLastErrorFromErrno(int err) {
    const DWORD code = errnoToWin32(err);
    SetLastError(code);
    return code;
}

// The texts are fixed English and don't follow the system language.
std::string errorText(DWORD code) {
    switch (code) {
        case ERROR_SUCCESS:
            return "The operation completed successfully.";
        case ERROR_INVALID_FUNCTION:
            return "Incorrect function.";
        case ERROR_FILE_NOT_FOUND:
            return "The system cannot find the file specified.";
        case ERROR_PATH_NOT_FOUND:
            return "The system cannot find the path specified.";
        case ERROR_TOO_MANY_OPEN_FILES:
            return "The system cannot open the file.";
        case ERROR_ACCESS_DENIED:
            return "Access is denied.";
        case ERROR_INVALID_HANDLE:
            return "The handle is invalid.";
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return "Not enough memory resources are available to process this command.";
        case ERROR_INVALID_DATA:
            return "The data is invalid.";
        case ERROR_NO_MORE_FILES:
            return "There are no more files.";
        case ERROR_WRITE_PROTECT:
            return "The media is write protected.";
        case ERROR_SHARING_VIOLATION:
            return "The process cannot access the file because it is being used by another process.";
        case ERROR_HANDLE_EOF:
            return "Reached the end of the file.";
        case ERROR_NOT_SUPPORTED:
            return "The request is not supported.";
        case ERROR_FILE_EXISTS:
            return "The file exists.";
        case ERROR_INVALID_PARAMETER:
            return "The parameter is incorrect.";
        case ERROR_DISK_FULL:
            return "There is not enough space on the disk.";
        case ERROR_INSUFFICIENT_BUFFER:
            return "The data area passed to a system call is too small.";
        case ERROR_INVALID_NAME:
            return "The filename, directory name, or volume label syntax is incorrect.";
        case ERROR_DIR_NOT_EMPTY:
            return "The directory is not empty.";
        case ERROR_ALREADY_EXISTS:
            return "Cannot create a file when that file already exists.";
        case ERROR_MORE_DATA:
            return "More data is available.";
        case ERROR_NO_MORE_ITEMS:
            return "No more data is available.";
        case ERROR_DIRECTORY:
            return "The directory name is invalid.";
        case ERROR_BADKEY:
            return "Configuration registry key is invalid.";
        case ERROR_CANTREAD:
            return "The configuration registry key could not be read.";
        case ERROR_CANTWRITE:
            return "The configuration registry key could not be written.";
        case ERROR_TIMEOUT:
            return "This operation returned because the timeout period expired.";
        default: {
            // The longest result, with a ten-digit 32-bit code, takes 26 bytes with its
            // terminator, so 48 are enough.
            char buf[48];
            std::snprintf(buf, sizeof buf, "Unknown error %lu.", static_cast<unsigned long>(code));
            return buf;
        }
    }
}

}  // namespace dova

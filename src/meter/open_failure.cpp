// SPDX-License-Identifier: MIT
#include "meter/open_failure.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace OpenFailure {

#ifdef _WIN32

// Read it straight after the failed call and on the same thread: the code is kept per thread, and
// a later call may replace it.
int lastSystemError() { return int(GetLastError()); }

void clearSystemError() { SetLastError(ERROR_SUCCESS); }

// The cast back to DWORD undoes the one in lastSystemError, so the value compares with the ERROR_
// constants.
MeterError::Kind kindOf(int systemError) {
    switch (DWORD(systemError)) {
    case ERROR_ACCESS_DENIED:
        return MeterError::Kind::AccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return MeterError::Kind::Busy;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
        return MeterError::Kind::NotFound;
    default:
        return MeterError::Kind::OpenFailed;
    }
}

#else

int lastSystemError() { return errno; }

// A successful call need not reset errno, so an old EACCES could otherwise pass for the new call's
// result.
void clearSystemError() { errno = 0; }

MeterError::Kind kindOf(int systemError) {
    switch (systemError) {
    case EACCES:
    case EPERM:
        return MeterError::Kind::AccessDenied;
    case EBUSY:
        return MeterError::Kind::Busy;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return MeterError::Kind::NotFound;
    default:
        return MeterError::Kind::OpenFailed;
    }
}

#endif

} // namespace OpenFailure

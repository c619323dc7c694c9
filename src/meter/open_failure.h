// SPDX-License-Identifier: MIT
#pragma once

#include "meter/meter_result.h"

// Why a meter could not be opened, from the system's own error code: hidapi
// reports the failure only as a text, but it leaves the code of the failed
// open() (Linux) or CreateFile() (Windows) behind.
namespace OpenFailure {

// The code the last system call left behind: errno, or GetLastError().
int lastSystemError();
// Clears it, so that a code read after a call is that call's own.
void clearSystemError();

// AccessDenied, Busy, NotFound (the meter went away), or OpenFailed for any
// other code (0 included: the library said nothing more).
MeterError::Kind kindOf(int systemError);

} // namespace OpenFailure

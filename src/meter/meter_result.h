// SPDX-License-Identifier: MIT
#pragma once

#include "core/result.h"

#include <QString>

#include <optional>
#include <utility>
#include <variant>

// What went wrong in an operation of the meter link.
struct MeterError {
    enum class Kind {
        LibraryMissing, // the HID library cannot be loaded or cannot list devices
        NotFound,       // no meter (or none at the path asked for)
        OpenFailed,     // the meter is listed but would not open, for no cause told below
        AccessDenied,   // the user may not open it (Linux: no udev rule grants the device node)
        Busy,           // another program holds it
        WriteFailed,
        ShortWrite, // a report went out only in part
        TimedOut,   // a command or a read did not complete in time
        Stalled,    // the meter stopped sending in the middle of its data
        Lost,       // unplugged or closed
        TooLong,    // the data never ended within the largest log a meter holds
        Cancelled,
    };
    Kind kind;
    // The HID library's own account, when the failure came from it
    // ("Failed to receive input report. Error: ..."); otherwise empty.
    QString detail;

    bool operator==(const MeterError &) const = default;
    // What a result holds before its operation has finished.
    static MeterError unfinished() { return {Kind::Cancelled, {}}; }
};

// The outcome of an operation of the meter link: its value, or an error.
template <typename T> using MeterResult = Result<T, MeterError>;

// An operation that gives nothing back but may fail.
using MeterStatus = MeterResult<std::monostate>;
inline MeterStatus meterOk() { return MeterStatus(std::monostate{}); }

#include <exception>

// The meter error that a failure of the HID layer stands for.
MeterError meterErrorOf(const std::exception &error);
// True for a failure of hidapi itself: the meter is taken as gone.
bool isConnectionLoss(const std::exception &error);

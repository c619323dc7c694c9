// SPDX-License-Identifier: MIT
#include "meter/meter_result.h"

#include "meter/hid_errors.h"
#include "meter/open_failure.h"

// Works by the exception's run-time type, so callers can pass whatever they caught as
// std::exception.
MeterError meterErrorOf(const std::exception &error) {
    using Kind = MeterError::Kind;
    if (const auto *hid = dynamic_cast<const HidException *>(&error)) {
        switch (hid->step()) {
        case HidException::Step::Library:
            return {Kind::LibraryMissing, hid->message()};
        case HidException::Step::Open:
            // Opening is the one step where the system's code picks the kind; the others have a
            // fixed one.
            return {OpenFailure::kindOf(hid->systemError()), hid->message()};
        case HidException::Step::Write:
            return {Kind::WriteFailed, hid->message()};
        case HidException::Step::ShortWrite:
            return {Kind::ShortWrite, hid->message()};
        case HidException::Step::Read:
        case HidException::Step::Other:
            return {Kind::Lost, hid->message()};
        }
    }
    if (dynamic_cast<const HidTimeoutError *>(&error))
        return {Kind::TimedOut, errorText(error)};
    // An unrelated exception also ends as Lost, with no detail, because detail is kept for the HID
    // layer's own text.
    return {Kind::Lost, {}};
}

bool isConnectionLoss(const std::exception &error) { return dynamic_cast<const HidException *>(&error) != nullptr; }

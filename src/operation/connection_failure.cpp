// SPDX-License-Identifier: MIT
#include "operation/connection_failure.h"

namespace ConnectionFailure {

// Turns the kind of a meter error into one message that names the cause and a remedy, with the
// wording for a missing library or refused access chosen at build time for Windows or other
// systems. Kinds without a remedy of their own leave the switch and share a general sentence, the
// only one that carries the error's detail.
QString message(const MeterError &error) {
    switch (error.kind) {
    case MeterError::Kind::LibraryMissing:
#ifdef _WIN32
        return QStringLiteral("The HID library hidapi.dll could not be loaded. Reinstall Joulix, which puts it beside "
                              "joulix.exe.");
#else
        return QStringLiteral("The HID library hidapi could not be loaded. Install it (sudo apt-get install "
                              "libhidapi-hidraw0) and start Joulix again.");
#endif
    case MeterError::Kind::AccessDenied:
#ifdef _WIN32
        return QStringLiteral("Windows refused access to the meter. Close any other program that uses it and try "
                              "again.");
#else
        return QStringLiteral("No permission to open the meter. Install the udev rule 70-joulix.rules (it comes with "
                              "the package), then unplug the meter and plug it in again, or run: sudo udevadm "
                              "trigger --action=change --subsystem-match=hidraw");
#endif
    case MeterError::Kind::Busy:
        return QStringLiteral("The meter is in use by another program. Close that program and try again.");
    case MeterError::Kind::NotFound:
    case MeterError::Kind::Lost:
        return QStringLiteral("The meter is no longer there. Plug it in again and choose it from the list.");
    // Listed by name rather than under a default, so that compilers that check switches over enums
    // can warn when a new kind is not handled here.
    case MeterError::Kind::OpenFailed:
    case MeterError::Kind::WriteFailed:
    case MeterError::Kind::ShortWrite:
    case MeterError::Kind::TimedOut:
    case MeterError::Kind::Stalled:
    case MeterError::Kind::TooLong:
    case MeterError::Kind::Cancelled:
        break;
    }
    const QString text = QStringLiteral("The meter could not be opened.");
    // A detail of "timeout" gives "The meter could not be opened. (timeout)"; an empty one adds no
    // brackets.
    return error.detail.isEmpty() ? text : text + QStringLiteral(" (") + error.detail + QLatin1Char(')');
}

} // namespace ConnectionFailure

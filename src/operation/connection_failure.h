// SPDX-License-Identifier: MIT
#pragma once

#include "meter/meter_result.h"

#include <QString>

// What the user is told when a meter will not connect: the cause, and what
// to do about it on this system.
namespace ConnectionFailure {

inline const QString &title() {
    static const QString text = QStringLiteral("Connection Failed");
    return text;
}

QString message(const MeterError &error);

} // namespace ConnectionFailure

// SPDX-License-Identifier: MIT
#pragma once

#include "meter/meter_result.h"
#include "model/device_entry.h"
#include "model/sampling_interval.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

// A command for a meter that is not connected: opens it, sends the command
// and closes it again.
namespace MeterCommands {
struct Outcome {
    // The command was taken, or why not.
    MeterStatus status = meterOk();
    // The meter would not open, so nothing was sent; `status` says why.
    bool notOpened = false;
};
// A line of the meter link's diagnostics, for people (--verbose).
using LogLine = std::function<void(const QString &line)>;

// Erases every record the meter holds.
QCoro::Task<Outcome> erase(DeviceEntry meter, LogLine onLog = {});
// Sets the interval the meter logs at.
QCoro::Task<Outcome> setInterval(DeviceEntry meter, SamplingInterval interval, LogLine onLog = {});
} // namespace MeterCommands

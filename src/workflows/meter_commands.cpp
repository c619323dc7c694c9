// SPDX-License-Identifier: MIT
#include "workflows/meter_commands.h"

#include "core/observable.h"
#include "meter/meter_link.h"

#include <memory>

namespace MeterCommands {
namespace {
// Opens `meter`, runs `command` on its link and closes it.
QCoro::Task<Outcome> onMeter(DeviceEntry meter, LogLine onLog,
                             std::function<QCoro::Task<MeterStatus>(MeterLink &)> command) {
    // A failed open returns here with notOpened set, so a caller can tell a meter that was never
    // asked from one that refused the command.
    MeterResult<std::shared_ptr<MeterLink>> opened = MeterLink::open(meter);
    if (!opened)
        co_return Outcome{opened.error(), true};
    const std::shared_ptr<MeterLink> link = opened.value();
    // Declared outside the if, so the subscription lasts until the command has ended, and after
    // `link`, so it is destroyed before the link it listens to.
    Subscription logLines;
    if (onLog)
        logLines = link->logs.subscribe([onLog](const QStringList &lines) {
            if (!lines.isEmpty())
                onLog(lines.first());
        });
    QCoro::Task<MeterStatus> sending = command(*link);
    const MeterStatus taken = co_await std::move(sending);
    // Failures come back as a status, so a refused command gets here too and its link is closed as
    // well.
    link->close();
    co_return Outcome{taken, false};
}
} // namespace

QCoro::Task<Outcome> erase(DeviceEntry meter, LogLine onLog) {
    co_return co_await onMeter(std::move(meter), std::move(onLog), [](MeterLink &link) { return link.erase(); });
}

QCoro::Task<Outcome> setInterval(DeviceEntry meter, SamplingInterval interval, LogLine onLog) {
    // The lambda returns the link's own task; onMeter() holds the link for as long as that task
    // runs.
    co_return co_await onMeter(std::move(meter), std::move(onLog),
                               [interval](MeterLink &link) { return link.setSamplingInterval(interval); });
}
} // namespace MeterCommands

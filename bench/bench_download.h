// SPDX-License-Identifier: MIT
#pragma once

// What the download benchmarks share: one timed download from a connected
// meter, and the min / median / max of a set of figures.
#include "base/common_util.h"
#include "meter/await_task.h"
#include "meter/usb_util.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <vector>

namespace BenchDownload {
struct Timed {
    double elapsedMs = 0;
    qsizetype records = 0; // as the download delivered them
};

// Starts a download on a connected meter and runs the event loop until the
// meter link reports it complete and its records are delivered.
inline Timed timeDownload(UsbUtil &usb) {
    Timed run;
    Subscription data = CommonUtil::instance().eventBus().on<DataReceivedEvent>(
        [&run](const DataReceivedEvent &e) { run.records = e.records.size(); });
    QElapsedTimer clock;
    clock.start();
    awaitTask(usb.startDataAcquisition());
    const QString done = QStringLiteral("Data reception and processing have been completed");
    while (usb.statusText() != done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    run.elapsedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    QCoreApplication::processEvents(); // deliver the records
    return run;
}

struct Stats {
    double min = 0, median = 0, max = 0;
};

inline Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}
} // namespace BenchDownload

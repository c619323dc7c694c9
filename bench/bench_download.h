// SPDX-License-Identifier: MIT
#pragma once

// What the download benchmarks share: one timed download from a connected
// meter, and the min / median / max of a set of figures.
#include "meter/await_task.h"
#include "meter/meter_directory.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <vector>

namespace BenchDownload {
struct Timed {
    double elapsedMs = 0;
    qsizetype records = 0; // as the download delivered them
};

// Downloads the connected meter's memory through its link, on the event
// loop, until the link hands back its records.
inline Timed timeDownload(MeterDirectory &usb) {
    Timed run;
    QElapsedTimer clock;
    clock.start();
    const MeterResult<EnergyRecords> outcome = awaitTask(usb.downloadRecords());
    run.elapsedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    run.records = outcome ? outcome.value().size() : 0;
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

// SPDX-License-Identifier: MIT
#pragma once

// Record times as plain lists, for comparing downloads in the codec tests.
#include "model/energy_model.h"

#include <QList>

namespace RecordTimes {
inline QList<int> timesOf(const EnergyRecords &records) {
    QList<int> times;
    for (const auto &r : records)
        times.append(int(r.time()));
    return times;
}

// first, first + 1, …, last
inline QList<int> range(int first, int last) {
    QList<int> out;
    for (int t = first; t <= last; ++t)
        out.append(t);
    return out;
}
} // namespace RecordTimes

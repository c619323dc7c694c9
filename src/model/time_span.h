// SPDX-License-Identifier: MIT
#pragma once

#include "model/energy_model.h"

#include <cmath>
#include <cstdint>

// A stretch of the chart's time axis in seconds, both ends included: the
// visible range, or the span between the markers.
struct TimeSpan {
    double from = 0;
    double to = 0;

    // The first whole second in the span that a record can have (none is
    // before second 0).
    std::int64_t firstSecond() const { return from > 0 ? std::int64_t(std::ceil(from)) : 0; }
};

namespace TimeSpans {
// The records of `records` (in ascending time, as a series holds them)
// within `span`.
EnergyRecords recordsWithin(const EnergyRecords &records, const TimeSpan &span);
} // namespace TimeSpans

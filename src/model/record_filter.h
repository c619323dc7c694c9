// SPDX-License-Identifier: MIT
#pragma once

#include "model/energy_model.h"

#include <cstdint>

// The plausibility filter every download goes through.
namespace RecordFilter {
// A record's own limits: time 0…10001 s, |current| < 1000 A, |voltage| < 1000 V,
// |power| < 1e6 W. NaN fails every limit.
bool withinLimits(double voltage, double current, double power, std::int64_t time);

// Keeps the records within the limits, drops a time-0 record once a timed
// record has been seen, sorts by time and keeps the first record of each time.
EnergyRecords filter(const EnergyRecords &records);
} // namespace RecordFilter

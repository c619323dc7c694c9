// SPDX-License-Identifier: MIT
#pragma once

#include "model/energy_model.h"
#include "model/sampling_interval.h"

#include <QString>

#include <cstdint>

// The plausibility filter every download goes through, and the one way a
// download becomes a series' records.
namespace RecordFilter {
// The meter counts a record's time in a 16-bit number of seconds.
inline constexpr std::int64_t kMaxTime = 65535;

// A record's own limits: time 0…65535 s, |current| < 1000 A, |voltage| < 1000 V,
// |power| < 1e6 W. NaN fails every limit.
bool withinLimits(double voltage, double current, double power, std::int64_t time);

// What the filters kept, and how many records each reason left out.
struct Outcome {
    EnergyRecords records;
    qsizetype implausible = 0;   // beyond a limit, or a time of 0 once timed records have begun
    qsizetype repeatedTimes = 0; // a time an earlier record already has
    qsizetype offInterval = 0;   // not on the sampling interval's grid of times
    qsizetype leftOut() const { return implausible + repeatedTimes + offInterval; }
};

// Keeps the records within the limits, drops a time-0 record once a timed
// record has been seen, sorts by time and keeps the first record of each time.
Outcome plausible(const EnergyRecords &records);
EnergyRecords filter(const EnergyRecords &records);

// A download as a series' records: the plausible ones, then those on the
// interval's grid (see SamplingIntervals::keepOnInterval). The window and the
// command line both take a download this way.
Outcome forSeries(const EnergyRecords &downloaded, SamplingInterval interval);

// "3 with implausible values, 2 with a repeated time, 40 off the 2 s
// interval": the reasons that left records out, for a person; empty when none
// did.
QString leftOutText(const Outcome &outcome, SamplingInterval interval);
} // namespace RecordFilter

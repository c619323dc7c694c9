// SPDX-License-Identifier: MIT
#pragma once

#include "model/energy_model.h"

#include <QString>

#include <cstdint>
#include <optional>

// How often the meter logs a record, in whole seconds. The meter's command to
// set it is the same number.
enum class SamplingInterval : int { Seconds1 = 1, Seconds2 = 2, Seconds4 = 4 };

namespace SamplingIntervals {
constexpr int seconds(SamplingInterval interval) { return static_cast<int>(interval); }
// 1, 2 or 4; anything else is no interval.
std::optional<SamplingInterval> fromSeconds(int seconds);
// "1", "2" or "4", as the command line and the rate dialog write it.
std::optional<SamplingInterval> fromText(const QString &text);
QString toText(SamplingInterval interval);
// How the window names a rate once the meter has taken it: "1 SPS (1 sample
// per second)", "0.5 SPS (1 sample every 2 seconds)", "0.25 SPS (1 sample
// every 4 seconds)".
QString rateDescription(SamplingInterval interval);

// Keeps the records whose time is a multiple of the interval: every record at
// 1 s, every 2nd second at 2 s, every 4th at 4 s. At 1 s it gives the list
// itself (no copy).
EnergyRecords keepOnInterval(const EnergyRecords &records, SamplingInterval interval);

// The commonest step in seconds between consecutive records (the smaller on
// a tie); none for fewer than two records.
std::optional<std::int64_t> commonestStep(const EnergyRecords &records);

// The interval a meter logged `records` at: the commonest step, else 1 s
// (fewer than two records, or a step that is no interval).
SamplingInterval commonestInterval(const EnergyRecords &records);
} // namespace SamplingIntervals

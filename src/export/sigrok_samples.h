// SPDX-License-Identifier: MIT
#pragma once

#include "model/csv_text.h"
#include "model/data_types.h"
#include "model/energy_model.h"
#include "model/sampling_interval.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

// The sample grid of a session: one sample every interval from `start`.
// Every channel of a session shares it.
struct SigrokGrid {
    std::int64_t start = 0; // s, the time of the first sample
    std::int64_t count = 0; // samples per channel; 0 when no record lies on the interval
    SamplingInterval interval = SamplingInterval::Seconds1;
};

// Pure number work: records in, float32 samples out.
namespace SigrokSamples {
// The grid from time 0 (or an earlier record) to the latest record on the
// interval of any of `series`: sample k is second k × interval, as line k of
// the CSV export is second k. A record lies on the interval when its time is
// a multiple of the interval (the rule of SamplingIntervals::keepOnInterval);
// other records are left out.
// `from` moves the start to a later second, for a range (a record before it
// still starts the grid).
SigrokGrid gridOf(const QList<CsvSeriesData> &series, SamplingInterval interval, std::int64_t from = 0);

// The samples of one series on `grid`, `grid.count` of them: sample k holds
// the value of the record at grid.start + k × interval exactly as the CSV
// export shows it (CsvText::exportedValue: limited, three significant
// digits), or NaN where the series has no record at that time. Records off
// the grid are left out; of two records of the same time the later one wins,
// as in the CSV export. A value that is not finite is NaN too (the CSV export
// leaves its field empty); a value beyond the float32 range becomes an
// infinity of its sign.
std::vector<float> samplesOnGrid(const CsvSeriesData &series, const SigrokGrid &grid);

// The samples of one series alone, on its own grid.
std::vector<float> samplesOf(const CsvSeriesData &series, SamplingInterval interval);

// The samples as little-endian float32 bytes, as a sigrok session stores them.
QByteArray float32LittleEndian(const std::vector<float> &samples);
} // namespace SigrokSamples

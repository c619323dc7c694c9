// SPDX-License-Identifier: MIT
#include "model/time_span.h"

#include "model/series_statistics.h"

namespace TimeSpans {
// The index range is found first and then cut out with mid, so `records` itself stays unchanged.
EnergyRecords recordsWithin(const EnergyRecords &records, const TimeSpan &span) {
    const SeriesStatistics::IndexRange range = SeriesStatistics::recordsBetween(records, span.from, span.to);
    return records.mid(range.first, range.count());
}
} // namespace TimeSpans

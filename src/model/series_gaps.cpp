// SPDX-License-Identifier: MIT
#include "model/series_gaps.h"

#include "model/sampling_interval.h"

#include <algorithm>

namespace SeriesGaps {

Gaps find(const EnergyRecords &records) {
    Gaps gaps;
    const std::optional<std::int64_t> step = SamplingIntervals::commonestStep(records);
    // A commonest step of 0 or less would put the limit at 0 or below and turn ordinary steps into
    // gaps.
    if (!step || *step <= 0)
        return gaps;
    // Times 0, 1, 2, 10, 11 have the commonest step 1, so the limit is 2 and the step of 8 is
    // stored as index 2.
    const std::int64_t longest = 2 * *step;
    for (qsizetype i = 1; i < records.size(); ++i)
        if (records[i].time() - records[i - 1].time() > longest)
            gaps.append(i - 1);
    return gaps;
}

// Gap i needs record i + 1 in the range too, hence end - 1: for gaps {2, 7} and records [2, 8) the
// answer is [0, 1).
Within within(const Gaps &gaps, qsizetype first, qsizetype end) {
    const auto begin = std::lower_bound(gaps.begin(), gaps.end(), first);
    const auto stop = std::lower_bound(begin, gaps.end(), end - 1);
    return {begin - gaps.begin(), std::max(begin, stop) - gaps.begin()};
}

bool inGap(const EnergyRecords &records, const Gaps &gaps, double t, double reach) {
    // The first record after t; the gap, if any, is the one before it.
    const auto after = std::upper_bound(records.begin(), records.end(), t, [](double time, const EnergyModel &record) {
        return time < static_cast<double>(record.time());
    });
    const qsizetype next = after - records.begin();
    if (next == 0 || next == records.size() || !std::binary_search(gaps.begin(), gaps.end(), next - 1))
        return false;
    // Strict on both sides: between records at 10 and 20 with a reach of 1, t = 11 is outside the
    // gap and 11.5 inside.
    return t > static_cast<double>(records[next - 1].time()) + reach &&
           t < static_cast<double>(records[next].time()) - reach;
}

} // namespace SeriesGaps

// SPDX-License-Identifier: MIT
#include "chart/chart_downsample.h"

#include <algorithm>

namespace ChartDownsample {

namespace {
// Chooses how many points a long series is drawn with and thins the records to that number. Short
// series pass through downsampleForDisplay unchanged; for others displayTarget sets the count and
// lttbSample collects the records the bucket core keeps.
qsizetype roundHalfAway(double v) {
    return static_cast<qsizetype>(std::round(v));
}
} // namespace

qsizetype displayTarget(qsizetype n, double plotWidth) {
    if (n <= kMaxDisplayPoints)
        return n;
    // Infinity and NaN have no integer value, so they count as zero width and end at the floor of
    // 200.
    const double width = std::isfinite(plotWidth) ? plotWidth : 0.0;
    const qsizetype byWidth = std::clamp<qsizetype>(roundHalfAway(0.8 * width), 200, kMaxDisplayPoints);
    const double count = static_cast<double>(n);
    // For n = 8000 the factor is 0.25 to the power 1.5, or 0.125, giving 1000; a plot 1000 wide
    // asks for 800, so 1000 wins.
    const qsizetype byCount =
        roundHalfAway(count * std::min(1.0, std::pow(static_cast<double>(kMaxDisplayPoints) / count, 1.5)));
    return std::clamp<qsizetype>(std::max(byWidth, byCount), 3, kMaxDisplayPoints);
}

EnergyRecords lttbSample(const EnergyRecords &records, qsizetype target, ChartSeries::ValueOf valueOf) {
    const qsizetype n = records.size();
    if (target >= n || target < 3 || n < 3)
        return records;
    EnergyRecords sample;
    sample.reserve(target);
    lttbIndices(
        n, target, [&](qsizetype i) { return static_cast<double>(records[i].time()); },
        [&](qsizetype i) { return valueOf(records[i]); }, [&](qsizetype i) { sample.append(records[i]); });
    return sample;
}

EnergyRecords downsampleForDisplay(const EnergyRecords &records, ChartSeries::ValueOf valueOf, double plotWidth) {
    const qsizetype n = records.size();
    if (n <= kMaxDisplayPoints)
        return records;
    return lttbSample(records, displayTarget(n, plotWidth), valueOf);
}

} // namespace ChartDownsample

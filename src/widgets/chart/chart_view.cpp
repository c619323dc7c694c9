// SPDX-License-Identifier: MIT
#include "widgets/chart/chart_view.h"

#include <algorithm>
#include <cmath>

namespace ChartView {

namespace {

// For a full range shorter than kMinSpan the minimum is the range itself, which keeps the lower
// bound of the clamps from exceeding the upper one.
double minimumSpan(const AxisRange &full) {
    return std::min(kMinSpan, full.max - full.min);
}

// A window of the given span starting at `min`, slid back inside `full`.
AxisRange placed(double min, double span, const AxisRange &full) {
    // The span is settled first because the highest allowed start depends on it. In a full range
    // of 0 to 100, a span of 30 starting at 90 is moved to 70 to 100.
    span = std::clamp(span, minimumSpan(full), full.max - full.min);
    min = std::clamp(min, full.min, full.max - span);
    return AxisRange{min, min + span, 0.0};
}

} // namespace

AxisRange zoomAround(const AxisRange &view, double anchor, double factor, const AxisRange &full) {
    const double span = view.max - view.min;
    // Written as negations so that NaN is turned away as well; the view is then only fitted into
    // the full range.
    if (!(factor > 0) || !std::isfinite(factor) || !(span > 0))
        return placed(view.min, span, full);
    anchor = std::clamp(anchor, view.min, view.max);
    const double share = (anchor - view.min) / span;
    const double newSpan = std::clamp(span * factor, minimumSpan(full), full.max - full.min);
    return placed(anchor - share * newSpan, newSpan, full);
}

AxisRange panBy(const AxisRange &view, double delta, const AxisRange &full) {
    if (!std::isfinite(delta))
        delta = 0.0;
    // The span is kept, so panning stops at the edge: 20 to 50 moved by 80 within 0 to 100 ends at
    // 70 to 100.
    return placed(view.min + delta, view.max - view.min, full);
}

AxisRange spanning(double from, double to, const AxisRange &full) {
    // Only the part of the band that lies inside the full range counts.
    const double lo = std::clamp(std::min(from, to), full.min, full.max);
    const double hi = std::clamp(std::max(from, to), full.min, full.max);
    // A band that is too narrow, even a single point, is widened evenly about its middle.
    const double span = std::max(hi - lo, minimumSpan(full));
    return placed((lo + hi) / 2 - span / 2, span, full);
}

bool coversAll(const AxisRange &view, const AxisRange &full) {
    return view.min <= full.min && view.max >= full.max;
}

double timeAtScreen(double x, const AxisRange &view, double left, double right) {
    if (!(right > left))
        return view.min;
    // x is not clamped, so a position outside the plot gives a time outside the view. With edges
    // 50 and 250 and a view of 0 to 100, x = 100 gives 25.
    return view.min + (x - left) / (right - left) * (view.max - view.min);
}

} // namespace ChartView

#include "model/series_statistics.h"

namespace ChartView {

// Takes the closest record time over all series; on a tie the earlier series wins, and without any
// record t comes back unchanged.
double snapToRecord(const ChartSeriesList &seriesList, double t) {
    std::optional<double> best;
    for (const ChartSeriesPtr &series : seriesList) {
        if (!series)
            continue;
        const qsizetype i = SeriesStatistics::nearestRecord(series->records(), t);
        if (i < 0)
            continue;
        const auto time = static_cast<double>(series->records()[i].time());
        if (!best || std::abs(time - t) < std::abs(*best - t))
            best = time;
    }
    return best.value_or(t);
}

// Steps to the nearest record strictly after or before t across all series. The binary searches
// need each series sorted by ascending time. The result is empty at the end of the data and for
// direction 0.
std::optional<double> neighbourRecordTime(const ChartSeriesList &seriesList, double t, int direction) {
    std::optional<double> best;
    for (const ChartSeriesPtr &series : seriesList) {
        if (!series)
            continue;
        const EnergyRecords &records = series->records();
        if (direction > 0) {
            // upper_bound passes over records at t itself: from 30 among 10, 30 and 50 it finds
            // 50.
            const auto at = std::upper_bound(records.begin(), records.end(), t, [](double v, const EnergyModel &r) {
                return v < static_cast<double>(r.time());
            });
            if (at != records.end() && (!best || static_cast<double>(at->time()) < *best))
                best = static_cast<double>(at->time());
        } else if (direction < 0) {
            // lower_bound stops at the first record not before t, so the one in front of it is
            // strictly earlier: from 30 that is 10.
            const auto at = std::lower_bound(records.begin(), records.end(), t, [](const EnergyModel &r, double v) {
                return static_cast<double>(r.time()) < v;
            });
            if (at != records.begin() && (!best || static_cast<double>(std::prev(at)->time()) > *best))
                best = static_cast<double>(std::prev(at)->time());
        }
    }
    return best;
}

} // namespace ChartView

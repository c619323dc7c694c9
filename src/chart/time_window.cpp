// SPDX-License-Identifier: MIT
#include "chart/time_window.h"

#include "model/series_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace TimeWindow {

namespace {

// A full range shorter than kMinSpan becomes its own minimum, which keeps the lower bound of the
// clamp in placed() from exceeding the upper one.
double minimumSpan(const AxisRange &full) {
    return std::min(kMinSpan, full.max - full.min);
}

// A window of the given span starting at `min`, slid back inside `full`.
AxisRange placed(double min, double span, const AxisRange &full) {
    // The span is limited first because the next clamp needs full.max - span to be no less than
    // full.min.
    span = std::clamp(span, minimumSpan(full), full.max - full.min);
    // Sliding keeps the span: in a full range of 0 to 100, a span of 30 asked for at 90 starts at
    // 70.
    min = std::clamp(min, full.min, full.max - span);
    return AxisRange{min, min + span, 0.0};
}

} // namespace

AxisRange zoomAround(const AxisRange &view, double anchor, double factor, const AxisRange &full) {
    const double span = view.max - view.min;
    // The negated comparisons also catch NaN; the view then keeps its span as far as the limits
    // allow.
    if (!(factor > 0) || !std::isfinite(factor) || !(span > 0))
        return placed(view.min, span, full);
    anchor = std::clamp(anchor, view.min, view.max);
    const double share = (anchor - view.min) / span;
    // Limited before the start is derived from it, so that the anchor keeps its share of the
    // window. Zooming 0 to 100 by 0.5 around 25 gives a share of 0.25 and, if the limits allow a
    // span of 50, a start of 12.5.
    const double newSpan = std::clamp(span * factor, minimumSpan(full), full.max - full.min);
    return placed(anchor - share * newSpan, newSpan, full);
}

AxisRange panBy(const AxisRange &view, double delta, const AxisRange &full) {
    if (!std::isfinite(delta))
        delta = 0.0;
    return placed(view.min + delta, view.max - view.min, full);
}

AxisRange spanning(double from, double to, const AxisRange &full) {
    // Only the part of the band that lies inside the full range counts.
    const double lo = std::clamp(std::min(from, to), full.min, full.max);
    const double hi = std::clamp(std::max(from, to), full.min, full.max);
    // A band that is too narrow, even a single point, widens evenly about its middle; placed()
    // then shifts it if it crosses an end.
    const double span = std::max(hi - lo, minimumSpan(full));
    return placed((lo + hi) / 2 - span / 2, span, full);
}

bool coversAll(const AxisRange &view, const AxisRange &full) {
    return view.min <= full.min && view.max >= full.max;
}

double timeAtScreen(double x, const AxisRange &view, double left, double right) {
    if (!(right > left))
        return view.min;
    // Not clamped: an x outside left to right gives a time outside the view.
    return view.min + (x - left) / (right - left) * (view.max - view.min);
}

double snapToRecord(const ChartSeriesList &seriesList, double t) {
    std::optional<double> best;
    for (const ChartSeriesPtr &series : seriesList) {
        if (!series)
            continue;
        const qsizetype i = SeriesStatistics::nearestRecord(series->records(), t);
        if (i < 0)
            continue;
        const auto time = static_cast<double>(series->records()[i].time());
        // The strict comparison leaves a tie with the earlier series in the list.
        if (!best || std::abs(time - t) < std::abs(*best - t))
            best = time;
    }
    return best.value_or(t);
}

std::optional<double> neighbourRecordTime(const ChartSeriesList &seriesList, double t, int direction) {
    constexpr double kAll = std::numeric_limits<double>::infinity();
    std::optional<double> best;
    for (const ChartSeriesPtr &series : seriesList) {
        if (!series || direction == 0)
            continue;
        const EnergyRecords &records = series->records();
        // The first record after t, or the last one before it.
        qsizetype i = -1;
        if (direction > 0)
            i = SeriesStatistics::recordsBetween(records, -kAll, t).end;
        else
            i = SeriesStatistics::recordsBetween(records, t, kAll).first - 1;
        // Skips a series with no record on that side of t, where i is -1 or the record count.
        if (i < 0 || i >= records.size())
            continue;
        const auto time = static_cast<double>(records[i].time());
        if (!best || (direction > 0 ? time < *best : time > *best))
            best = time;
    }
    return best;
}

} // namespace TimeWindow

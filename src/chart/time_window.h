// SPDX-License-Identifier: MIT
#pragma once

#include "chart/chart_scales.h"
#include "model/chart_series.h"

#include <optional>

// The part of the time axis the chart shows: zooming and panning as pure
// steps on time windows (AxisRange with min and max in seconds). A window is
// always kept inside the full range the chart would show unzoomed, and never
// narrower than kMinSpan (or the full range, when that is narrower).
namespace TimeWindow {

// The narrowest window, in seconds: a few records at the slowest rate.
inline constexpr double kMinSpan = 5.0;

// `view` scaled by `factor` (below 1 zooms in) with the time `anchor` kept at
// the same place on the screen.
AxisRange zoomAround(const AxisRange &view, double anchor, double factor, const AxisRange &full);

// `view` moved by `delta` seconds, stopping at the ends of the full range.
AxisRange panBy(const AxisRange &view, double delta, const AxisRange &full);

// The window from one time to another (in either order), widened to kMinSpan
// around its centre when narrower.
AxisRange spanning(double from, double to, const AxisRange &full);

// Whether `view` shows all of `full` (the chart is not zoomed).
bool coversAll(const AxisRange &view, const AxisRange &full);

// The time under a screen x of a plot from `left` to `right` showing `view`.
double timeAtScreen(double x, const AxisRange &view, double left, double right);

// The time of the record nearest to t among all series (t itself when no
// series has a record).
double snapToRecord(const ChartSeriesList &seriesList, double t);

// The nearest record time after t (direction > 0) or before it (direction
// < 0) among all series; nothing when there is none that way.
std::optional<double> neighbourRecordTime(const ChartSeriesList &seriesList, double t, int direction);

} // namespace TimeWindow

// SPDX-License-Identifier: MIT
#pragma once

#include "chart/chart_painter.h"
#include "chart/chart_scales.h"
#include "model/series_note.h"

#include <QList>
#include <QPainter>
#include <QPointF>

#include <functional>
#include <optional>

// The notes on the chart: a flag at a note's time, a shaded band over a
// range, and which note lies under the pointer (its text is the tooltip).
namespace ChartNotes {
// The time axis' place of a series' second; none: not shown. The chart's
// axis is the series' own seconds (`identity`); a clock-time view places
// each series at its start.
using AxisTimeOf = std::function<std::optional<double>(const ChartSeries &, double seriesSeconds)>;
std::optional<double> identity(const ChartSeries &series, double seriesSeconds);

// A note where the plot shows it: the x of its start and of its end (the
// same for a note at a time).
struct Placed {
    qsizetype index = 0; // in the notes given
    double x0 = 0;
    double x1 = 0;
};
// The notes that fall in the plot, at their x.
QList<Placed> place(const SeriesNotes &notes, const AxisTimeOf &axisTimeOf, const PlotArea &plot,
                    const AxisRange &range);

// How far from a flag the pointer still points at it, in pixels.
inline constexpr double kHitSlack = 4.0;
inline constexpr double kFlagHeight = 12.0;

void draw(QPainter &painter, const PlotArea &plot, const QList<Placed> &placed, const SeriesNotes &notes);
// The note under `point`, as an index into the notes: a flag's line or
// flag, or anywhere in a band.
std::optional<qsizetype> noteAt(const QList<Placed> &placed, const PlotArea &plot, const QPointF &point);
} // namespace ChartNotes

// SPDX-License-Identifier: MIT
#pragma once

#include "chart/chart_painter.h"
#include "model/chart_series.h"

#include <QList>
#include <QPointF>
#include <QRgb>
#include <QSizeF>
#include <QString>

#include <optional>

class ChartSeriesCache;
class QPainter;

// What the chart draws over its rendering while the user explores it: the
// two markers, the rubber band of a range zoom and the crosshair with its
// readout. Kept apart from the chart itself, so that a pointer move only
// repaints these and never the series.
namespace ChartOverlay {

// One line of the readout: a series' colour (none for the time line) and text.
struct ReadoutLine {
    std::optional<QRgb> color;
    QString text;
};

// The readout for the time t: "Time: …" and, for each series with records,
// its name and its value at the record nearest to t ("—" when t lies more
// than a second outside the series' records, "no records" when it lies
// inside a gap of the series more than a second from its records). The
// series' gaps come from `cache` when given (the painter's), else are found
// here.
QList<ReadoutLine> readoutAt(const ChartSeriesList &seriesList, double t, ChartSeriesCache *cache = nullptr);

// The record of `series` that the readout shows for t, or -1.
qsizetype readoutRecord(const ChartSeries &series, double t, ChartSeriesCache *cache = nullptr);

// Marker names: "A" and "B".
QString markerName(int index);

// Vertical lines at the markers' times with their names in tags at the top of
// the plot (the active one filled), and between two markers a tag with Δt.
void drawMarkers(QPainter &painter, const PlotArea &plot, const AxisRange &xRange,
                 const std::optional<double> (&markers)[2], int activeMarker);

// The shaded band of a range zoom between two screen x.
void drawRubberBand(QPainter &painter, const PlotArea &plot, double x0, double x1);

// A vertical line at x across the plot, a dot at each given point, and the
// readout box beside the pointer, kept inside the surface.
struct Dot {
    QPointF at;
    QRgb color;
};
void drawCrosshair(QPainter &painter, const PlotArea &plot, const QSizeF &surface, double x, double pointerY,
                   const QList<Dot> &dots, const QList<ReadoutLine> &lines);

} // namespace ChartOverlay

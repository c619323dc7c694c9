// SPDX-License-Identifier: MIT
#pragma once

#include "model/chart_series.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

class QFontMetricsF;

// One axis of the chart: the values at the two edges of the plot and, for a
// value axis, the distance between neighbouring ticks.
struct AxisRange {
    double min = 0.0;
    double max = 0.0;
    double interval = 0.0;

    bool operator==(const AxisRange &) const = default;
};

using TickList = QList<double>;

// The scale layer of the chart painter: ranges with headroom, nice tick
// intervals, tick lists and label texts. Everything here is a pure function
// of the series and the plot geometry; what is measured per series can be
// kept between passes (ChartSeriesCache).
namespace ChartScales {

// What the ranges need of one series: its largest time and its smallest and
// largest finite value (infinite while it has none).
struct SeriesExtent {
    bool hasRecords = false;
    std::int64_t largestTime = 0;
    double smallest = std::numeric_limits<double>::infinity();
    double largest = -std::numeric_limits<double>::infinity();
};

SeriesExtent measureSeries(const ChartSeries &series);

// Where the ranges get the extent of a series: measured on the spot, or kept
// from an earlier pass (the records of a series never change).
using ExtentOf = std::function<SeriesExtent(const ChartSeries &)>;

// Time axis: always starts at (or a hair left of) 0 and ends 0.45 % past the
// last record; 0 … 100.45 when there is no record at all.
AxisRange calculateXRange(const ChartSeriesList &seriesList);
AxisRange calculateXRange(const ChartSeriesList &seriesList, const ExtentOf &extentOf);

// Value axis of one data type; absent when there is no type or none of its
// series has a record. The secondary axis gets more headroom for small values
// so that its line sits below the primary one.
std::optional<AxisRange> calculateYRange(const ChartSeriesList &seriesList, std::optional<Quantity> dataType,
                                         bool isSecondary = false);
std::optional<AxisRange> calculateYRange(const ChartSeriesList &seriesList, std::optional<Quantity> dataType,
                                         bool isSecondary, const ExtentOf &extentOf);

double getAdjustedMaxY(double value, double factor);
double getAdjustedMinY(double value, double factor);

// About eight intervals over the span, in steps of 2, 2.5 or 5 of a power of ten.
double calculateNiceInterval(double span);
// 1, 2, 5 or 10 times a power of ten, at least the rough interval.
double makeNiceInterval(double rough);
double calculateXIntervalForLargeRange(int targetCount, double span);

// How the time axis reads: seconds since the log started; the same as
// h:mm:ss once the log runs an hour or more (tens of thousands of seconds
// read badly); or the time of day, from the log's start, when the view asks
// for it and the start is known.
struct TimeLabels {
    enum class Style { Seconds, HoursMinutesSeconds, ClockTime };
    Style style = Style::Seconds;
    QDateTime start;            // ClockTime: when the log's second 0 was, to the second
    bool startEstimated = true; // ClockTime: worked out from the download, not set by the user

    bool operator==(const TimeLabels &) const = default;
};

// The labels for a chart whose whole time axis is `fullRange`; a valid
// `clockStart` asks for the time of day.
TimeLabels timeLabelsFor(const AxisRange &fullRange, const QDateTime &clockStart = {}, bool startEstimated = true);

// Whole seconds; a narrow plot (compact) gets fewer, thinned ticks. Ticks
// read as h:mm:ss or clock time fall on round minutes and hours of what
// they read (10:15:00 rather than 10:13:27).
TickList calculateXTicks(const AxisRange &xRange, bool compact, const TimeLabels &labels = {});
// 1, 2, 5, 10, 15 or 30 seconds or minutes, or 1, 2, 3, 6 or 12 hours: the
// first at least `rough`.
double makeNiceTimeInterval(double rough);
// The ticks a narrow plot keeps of seven or more: four fewer (at least five),
// the ends and 0 among them, the rest spread evenly.
TickList thinTicksForNarrowPlot(const TickList &ticks);
TickList calculateYTicks(const AxisRange &yRange);

// A tick's label. On the clock a tick at midnight reads as its day ("19 Dec").
QString formatXValue(double value, const TimeLabels &labels = {});
// Whether the clock time axis, showing `shown`, crosses midnight.
bool spansMidnight(const AxisRange &shown, const TimeLabels &labels);
// On the clock, the time at `value` for the pointer's readout: the time of
// day, with the date where the view spans midnight; "" off the clock.
QString pointedTimeText(double value, const TimeLabels &labels, const AxisRange &shown);
QString timeAxisTitle(const TimeLabels &labels);
QString formatYValueHighPrecision(double value);

// Widest label of the axis as the painter draws it (0 for an absent axis).
double estimateMaxYAxisLabelWidth(const std::optional<AxisRange> &yRange, const QFontMetricsF &labelMetrics);

} // namespace ChartScales

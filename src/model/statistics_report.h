// SPDX-License-Identifier: MIT
#pragma once

#include "model/chart_series.h"
#include "model/series_statistics.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// The statistics of the series on the chart over the time in view, and the
// figures between two markers: as rich text for the panel and as
// tab-separated text for the clipboard (numbers in W, A, V, J and seconds,
// so that a spreadsheet takes them as they are).
namespace StatisticsReport {

using Markers = std::optional<double>[2];

// Series without records are left out. `from` and `to` bound the time in
// view (the whole series when they are infinite). The figures count the time
// the records cover (see SeriesStatistics::Figures); a series with a gap in
// range says so where the duration stands: "over 1:59 (119 s) of records;
// 2:44:43 (9883 s) without records left out", and the clipboard's table is
// followed by a line of each such series' name and those words. A marker
// inside a gap of a series reads "no records" for it.
// With a battery, each series that can answers how long it would last at the
// mean consumption in view and how much of it that stretch used. With a
// `clockOrigin` (the axis's second 0 on the clock) the times in view and
// the markers read as times of day; durations stay durations.
QString panelHtml(const ChartSeriesList &seriesList, double from, double to, const Markers &markers,
                  const std::optional<SeriesStatistics::BatteryCapacity> &battery = std::nullopt,
                  const QDateTime &clockOrigin = {});
QString clipboardText(const ChartSeriesList &seriesList, double from, double to, const Markers &markers);
// The same figures of every series (those without records too) for a
// program to read: {"columns": [{"name", "type", "records", "duration_s",
// "uncovered_s" (the seconds across gaps, 0 without one), "min", "mean",
// "max" (in the column's unit), and where the type has one "energy_wh" and
// "energy_j" (power, energy), "mean_power_w" (energy), "charge_mah"
// (current)}]}, a figure the records cannot give as null.
QJsonObject figuresJson(const ChartSeriesList &seriesList, double from, double to);
// Whether any series has a record with from <= time <= to.
bool anyRecordBetween(const ChartSeriesList &seriesList, double from, double to);

// "0.03417 Wh", "12.35 mAh": four significant digits and the unit.
QString figureText(double value, const char *unit);

} // namespace StatisticsReport

// SPDX-License-Identifier: MIT
#pragma once

#include "model/chart_series.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the chart legend shows and how tall its box is: pure functions of the
// series list, the two axis units and the window height, so they can be
// checked without pixels.
namespace ChartLegend {

// The legend groups series by unit; this is the unit of a data type.
QString getUnitForDataType(Quantity dataType);

struct Group {
    QString unit;
    ChartSeriesList series;
};

// Series with records grouped by unit, units in the order first met and
// series in list order within a unit.
QList<Group> groupByUnit(const ChartSeriesList &seriesList);

// Primary unit first, then the secondary one, then any other unit in group order.
QStringList unitOrder(const QList<Group> &groups, const QString &primaryUnit, const QString &secondaryUnit);

// Rows are estimated at 20 each with a gap of 4 between them, plus 3.
double estimateHeight(qsizetype rows);

// The largest box the legend may take: 0.7 × 0.28 of the window height.
double maxHeight(double windowHeight);

struct Layout {
    ChartSeriesList rows; // legend rows, top to bottom
    qsizetype itemCount = 0;
    double estimate = 0.0;
    double maxHeight = 0.0;
    bool scrolling = false; // more than 8 rows, or taller than allowed
    double boxHeight = 0.0; // including the padding of 8 on each side
};

Layout layout(const ChartSeriesList &seriesList, const QString &primaryUnit, const QString &secondaryUnit,
              double maxHeight);

inline constexpr double kBoxWidth = 155.0;
inline constexpr double kPadding = 8.0;
inline constexpr double kMinBoxHeight = 40.0;
inline constexpr int kMaxRowsWithoutScrolling = 8;

} // namespace ChartLegend

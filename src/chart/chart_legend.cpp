// SPDX-License-Identifier: MIT
#include "chart/chart_legend.h"

#include "model/data_types.h"

#include <algorithm>

namespace ChartLegend {

// Arranges the chart legend: series with records are grouped by unit, the groups are put in order
// with the primary and secondary units first, and the box height follows from the row count.
// layout runs these steps in turn and keeps nothing between calls. Units are compared as text, so
// quantities with the same unit string share a group.
QString getUnitForDataType(Quantity dataType) {
    return DataTypes::unit(dataType);
}

QList<Group> groupByUnit(const ChartSeriesList &seriesList) {
    QList<Group> groups;
    for (const auto &series : seriesList) {
        if (series->records().isEmpty())
            continue;
        const QString unit = getUnitForDataType(series->dataType());
        // Groups stand in the order their units first appear, and series keep their input order
        // within a group.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group &g) { return g.unit == unit; });
        if (it == groups.end())
            groups.append({unit, {series}});
        else
            it->series.append(series);
    }
    return groups;
}

QStringList unitOrder(const QList<Group> &groups, const QString &primaryUnit, const QString &secondaryUnit) {
    QStringList order;
    if (!primaryUnit.isEmpty())
        order << primaryUnit;
    if (!secondaryUnit.isEmpty() && secondaryUnit != primaryUnit)
        order << secondaryUnit;
    for (const auto &group : groups)
        if (!order.contains(group.unit))
            order << group.unit;
    return order;
}

double estimateHeight(qsizetype rows) {
    // Three rows give 60 + 8 + 3 = 71; no rows give -1, which layout raises to the minimum box
    // height.
    return 20.0 * static_cast<double>(rows) + 4.0 * static_cast<double>(rows - 1) + 3.0;
}

double maxHeight(double windowHeight) {
    // A window 1000 high allows a legend of 196.
    return windowHeight * 0.7 * 0.28;
}

Layout layout(const ChartSeriesList &seriesList, const QString &primaryUnit, const QString &secondaryUnit,
              double maxHeight) {
    Layout result;
    const QList<Group> groups = groupByUnit(seriesList);
    for (const QString &unit : unitOrder(groups, primaryUnit, secondaryUnit)) {
        // A preferred unit that no series uses matches no group and adds no rows.
        for (const auto &group : groups)
            if (group.unit == unit)
                result.rows += group.series;
    }
    result.itemCount = result.rows.size();
    result.estimate = estimateHeight(result.itemCount);
    // A negative limit becomes 0, so the box height cannot turn negative.
    result.maxHeight = std::max(0.0, maxHeight);
    result.scrolling = result.itemCount > kMaxRowsWithoutScrolling || result.estimate > result.maxHeight;
    // A window too low for the minimum box (under about 204) gets the largest
    // box it allows: the legend never grows past its share of the window.
    result.boxHeight =
        result.scrolling ? result.maxHeight : std::min(std::max(result.estimate, kMinBoxHeight), result.maxHeight);
    return result;
}

} // namespace ChartLegend

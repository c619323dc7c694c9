// SPDX-License-Identifier: MIT
#include "operation/operation_state.h"

#include "model/data_types.h"

// Answers questions about the chart by walking the series list afresh on each call, so no count or
// type list has to be kept in step with it. addSeries() and clearAllData() change the series and
// the axis types together, and both end in refreshChart(), which notifies the list and both axes.
int OperationState::seriesCount() const {
    return static_cast<int>(seriesList().size());
}

// Types come in order of first appearance: series of types A, B, A give A, B.
QList<Quantity> OperationState::allDataTypes() const {
    QList<Quantity> types;
    for (const auto &s : seriesList())
        if (!types.contains(s->dataType()))
            types << s->dataType();
    return types;
}

ChartSeriesList OperationState::getSeriesByType(Quantity dataType) const {
    ChartSeriesList result;
    for (const auto &s : seriesList())
        if (s->dataType() == dataType)
            result << s;
    return result;
}

ChartSeriesList OperationState::primaryAxisSeries() const {
    return primaryDataType() ? getSeriesByType(*primaryDataType()) : ChartSeriesList{};
}

ChartSeriesList OperationState::secondaryAxisSeries() const {
    return secondaryDataType() ? getSeriesByType(*secondaryDataType()) : ChartSeriesList{};
}

// An axis that has a type but no series of it gets an empty unit, the same as an axis without a
// type.
QString OperationState::axisUnit(std::optional<Quantity> axisType) const {
    if (!axisType || getSeriesByType(*axisType).isEmpty())
        return {};
    return DataTypes::unit(*axisType);
}

QString OperationState::primaryAxisUnit() const {
    return axisUnit(primaryDataType());
}
QString OperationState::secondaryAxisUnit() const {
    return axisUnit(secondaryDataType());
}

bool OperationState::hasValidSeries() const {
    for (const auto &s : seriesList())
        if (!s->records().isEmpty())
            return true;
    return false;
}

ChartSeriesPtr OperationState::addSeries(const EnergyRecords &records, Quantity dataType, std::uint32_t lineColor,
                                         const QString &lineName, const SeriesOrigin &origin) {
    // The axes are settled before the series joins the list, so whoever reads the new list finds
    // an axis for it.
    const ChartAxes next = axes().with(dataType);
    if (next.left() != primaryDataType())
        primaryDataType.set(next.left());
    if (next.right() != secondaryDataType())
        secondaryDataType.set(next.right());
    auto series = std::make_shared<ChartSeries>(dataType, lineName, lineColor, records, origin);
    seriesList.modify([&](ChartSeriesList &list) { list.append(series); });
    refreshChart();
    return series;
}

void OperationState::clearAllData() {
    seriesList.modify([](ChartSeriesList &list) { list.clear(); });
    primaryDataType.set(std::nullopt);
    secondaryDataType.set(std::nullopt);
    primaryDataType.refresh();
    secondaryDataType.refresh();
    refreshChart();
}

void OperationState::refreshChart() {
    seriesList.refresh();
    primaryDataType.refresh();
    secondaryDataType.refresh();
}

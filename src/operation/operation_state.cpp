// SPDX-License-Identifier: MIT
#include "operation/operation_state.h"

#include "model/data_types.h"

int OperationState::seriesCount() const { return static_cast<int>(seriesList().size()); }

QStringList OperationState::allDataTypes() const {
    QStringList types;
    for (const auto &s : seriesList())
        if (!types.contains(s->dataType()))
            types << s->dataType();
    return types;
}

ChartSeriesList OperationState::getSeriesByType(const QString &dataType) const {
    ChartSeriesList result;
    for (const auto &s : seriesList())
        if (s->dataType() == dataType)
            result << s;
    return result;
}

ChartSeriesList OperationState::primaryAxisSeries() const {
    return primaryDataType().isEmpty() ? ChartSeriesList{} : getSeriesByType(primaryDataType());
}

ChartSeriesList OperationState::secondaryAxisSeries() const {
    return secondaryDataType().isEmpty() ? ChartSeriesList{} : getSeriesByType(secondaryDataType());
}

QString OperationState::axisUnit(const QString &axisType) const {
    if (axisType.isEmpty() || getSeriesByType(axisType).isEmpty())
        return {};
    return DataTypes::unitFor(axisType);
}

QString OperationState::primaryAxisUnit() const { return axisUnit(primaryDataType()); }
QString OperationState::secondaryAxisUnit() const { return axisUnit(secondaryDataType()); }

bool OperationState::hasValidSeries() const {
    for (const auto &s : seriesList())
        if (!s->records().isEmpty())
            return true;
    return false;
}

bool OperationState::canAddDataType(const QString &dataType) const {
    if (primaryDataType().isEmpty())
        return true;
    if (secondaryDataType().isEmpty())
        return true;
    if (dataType == primaryDataType())
        return true;
    return dataType == secondaryDataType();
}

ChartSeriesPtr OperationState::addSeries(const EnergyRecords &records, const QString &dataType,
                                         std::uint32_t lineColor, const QString &lineName) {
    if (primaryDataType().isEmpty())
        primaryDataType.set(dataType);
    else if (secondaryDataType().isEmpty() && primaryDataType() != dataType)
        secondaryDataType.set(dataType);
    auto series = std::make_shared<ChartSeries>(dataType, lineName, lineColor, records);
    seriesList.modify([&](ChartSeriesList &list) { list.append(series); });
    refreshChart();
    return series;
}

void OperationState::clearAllData() {
    seriesList.modify([](ChartSeriesList &list) { list.clear(); });
    primaryDataType.set(QString());
    secondaryDataType.set(QString());
    primaryDataType.refresh();
    secondaryDataType.refresh();
    refreshChart();
}

void OperationState::refreshChart() {
    seriesList.refresh();
    primaryDataType.refresh();
    secondaryDataType.refresh();
}

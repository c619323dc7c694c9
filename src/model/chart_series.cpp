// SPDX-License-Identifier: MIT
#include "model/chart_series.h"

#include "model/data_types.h"

ChartSeries::ChartSeries(QString dataType, QString lineName, std::uint32_t lineColor, EnergyRecords records)
    : data(std::move(records)), _dataType(std::move(dataType)), _lineName(std::move(lineName)), _lineColor(lineColor) {}

double ChartSeries::getDisplayValue(const EnergyModel &record) const {
    return displayValueOf()(record);
}

ChartSeries::ValueOf ChartSeries::displayValueOf() const {
    if (const std::optional<Quantity> quantity = DataTypes::fromKey(_dataType))
        return DataTypes::info(*quantity).valueOf;
    return [](const EnergyModel &) { return 0.0; };
}

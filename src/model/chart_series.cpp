// SPDX-License-Identifier: MIT
#include "model/chart_series.h"

#include "model/data_types.h"

ChartSeries::ChartSeries(Quantity dataType, QString lineName, std::uint32_t lineColor, EnergyRecords records,
                         std::optional<MeterIdentity> meter)
    : data(std::move(records)), _dataType(dataType), _lineName(std::move(lineName)), _lineColor(lineColor),
      _meter(std::move(meter)) {}

double ChartSeries::getDisplayValue(const EnergyModel &record) const {
    return displayValueOf()(record);
}

ChartSeries::ValueOf ChartSeries::displayValueOf() const {
    return DataTypes::info(_dataType).valueOf;
}

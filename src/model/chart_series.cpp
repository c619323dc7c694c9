// SPDX-License-Identifier: MIT
#include "model/chart_series.h"

#include "model/data_types.h"

ChartSeries::ChartSeries(Quantity dataType, QString lineName, std::uint32_t lineColor, EnergyRecords records,
                         SeriesOrigin origin)
    : data(std::move(records)), _dataType(dataType), _lineName(std::move(lineName)), _lineColor(lineColor),
      _origin(std::move(origin)) {}

QDateTime estimatedLogStart(const QDateTime &readAt, std::int64_t lastRecordTime) {
    return readAt.addSecs(-lastRecordTime);
}

double ChartSeries::getDisplayValue(const EnergyModel &record) const {
    return displayValueOf()(record);
}

ChartSeries::ValueOf ChartSeries::displayValueOf() const {
    return DataTypes::info(_dataType).valueOf;
}

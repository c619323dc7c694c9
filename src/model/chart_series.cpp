// SPDX-License-Identifier: MIT
#include "model/chart_series.h"

ChartSeries::ChartSeries(QString dataType, QString lineName, std::uint32_t lineColor, EnergyRecords records)
    : data(std::move(records)), _dataType(std::move(dataType)), _lineName(std::move(lineName)), _lineColor(lineColor) {}

double ChartSeries::getDisplayValue(const EnergyModel &record) const {
    return displayValueOf()(record);
}

ChartSeries::ValueOf ChartSeries::displayValueOf() const {
    if (_dataType == QLatin1String("power"))
        return [](const EnergyModel &r) { return r.power(); };
    if (_dataType == QLatin1String("current"))
        return [](const EnergyModel &r) { return r.current(); };
    if (_dataType == QLatin1String("voltage"))
        return [](const EnergyModel &r) { return r.voltage(); };
    if (_dataType == QLatin1String("energy"))
        return [](const EnergyModel &r) { return r.energy(); };
    return [](const EnergyModel &) { return 0.0; };
}

#include "model/chart_series.h"

ChartSeries::ChartSeries(QString dataType, QString lineName, std::uint32_t lineColor, EnergyRecords records)
    : data(std::move(records)), _dataType(std::move(dataType)), _lineName(std::move(lineName)), _lineColor(lineColor) {}

double ChartSeries::getDisplayValue(const EnergyModel &record) const {
    if (_dataType == QLatin1String("power"))
        return record.power();
    if (_dataType == QLatin1String("current"))
        return record.current();
    if (_dataType == QLatin1String("voltage"))
        return record.voltage();
    if (_dataType == QLatin1String("energy"))
        return record.energy();
    return 0.0;
}

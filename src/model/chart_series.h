// SPDX-License-Identifier: MIT
#pragma once

#include "core/observable.h"
#include "model/energy_model.h"
#include "model/quantity.h"

#include <QString>

#include <cstdint>
#include <memory>

// One downloaded series: a quantity, a name, a colour (ARGB) and its records
// in ascending time, one per second at most. Created once, never changed;
// series are shared by pointer and compare by identity.
class ChartSeries {
public:
    ChartSeries(Quantity dataType, QString lineName, std::uint32_t lineColor, EnergyRecords records);

    Quantity dataType() const { return _dataType; }
    const QString &lineName() const { return _lineName; }
    std::uint32_t lineColor() const { return _lineColor; }
    const EnergyRecords &records() const { return data.get(); }

    // The value this series plots for a record: its quantity's field.
    double getDisplayValue(const EnergyModel &record) const;

    // The same choice resolved once, for readers that walk thousands of
    // records (the chart).
    using ValueOf = double (*)(const EnergyModel &);
    ValueOf displayValueOf() const;

    Observable<EnergyRecords> data;

private:
    Quantity _dataType;
    QString _lineName;
    std::uint32_t _lineColor;
};

using ChartSeriesPtr = std::shared_ptr<ChartSeries>;
using ChartSeriesList = QList<ChartSeriesPtr>;

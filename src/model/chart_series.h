// SPDX-License-Identifier: MIT
#pragma once

#include "core/observable.h"
#include "model/device_entry.h"
#include "model/energy_model.h"
#include "model/quantity.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// One downloaded series: a quantity, a name, a colour (ARGB), its records in
// ascending time, one per second at most, and the meter it came from when it
// came from one (not a file). Created once, never changed;
// series are shared by pointer and compare by identity.
class ChartSeries {
public:
    ChartSeries(Quantity dataType, QString lineName, std::uint32_t lineColor, EnergyRecords records,
                std::optional<MeterIdentity> meter = std::nullopt);

    Quantity dataType() const { return _dataType; }
    const QString &lineName() const { return _lineName; }
    std::uint32_t lineColor() const { return _lineColor; }
    const std::optional<MeterIdentity> &meter() const { return _meter; }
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
    std::optional<MeterIdentity> _meter;
};

using ChartSeriesPtr = std::shared_ptr<ChartSeries>;
using ChartSeriesList = QList<ChartSeriesPtr>;

// SPDX-License-Identifier: MIT
#pragma once

#include "model/quantity.h"
#include "model/units.h"

#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

// One decoded meter record. Immutable; the display pairs are chosen once at
// construction so a record can be printed without further work.
class EnergyModel {
public:
    static EnergyModel fromDeviceData(double voltage, double current, double energy, std::int64_t time);
    // A record that knows one quantity only, as a CSV column holds it: the
    // quantity `dataType` is `value`, every other quantity is 0. A power
    // record therefore keeps its power although voltage × current is 0.
    static EnergyModel fromQuantity(Quantity dataType, double value, std::int64_t time);

    double voltage() const { return _voltage; }
    double current() const { return _current; }
    std::int64_t time() const { return _time; }
    double energy() const { return _energy; }
    double power() const { return _power; }

    double voltageDisplayValue() const { return _voltageDisplay.value; }
    VoltageUnit voltageDisplayUnit() const { return _voltageDisplay.unit; }
    double currentDisplayValue() const { return _currentDisplay.value; }
    CurrentUnit currentDisplayUnit() const { return _currentDisplay.unit; }
    double powerDisplayValue() const { return _powerDisplay.value; }
    PowerUnit powerDisplayUnit() const { return _powerDisplay.unit; }
    double energyDisplayValue() const { return _energyDisplay.value; }
    EnergyUnit energyDisplayUnit() const { return _energyDisplay.unit; }

    QString voltageDisplayString() const;
    QString currentDisplayString() const;
    QString powerDisplayString() const;
    QString energyDisplayString() const;
    QString toString() const;

    // Equality is numeric on all thirteen fields (so NaN never equals NaN).
    bool operator==(const EnergyModel &other) const;
    std::size_t hash() const;

private:
    EnergyModel() = default;

    double _voltage = 0.0;
    double _current = 0.0;
    std::int64_t _time = 0;
    double _energy = 0.0;
    double _power = 0.0;
    DisplayUnit<VoltageUnit> _voltageDisplay;
    DisplayUnit<CurrentUnit> _currentDisplay;
    DisplayUnit<PowerUnit> _powerDisplay;
    DisplayUnit<EnergyUnit> _energyDisplay;
};

using EnergyRecords = QList<EnergyModel>;

size_t qHash(const EnergyModel &record, size_t seed = 0) noexcept;

template <> struct std::hash<EnergyModel> {
    std::size_t operator()(const EnergyModel &record) const noexcept { return record.hash(); }
};

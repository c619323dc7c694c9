// SPDX-License-Identifier: MIT
#pragma once

#include "model/quantity.h"
#include "model/units.h"

#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

// One decoded meter record. Immutable, and five numbers only: a series holds
// many of them, so the display pairs (value and unit) are chosen when asked,
// from the number they show (a unit choice by magnitude, see Units).
class EnergyModel {
public:
    static EnergyModel fromDeviceData(double voltage, double current, double energy, std::int64_t time);
    // A record that knows one quantity only, as a CSV column holds it: the
    // quantity `dataType` is `value`, every other quantity is 0. A power
    // record therefore keeps its power although voltage × current is 0.
    static EnergyModel fromQuantity(Quantity dataType, double value, std::int64_t time);

    // The same record `seconds` later (or earlier).
    EnergyModel movedBy(std::int64_t seconds) const {
        EnergyModel moved = *this;
        moved._time += seconds;
        return moved;
    }

    double voltage() const { return _voltage; }
    double current() const { return _current; }
    std::int64_t time() const { return _time; }
    double energy() const { return _energy; }
    double power() const { return _power; }

    double voltageDisplayValue() const { return voltageDisplay().value; }
    VoltageUnit voltageDisplayUnit() const { return voltageDisplay().unit; }
    double currentDisplayValue() const { return currentDisplay().value; }
    CurrentUnit currentDisplayUnit() const { return currentDisplay().unit; }
    double powerDisplayValue() const { return powerDisplay().value; }
    PowerUnit powerDisplayUnit() const { return powerDisplay().unit; }
    double energyDisplayValue() const { return energyDisplay().value; }
    EnergyUnit energyDisplayUnit() const { return energyDisplay().unit; }

    QString voltageDisplayString() const;
    QString currentDisplayString() const;
    QString powerDisplayString() const;
    QString energyDisplayString() const;
    QString toString() const;

    // Equality is numeric on the five numbers (so NaN never equals NaN); the
    // display pairs follow from them.
    bool operator==(const EnergyModel &other) const;
    std::size_t hash() const;

private:
    EnergyModel() = default;

    DisplayUnit<VoltageUnit> voltageDisplay() const { return Units::voltageDisplay(_voltage); }
    DisplayUnit<CurrentUnit> currentDisplay() const { return Units::currentDisplay(_current); }
    DisplayUnit<PowerUnit> powerDisplay() const { return Units::powerDisplay(_power); }
    DisplayUnit<EnergyUnit> energyDisplay() const { return Units::energyDisplay(_energy); }

    double _voltage = 0.0;
    double _current = 0.0;
    std::int64_t _time = 0;
    double _energy = 0.0;
    // Kept, not worked out: a record read from a power column has its power
    // without a voltage and a current.
    double _power = 0.0;
};

// A series holds many records: five numbers each, nothing more.
static_assert(sizeof(EnergyModel) == 40);

using EnergyRecords = QList<EnergyModel>;

size_t qHash(const EnergyModel &record, size_t seed = 0) noexcept;

template <> struct std::hash<EnergyModel> {
    std::size_t operator()(const EnergyModel &record) const noexcept { return record.hash(); }
};

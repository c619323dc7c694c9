// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Each enumeration runs from kilo (0) to nano (4); the index picks the text.
enum class EnergyUnit { kJ, J, mJ, uJ, nJ };
enum class PowerUnit { kw, w, mw, uw, nw };
enum class CurrentUnit { ka, a, ma, ua, na };
enum class VoltageUnit { kv, v, mv, uv, nv };

template <typename Unit>
struct DisplayUnit {
    double value = 0.0;
    Unit unit{};
    bool operator==(const DisplayUnit &) const = default;
};

namespace Units {
QString displayText(EnergyUnit unit);
QString displayText(PowerUnit unit);
QString displayText(CurrentUnit unit);
QString displayText(VoltageUnit unit);

// "EnergyUnit.kJ", "PowerUnit.w", ...: the enumeration's name, a point, the member.
QString enumText(EnergyUnit unit);
QString enumText(PowerUnit unit);
QString enumText(CurrentUnit unit);
QString enumText(VoltageUnit unit);

// The display unit of a value: the largest unit in which it is at least 1,
// down to nano; energy has no kilo step in this choice.
DisplayUnit<VoltageUnit> voltageDisplay(double volts);
DisplayUnit<CurrentUnit> currentDisplay(double amperes);
DisplayUnit<PowerUnit> powerDisplay(double watts);
DisplayUnit<EnergyUnit> energyDisplay(double joules);

// "12.30 mW": the value with two decimals, a space and the unit.
template <typename Unit>
QString displayString(const DisplayUnit<Unit> &display) {
    return QString::number(display.value, 'f', 2) + QLatin1Char(' ') + displayText(display.unit);
}
} // namespace Units

// SPDX-License-Identifier: MIT
#include "model/units.h"

#include <array>
#include <cmath>

namespace {
// The enumerator's value is the array index, so each list of texts must keep the enumeration's
// order, kilo first, and `unit` must lie within 0 to 4.
template <typename Unit>
QString pick(Unit unit, const std::array<const char *, 5> &texts) {
    return QString::fromLatin1(texts[static_cast<std::size_t>(unit)]);
}

// One rule for power, current and voltage: kilo, base, milli, micro, nano.
template <typename Unit>
DisplayUnit<Unit> chooseUnit(double x, bool hasKilo) {
    // The magnitude alone picks the unit and the sign stays with the value: -0.25 gives -250
    // milli.
    const double a = std::fabs(x); // NaN stays NaN and falls through to nano
    // Thresholds compare the unrounded value, so 999.999 W stays in W and reads "1000.00 W" at two
    // decimals.
    if (hasKilo && a >= 1000)
        return {x / 1000, static_cast<Unit>(0)};
    // Without the kilo step large values end here: 2500 J stays 2500 J.
    if (a >= 1)
        return {x, static_cast<Unit>(1)};
    if (a >= 0.001)
        return {x * 1000, static_cast<Unit>(2)};
    if (a >= 0.000001)
        return {x * 1000000, static_cast<Unit>(3)};
    // Zero also ends here, as 0 nano, and values under 0.000000001 stay below 1.
    return {x * 1000000000, static_cast<Unit>(4)};
}
} // namespace

namespace Units {
QString displayText(EnergyUnit u) { return pick(u, {"kJ", "J", "mJ", "uJ", "nJ"}); }
QString displayText(PowerUnit u) { return pick(u, {"kW", "W", "mW", "uW", "nW"}); }
QString displayText(CurrentUnit u) { return pick(u, {"kA", "A", "mA", "uA", "nA"}); }
QString displayText(VoltageUnit u) { return pick(u, {"kV", "V", "mV", "uV", "nV"}); }

// These texts are written out by hand, so renaming an enumerator means changing its text here too.
QString enumText(EnergyUnit u) { return pick(u, {"EnergyUnit.kJ", "EnergyUnit.J", "EnergyUnit.mJ", "EnergyUnit.uJ", "EnergyUnit.nJ"}); }
QString enumText(PowerUnit u) { return pick(u, {"PowerUnit.kw", "PowerUnit.w", "PowerUnit.mw", "PowerUnit.uw", "PowerUnit.nw"}); }
QString enumText(CurrentUnit u) { return pick(u, {"CurrentUnit.ka", "CurrentUnit.a", "CurrentUnit.ma", "CurrentUnit.ua", "CurrentUnit.na"}); }
QString enumText(VoltageUnit u) { return pick(u, {"VoltageUnit.kv", "VoltageUnit.v", "VoltageUnit.mv", "VoltageUnit.uv", "VoltageUnit.nv"}); }
DisplayUnit<VoltageUnit> voltageDisplay(double volts) { return chooseUnit<VoltageUnit>(volts, true); }
DisplayUnit<CurrentUnit> currentDisplay(double amperes) { return chooseUnit<CurrentUnit>(amperes, true); }
DisplayUnit<PowerUnit> powerDisplay(double watts) { return chooseUnit<PowerUnit>(watts, true); }
DisplayUnit<EnergyUnit> energyDisplay(double joules) { return chooseUnit<EnergyUnit>(joules, false); }
} // namespace Units

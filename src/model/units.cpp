#include "model/units.h"

#include <array>

namespace {
template <typename Unit>
QString pick(Unit unit, const std::array<const char *, 5> &texts) {
    return QString::fromLatin1(texts[static_cast<std::size_t>(unit)]);
}
} // namespace

namespace Units {
QString displayText(EnergyUnit u) { return pick(u, {"kJ", "J", "mJ", "uJ", "nJ"}); }
QString displayText(PowerUnit u) { return pick(u, {"kW", "W", "mW", "uW", "nW"}); }
QString displayText(CurrentUnit u) { return pick(u, {"kA", "A", "mA", "uA", "nA"}); }
QString displayText(VoltageUnit u) { return pick(u, {"kV", "V", "mV", "uV", "nV"}); }

QString enumText(EnergyUnit u) { return pick(u, {"EnergyUnit.kJ", "EnergyUnit.J", "EnergyUnit.mJ", "EnergyUnit.uJ", "EnergyUnit.nJ"}); }
QString enumText(PowerUnit u) { return pick(u, {"PowerUnit.kw", "PowerUnit.w", "PowerUnit.mw", "PowerUnit.uw", "PowerUnit.nw"}); }
QString enumText(CurrentUnit u) { return pick(u, {"CurrentUnit.ka", "CurrentUnit.a", "CurrentUnit.ma", "CurrentUnit.ua", "CurrentUnit.na"}); }
QString enumText(VoltageUnit u) { return pick(u, {"VoltageUnit.kv", "VoltageUnit.v", "VoltageUnit.mv", "VoltageUnit.uv", "VoltageUnit.nv"}); }
} // namespace Units

// SPDX-License-Identifier: MIT
#include "model/energy_model.h"

#include "model/data_types.h"
#include "model/units.h"

#include <functional>

namespace {
// Builds records from a meter's readings or from a single quantity, and gives them text, equality
// and a hash. Both factories go through fromDeviceData, which works out power as voltage times
// current; fromQuantity then overwrites it for a power record. The texts and the hash ask Units
// for the display pairs on each call, as a record stores only its numbers. combine folds one value
// at a time into a running seed, and its result depends on the order of the values, so hash must
// feed them in a fixed order.
void combine(std::size_t &seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
std::size_t hashDouble(double value) {
    // +0.0 and -0.0 compare equal, so they must hash alike.
    return value == 0.0 ? 0 : std::hash<double>{}(value);
}
} // namespace

EnergyModel EnergyModel::fromDeviceData(double voltage, double current, double energy, std::int64_t time) {
    EnergyModel m;
    m._voltage = voltage;
    m._current = current;
    m._time = time;
    m._energy = energy;
    m._power = voltage * current;
    return m;
}

EnergyModel EnergyModel::fromQuantity(Quantity dataType, double value, std::int64_t time) {
    switch (dataType) {
    case Quantity::Energy:
        return fromDeviceData(0.0, 0.0, value, time);
    case Quantity::Voltage:
        return fromDeviceData(value, 0.0, 0.0, time);
    case Quantity::Current:
        return fromDeviceData(0.0, value, 0.0, time);
    case Quantity::Power:
        break;
    }
    // Power has no parameter in fromDeviceData and would come out as 0 × 0, so it is set
    // afterwards. A 12 W column value gives a record with power 12 and voltage, current and energy
    // 0.
    EnergyModel m = fromDeviceData(0.0, 0.0, 0.0, time);
    m._power = value;
    return m;
}

QString EnergyModel::voltageDisplayString() const {
    return Units::displayString(voltageDisplay());
}
QString EnergyModel::currentDisplayString() const {
    return Units::displayString(currentDisplay());
}
QString EnergyModel::powerDisplayString() const {
    return Units::displayString(powerDisplay());
}
QString EnergyModel::energyDisplayString() const {
    return Units::displayString(energyDisplay());
}

QString EnergyModel::toString() const {
    return QStringLiteral("EnergyModel{Voltage: ") + voltageDisplayString() + QStringLiteral(", Current: ") +
           currentDisplayString() + QStringLiteral(", Time: ") + QString::number(_time) + QStringLiteral("s, Power: ") +
           powerDisplayString() + QStringLiteral(", Energy: ") + energyDisplayString() + QLatin1Char('}');
}

bool EnergyModel::operator==(const EnergyModel &o) const {
    // Power is compared as well because it need not be voltage × current: two records from a power
    // column may differ in nothing else.
    return _voltage == o._voltage && _current == o._current && _time == o._time && _energy == o._energy &&
           _power == o._power;
}

std::size_t EnergyModel::hash() const {
    // Over the five numbers and the display pairs they give.
    const DisplayUnit<VoltageUnit> voltageShown = voltageDisplay();
    const DisplayUnit<CurrentUnit> currentShown = currentDisplay();
    const DisplayUnit<PowerUnit> powerShown = powerDisplay();
    const DisplayUnit<EnergyUnit> energyShown = energyDisplay();
    std::size_t seed = 0x4a6f756c6978ULL; // the class takes part in the hash
    // The doubles go through hashDouble, so that records differing only in the sign of a zero,
    // which compare equal, do not get different hashes from their stored numbers.
    for (double v : {_voltage, _current, _energy, _power, voltageShown.value, currentShown.value, powerShown.value,
                     energyShown.value})
        combine(seed, hashDouble(v));
    combine(seed, std::hash<std::int64_t>{}(_time));
    combine(seed, static_cast<std::size_t>(voltageShown.unit));
    combine(seed, static_cast<std::size_t>(currentShown.unit));
    combine(seed, static_cast<std::size_t>(powerShown.unit));
    combine(seed, static_cast<std::size_t>(energyShown.unit));
    return seed;
}

size_t qHash(const EnergyModel &record, size_t seed) noexcept {
    // With the default seed of 0 the XOR changes nothing, so Qt's containers and std::hash start
    // from the same value.
    return record.hash() ^ seed;
}

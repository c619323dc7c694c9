// SPDX-License-Identifier: MIT
#include "model/data_types.h"

#include "model/units.h"

namespace DataTypes {
// Builds one table of the four quantities on the first call to all() and answers the other
// questions here by reading it. A look-up by quantity indexes straight into the table; one by key
// or by unit walks it from the start and compares whole texts. The lambdas capture nothing, so
// they convert to the plain function pointers that Info holds.
const std::array<Info, 4> &all() {
    static const std::array<Info, 4> table{{
        {Quantity::Energy, QStringLiteral("energy"), QStringLiteral("J"), QStringLiteral("Energy"),
         QStringLiteral("leaf"), [](const EnergyModel &r) { return r.energy(); },
         [](double v) { return Units::displayString(Units::energyDisplay(v)); }},
        {Quantity::Power, QStringLiteral("power"), QStringLiteral("W"), QStringLiteral("Power"),
         QStringLiteral("wind_turbine"), [](const EnergyModel &r) { return r.power(); },
         [](double v) { return Units::displayString(Units::powerDisplay(v)); }},
        {Quantity::Voltage, QStringLiteral("voltage"), QStringLiteral("V"), QStringLiteral("Voltage"),
         QStringLiteral("battery_charging"), [](const EnergyModel &r) { return r.voltage(); },
         [](double v) { return Units::displayString(Units::voltageDisplay(v)); }},
        {Quantity::Current, QStringLiteral("current"), QStringLiteral("A"), QStringLiteral("Current"),
         QStringLiteral("bolt"), [](const EnergyModel &r) { return r.current(); },
         [](double v) { return Units::displayString(Units::currentDisplay(v)); }},
    }};
    return table;
}

const Info &info(Quantity quantity) {
    // The enum's value is the index, so the rows must stand in the order in which Quantity
    // declares its values: Power is 1 and picks the second row. If the two orders differed, the
    // wrong quantity's entry would come back without any error.
    return all()[static_cast<std::size_t>(quantity)];
}

QStringList keys() {
    QStringList result;
    for (const auto &entry : all())
        result << entry.key;
    return result;
}

QStringList keysOf(const QList<Quantity> &quantities) {
    QStringList result;
    for (const Quantity quantity : quantities)
        result << key(quantity);
    return result;
}

std::optional<Quantity> fromKey(const QString &key) {
    for (const auto &entry : all())
        if (entry.key == key)
            return entry.quantity;
    return std::nullopt;
}

std::optional<Quantity> fromUnit(const QString &unit) {
    for (const auto &entry : all())
        if (entry.unit == unit)
            return entry.quantity;
    return std::nullopt;
}
} // namespace DataTypes

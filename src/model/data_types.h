// SPDX-License-Identifier: MIT
#pragma once

#include "model/energy_model.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// The four quantities a series can show.
enum class Quantity { Energy, Power, Voltage, Current };

// What each quantity has, in one table: the word for it in files and on the
// command line, its unit and label, how its value comes from a record, and
// how a value of it reads.
namespace DataTypes {
inline constexpr const char *Energy = "energy";
inline constexpr const char *Power = "power";
inline constexpr const char *Voltage = "voltage";
inline constexpr const char *Current = "current";

struct Info {
    Quantity quantity;
    QString key;   // "energy", "power", "voltage", "current"
    QString unit;  // "J", "W", "V", "A"
    QString label; // "Energy", ...
    double (*valueOf)(const EnergyModel &record);
    QString (*displayText)(double value); // "1.25 kW"
};

// In table order: energy, power, voltage, current.
const std::array<Info, 4> &all();
const Info &info(Quantity quantity);
QStringList keys();

// Exact, case-sensitive look-ups of the words at the edges (files, command
// line, the state's data type): any other word is no quantity.
std::optional<Quantity> fromKey(const QString &key);
// The key of the quantity whose unit text is exactly `unit` ("W" gives
// "power"); any other text, "" included, gives "".
QString keyForUnit(const QString &unit);
QString unitFor(const QString &key);  // "" for any other key
QString labelFor(const QString &key); // "" for any other key
} // namespace DataTypes

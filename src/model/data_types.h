// SPDX-License-Identifier: MIT
#pragma once

#include "model/energy_model.h"
#include "model/quantity.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// What each quantity has, in one table: the word for it in files and on the
// command line, its unit, label and icon, how its value comes from a record,
// and how a value of it reads.
namespace DataTypes {
struct Info {
    Quantity quantity;
    QString key;   // "energy", "power", "voltage", "current"
    QString unit;  // "J", "W", "V", "A"
    QString label; // "Energy", ...
    QString icon;  // the name of its icon in the window's icon set
    double (*valueOf)(const EnergyModel &record);
    QString (*displayText)(double value); // "1.25 kW"
};

// In table order: energy, power, voltage, current.
const std::array<Info, 4> &all();
const Info &info(Quantity quantity);
inline const QString &key(Quantity quantity) {
    return info(quantity).key;
}
inline const QString &unit(Quantity quantity) {
    return info(quantity).unit;
}
inline const QString &label(Quantity quantity) {
    return info(quantity).label;
}
QStringList keys();
// The keys of `quantities`, in their order, as the messages name them.
QStringList keysOf(const QList<Quantity> &quantities);

// Exact, case-sensitive look-ups of the words at the edges (files, the
// command line): any other word is no quantity.
std::optional<Quantity> fromKey(const QString &key);
// The quantity whose unit text is exactly `unit` ("W" gives power).
std::optional<Quantity> fromUnit(const QString &unit);
} // namespace DataTypes

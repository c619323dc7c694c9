// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// The four data types the whole program shares: key, unit text and label.
namespace DataTypes {
inline constexpr const char *Energy = "energy";
inline constexpr const char *Power = "power";
inline constexpr const char *Voltage = "voltage";
inline constexpr const char *Current = "current";

struct Info {
    QString key;
    QString unit;
    QString label;
};

// In table order: energy, power, voltage, current.
const QList<Info> &all();
QStringList keys();

// Exact, case-sensitive look-ups; any other key gives "".
QString unitFor(const QString &key);
QString labelFor(const QString &key);
// The key whose unit text is exactly `unit` ("W" gives "power"); any other
// text, "" included, gives "".
QString keyForUnit(const QString &unit);
} // namespace DataTypes

// SPDX-License-Identifier: MIT
#include "model/data_types.h"

namespace DataTypes {
const QList<Info> &all() {
    static const QList<Info> table{
        {QStringLiteral("energy"), QStringLiteral("J"), QStringLiteral("Energy")},
        {QStringLiteral("power"), QStringLiteral("W"), QStringLiteral("Power")},
        {QStringLiteral("voltage"), QStringLiteral("V"), QStringLiteral("Voltage")},
        {QStringLiteral("current"), QStringLiteral("A"), QStringLiteral("Current")},
    };
    return table;
}

QStringList keys() {
    QStringList result;
    for (const auto &info : all())
        result << info.key;
    return result;
}

QString unitFor(const QString &key) {
    for (const auto &info : all())
        if (info.key == key)
            return info.unit;
    return {};
}

QString labelFor(const QString &key) {
    for (const auto &info : all())
        if (info.key == key)
            return info.label;
    return {};
}

QString keyForUnit(const QString &unit) {
    for (const auto &info : all())
        if (info.unit == unit)
            return info.key;
    return {};
}
} // namespace DataTypes

// SPDX-License-Identifier: MIT
#pragma once

#include "model/units.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Small helpers every layer shares: clock stamps for log lines, hex dumps and
// the unit a value is best shown in.
class CommonUtil {
public:
    CommonUtil() = delete;

    // Local wall-clock time as HH:MM:SS (24-hour).
    static QString getCurrentTimestamp();
    static QString timestampOf(const QDateTime &time);
    // "00 0a ff": two lower-case digits per byte, one blank between.
    static QString bytesToHex(const QByteArray &bytes);

    static DisplayUnit<VoltageUnit> convertVoltageToAppropriateUnit(double volts);
    static DisplayUnit<CurrentUnit> convertCurrentToAppropriateUnit(double amperes);
    static DisplayUnit<PowerUnit> convertPowerToAppropriateUnit(double watts);
    static DisplayUnit<EnergyUnit> convertEnergyToAppropriateUnit(double joules);
};

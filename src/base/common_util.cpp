// SPDX-License-Identifier: MIT
#include "base/common_util.h"

// Formats clock times and bytes as text and forwards the choice of display units to Units, keeping
// no state.
QString CommonUtil::getCurrentTimestamp() { return timestampOf(QDateTime::currentDateTime()); }

// The date takes ten characters and the blank one more, hence position 11; an invalid time gives
// an empty string.
QString CommonUtil::timestampOf(const QDateTime &time) {
    // The eight characters from position 11 of "YYYY-MM-DD HH:MM:SS.ffffff".
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz000")).mid(11, 8);
}

QString CommonUtil::bytesToHex(const QByteArray &bytes) {
    // The separator goes between bytes only, so an empty array gives an empty string.
    return QString::fromLatin1(bytes.toHex(' '));
}

DisplayUnit<VoltageUnit> CommonUtil::convertVoltageToAppropriateUnit(double v) { return Units::voltageDisplay(v); }
DisplayUnit<CurrentUnit> CommonUtil::convertCurrentToAppropriateUnit(double a) { return Units::currentDisplay(a); }
DisplayUnit<PowerUnit> CommonUtil::convertPowerToAppropriateUnit(double w) { return Units::powerDisplay(w); }
DisplayUnit<EnergyUnit> CommonUtil::convertEnergyToAppropriateUnit(double j) { return Units::energyDisplay(j); }

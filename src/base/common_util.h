// SPDX-License-Identifier: MIT
#pragma once

#include "base/event_bus.h"
#include "core/app_events.h"
#include "model/device_entry.h"
#include "model/energy_model.h"
#include "model/units.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

// Process-wide helpers: the event bus, clock stamps, hex dumps, unit choice,
// the record filter and the rules that recognise a meter.
class CommonUtil {
public:
    static CommonUtil &instance();

    EventBus &eventBus() { return *_eventBus; }

    static void sendUsbDeviceEvent(const QString &kind, const QString &path);
    static void sendDataReceivedEvent(const EnergyRecords &records);

    // Local wall-clock time as HH:MM:SS (24-hour).
    static QString getCurrentTimestamp();
    static QString timestampOf(const QDateTime &time);
    // "00 0a ff": two lower-case digits per byte, one blank between.
    static QString bytesToHex(const QByteArray &bytes);

    static DisplayUnit<VoltageUnit> convertVoltageToAppropriateUnit(double volts);
    static DisplayUnit<CurrentUnit> convertCurrentToAppropriateUnit(double amperes);
    static DisplayUnit<PowerUnit> convertPowerToAppropriateUnit(double watts);
    static DisplayUnit<EnergyUnit> convertEnergyToAppropriateUnit(double joules);

    // Plausibility filter for a download: drops implausible records, sorts by
    // time and keeps one record per time.
    static EnergyRecords filterEnergyData(const EnergyRecords &records);

    // Meter recognition.
    QList<DeviceEntry> filterJoulixDevices(const QList<DeviceEntry> &devices) const;
    static bool isJoulixDevice(const DeviceEntry &device);
    static bool isTargetDevice(const QString &path);
    // Whether `path` names the entry's device (see sameDevicePath).
    static bool isSameDevice(const DeviceEntry &entry, const QString &path);

private:
    CommonUtil();

    EventBus *_eventBus;
};

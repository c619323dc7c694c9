// SPDX-License-Identifier: MIT
#pragma once

#include "model/energy_model.h"

#include <QString>
#include <QVariant>


// Connection changes, erase, sampling interval and safe stops of the meter link.
// data: a DeviceEntry ("connected", "disconnected", "data_erased"), an int code
// ("sampling_rate_changed"), a reason text ("acquisition_stopped"), or nothing.
struct HidDeviceEvent {
    QString kind;
    QVariant data;
};

// Hot-plug arrivals and removals ("connected", "disconnected", "list_updated")
// and poll errors ("polling_error", path = the error text).
struct UsbDeviceEvent {
    QString kind;
    QString path;
};

// The records of one finished download (QList shares its data; nothing is copied).
struct DataReceivedEvent {
    EnergyRecords records;
};

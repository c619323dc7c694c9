// SPDX-License-Identifier: MIT
#pragma once

#include "model/energy_model.h"

#include <QString>
#include <QVariant>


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

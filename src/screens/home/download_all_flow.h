// SPDX-License-Identifier: MIT
#pragma once

#include "model/device_entry.h"

#include <QList>

class OperationLogic;

// "Download all" on the device list: asks once for the data type and a
// series name per meter, opens the chart page with no meter connected, and
// shows one progress dialog with a line per meter while they download side
// by side; Cancel stops them all.
namespace DownloadAllFlow {
void ask(OperationLogic &logic, const QList<DeviceEntry> &meters);
} // namespace DownloadAllFlow

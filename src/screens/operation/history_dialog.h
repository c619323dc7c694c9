// SPDX-License-Identifier: MIT
#pragma once

class OperationLogic;

// "Download History": the kept downloads, to add one to the chart, send it to
// InfluxDB, rename or delete it.
namespace HistoryDialog {
void open(OperationLogic &logic);
} // namespace HistoryDialog

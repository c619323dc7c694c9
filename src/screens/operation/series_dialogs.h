// SPDX-License-Identifier: MIT
#pragma once

#include "model/device_entry.h"
#include "model/quantity.h"

#include <QString>

#include <functional>
#include <optional>

class DialogCard;
class DialogLayer;
class MeterDirectory;
class OperationLogic;
class OperationState;
class SeriesSelectionForm;

// The dialogs that put a series on the chart: "Add Data Series" for a new
// download, the question before a third data type clears the chart, and the
// series of a kept download. They ask; OperationLogic does the work.
namespace SeriesDialogs {

// "Add Data" on the operation page: a data type, a name and, with several
// meters plugged in, the meter (the connected one at first); then the
// download.
void askNewSeries(OperationLogic &logic, const MeterDirectory &meters);

// The series a kept download becomes. `historyDialog`, when given, closes
// once the series is on the chart.
void askSeriesForHistory(OperationLogic &logic, qint64 id, DialogLayer *historyDialog);
// The same for a meter's timeline: its runs joined, on the time of day.
void askSeriesForTimeline(OperationLogic &logic, const QString &meterKey, DialogLayer *historyDialog);

// The name typed, or the type's default: its label, numbered from the second
// series of that type on ("Power", "Power 2").
QString nameOrDefault(const OperationState &state, Quantity dataType, const QString &typed);

} // namespace SeriesDialogs

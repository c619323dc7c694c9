// SPDX-License-Identifier: MIT
#pragma once

class OperationLogic;

// The questions before a command that loses the meter's log: a new sampling
// interval ("Configure", then "Change Setting") and "Erase Data". They ask;
// OperationLogic sends the commands and tells the user how they went.
namespace MeterSettingDialogs {
void askSampleRate(OperationLogic &logic);
void askErase(OperationLogic &logic);
} // namespace MeterSettingDialogs

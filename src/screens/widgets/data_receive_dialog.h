// SPDX-License-Identifier: MIT
#pragma once

#include "screens/shell/dialog_card.h"

class OperationLogic;

// Shown while the meter's memory is downloading. The controller opens and
// closes it; the one way out for the user is "Cancel", which ends the
// transfer, disconnects and goes back to the device list.
class DataReceiveDialog : public DialogCard {
    Q_OBJECT
public:
    explicit DataReceiveDialog(OperationLogic &logic, QWidget *parent = nullptr);

    OperationLogic &logic;

private:
    void cancelDownload();
};

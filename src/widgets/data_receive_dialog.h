// SPDX-License-Identifier: MIT
#pragma once

#include "shell/dialog_card.h"

class OperationLogic;
class UsbUtil;

// Shown while the meter's memory is downloading. The controller opens and
// closes it; the one way out for the user is "Cancel", which ends the
// transfer, disconnects and goes back to the device list.
class DataReceiveDialog : public DialogCard {
    Q_OBJECT
public:
    explicit DataReceiveDialog(UsbUtil &usbUtil, QWidget *parent = nullptr);

    UsbUtil &usbUtil;
    OperationLogic &logic;

private:
    void _cancel();
};

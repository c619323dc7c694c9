// SPDX-License-Identifier: MIT
#pragma once

#include "meter/meter_directory.h"
#include "operation/operation_logic.h"
#include "screens/shell/app_shell.h"

#include <memory>

class OperationPlatform;

// The window and what it works with, made once at start-up and handed down
// by reference: the meters (listing, hot-plug, the connected one), the
// controller with the screens' state, and the shell with its pages. Closing
// the shell runs the controller's close hook: a running download stops and
// the meter is told the transfer has ended.
class AppWindow {
public:
    // `platform` outlives the window.
    explicit AppWindow(OperationPlatform &platform);
    ~AppWindow();
    AppWindow(const AppWindow &) = delete;
    AppWindow &operator=(const AppWindow &) = delete;

    MeterDirectory &meters() { return _meters; }
    OperationLogic &logic() { return _logic; }
    AppShell &shell() { return *_shell; }

private:
    MeterDirectory _meters;
    OperationLogic _logic;
    // Goes first: its pages hold references to the controller.
    std::unique_ptr<AppShell> _shell;
};

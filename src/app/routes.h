// SPDX-License-Identifier: MIT
#pragma once

#include "screens/shell/app_shell.h"

#include <QList>

class MeterDirectory;
class OperationLogic;

class RouteConfig {
public:
    // "/home", the device list the window starts on, and "/operation", the
    // chart and the meter's operations; their pages work with `logic` and
    // show the meters of `meters`.
    static QList<Route> routes(OperationLogic &logic, MeterDirectory &meters);
};

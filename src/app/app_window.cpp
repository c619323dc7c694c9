// SPDX-License-Identifier: MIT
#include "app/app_window.h"

#include "app/routes.h"

AppWindow::AppWindow(OperationPlatform &platform)
    : _logic(platform, _meters), _shell(std::make_unique<AppShell>(_logic, RouteConfig::routes(_logic, _meters))) {
    QObject::connect(_shell.get(), &AppShell::closed, &_logic, [this] { _logic.close(); });
    // After the shell, whose first frame the first scan waits for.
    _logic.start();
}

AppWindow::~AppWindow() {
    _logic.close();
    _shell.reset();
}

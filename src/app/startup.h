// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The steps that run before the window is built.
namespace Startup {
// Handles the program's own arguments (--demo). False, with a message for
// the user, when the program cannot start as asked.
bool applyArguments(const QStringList &arguments, const QString &applicationDir, QString *error);

// Opens the HID library once, as the first platform service to register; a
// library that cannot be opened leaves the app running, and every scan fails.
void registerHidLayer();

// Centres the top-level window, frame included, on the primary screen's
// available area.
void centreWindow(QWidget &window);
} // namespace Startup

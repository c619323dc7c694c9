// SPDX-License-Identifier: MIT
#include "app/startup.h"

#include "app/demo_mode.h"
#include "app/window_geometry.h"
#include "meter/hid_layer.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace Startup {
bool applyArguments(const QStringList &arguments, const QString &applicationDir, QString *error) {
    if (!arguments.contains(QLatin1String(DemoMode::Flag)))
        return true;
    if (DemoMode::enable(applicationDir))
        return true;
    *error = QStringLiteral("The simulated meter for --demo was not found; looked in: ") +
             DemoMode::simulatorCandidates(applicationDir).join(QStringLiteral(", "));
    return false;
}

void registerHidLayer() {
    HidLayer::instance(); // reports a library it cannot open on the debug console
}

void centreWindow(QWidget &window) {
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // move() places a top-level window by its frame.
    window.move(centredFramePosition(screen->availableGeometry(), window.frameGeometry().size()));
}
} // namespace Startup

// SPDX-License-Identifier: MIT
#include "app/main_window.h"

#include "app/app_window.h"
#include "app/startup.h"
#include "app/startup_util.h"
#include "app/window_geometry.h"
#include "base/app_info.h"
#include "screens/shell/app_shell.h"
#include "screens/shell/screen_platform.h"

#include <QApplication>
#include <QDebug>
#include <QScreen>
#include <QTimer>

namespace {
QSize getScreenSize() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return kFallbackScreenSize;
    const QSize size = screen->size();
    return size.isValid() && !size.isEmpty() ? size : kFallbackScreenSize;
}
} // namespace

namespace Startup {
int runMainWindow(QApplication &app, const StepMark &mark, const std::function<void(QWidget &)> &beforeShow) {
    const auto step = [&mark](const char *name) {
        if (mark)
            mark(name);
    };
    StartupUtil::returnLargeBlocksToTheSystem();
    QApplication::setApplicationName(AppInfo::name());
    QApplication::setApplicationVersion(AppInfo::version());
    // Wayland compositors match the window to its desktop entry (and icon) by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.joulix.Joulix"));

    QString error;
    if (!applyArguments(QApplication::arguments(), QApplication::applicationDirPath(), &error)) {
        qCritical().noquote() << error;
        return 1;
    }
    registerHidLayer();
    step("HID library");

    StartupUtil::setEfficiencyMode(); // runs untuned when the system refuses
    step("efficiency mode");

    AppShell::applyTheme();
    step("theme");
    AppWindow window(ScreenPlatform::instance());
    AppShell &root = window.shell();
    step("window built");
    const QSize screen = getScreenSize();
    const WindowGeometry geometry = windowGeometryFor(screen);
    root.setMinimumSize(geometry.minimum);
    root.resize(geometry.initial);
    root.setWindowTitle(windowTitleFor(AppInfo::version()));
    root.winId(); // the native window, so its frame is known where the platform can tell
    centreWindow(root);
    const QSize centredFrame = root.frameGeometry().size();
    step("native window");
    if (beforeShow)
        beforeShow(root);
    root.show();
    step("shown");
    // Some window managers add the frame only once the window is shown.
    QTimer::singleShot(0, &root, [&root, centredFrame] {
        if (root.frameGeometry().size() != centredFrame)
            centreWindow(root);
    });
    return app.exec();
}
} // namespace Startup

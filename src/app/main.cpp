#include "app/startup.h"
#include "app/startup_util.h"
#include "app/window_geometry.h"
#include "core/app_info.h"
#include "shell/my_app.h"

#include <QApplication>
#include <QDebug>
#include <QScreen>

namespace {
QSize _getScreenSize() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return kFallbackScreenSize;
    const QSize size = screen->size();
    return size.isValid() && !size.isEmpty() ? size : kFallbackScreenSize;
}
} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(AppInfo::name());
    QApplication::setApplicationVersion(AppInfo::version());
    // Wayland compositors match the window to its desktop entry (and icon) by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.joulix.Joulix"));

    QString error;
    if (!Startup::applyArguments(QApplication::arguments(), QApplication::applicationDirPath(), &error)) {
        qCritical().noquote() << error;
        return 1;
    }
    Startup::registerHidLayer();

    StartupUtil::_setEfficiencyMode(); // runs untuned when the system refuses

    MyApp::applyTheme();
    MyApp root;
    const QSize screen = _getScreenSize();
    const WindowGeometry geometry = windowGeometryFor(screen);
    root.setMinimumSize(geometry.minimum);
    root.resize(geometry.initial);
    root.setWindowTitle(windowTitleFor(AppInfo::version()));
    root.move((screen.width() - geometry.initial.width()) / 2, (screen.height() - geometry.initial.height()) / 2);
    root.show();
    return app.exec();
}

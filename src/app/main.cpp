#include "app/startup.h"
#include "app/startup_util.h"
#include "app/window_geometry.h"
#include "core/app_info.h"
#include "shell/my_app.h"

#include <QApplication>
#include <QDebug>
#include <QScreen>
#include <QTimer>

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
    root.winId(); // the native window, so its frame is known where the platform can tell
    Startup::centreWindow(root);
    const QSize centredFrame = root.frameGeometry().size();
    root.show();
    // Some window managers add the frame only once the window is shown.
    QTimer::singleShot(0, &root, [&root, centredFrame] {
        if (root.frameGeometry().size() != centredFrame)
            Startup::centreWindow(root);
    });
    return app.exec();
}

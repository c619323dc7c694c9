// SPDX-License-Identifier: MIT
#include "app/startup.h"
#include "app/startup_util.h"
#include "app/window_geometry.h"
#include "base/app_info.h"
#include "core/save_file.h"
#include "screens/shell/my_app.h"

#include <QApplication>
#include <QDebug>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {
QSize _getScreenSize() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return kFallbackScreenSize;
    const QSize size = screen->size();
    return size.isValid() && !size.isEmpty() ? size : kFallbackScreenSize;
}
const char kHelp[] = "Usage: joulix [--demo]\n"
                     "\n"
                     "Reads Joulix USB energy meters: downloads their memory, shows it as a chart,\n"
                     "exports CSV and PNG files.\n"
                     "\n"
                     "      --demo      use the bundled simulated meter instead of hidapi\n"
                     "  -h, --help      print this help and exit\n"
                     "  -V, --version   print the version and exit\n"
                     "\n"
                     "The HID library can be chosen with the environment variable JOULIX_HIDAPI_LIBRARY.\n"
                     "joulix-cli does the same from the command line; see joulix-cli --help.\n";

// --help and --version print and exit before any window (or display) is opened.
// Returns the exit status, or -1 to go on.
int answerInformationalOption(int argc, char *argv[]) {
    for (int i = 1; i < argc; ++i) {
        QByteArray text;
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h"))
            text = kHelp;
        else if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-V"))
            text = "joulix " + AppInfo::version().toUtf8() + '\n';
        else
            continue;
        const SaveFile::Result written = SaveFile::writeToDescriptor(1, text);
        if (written)
            return 0;
        std::fprintf(stderr, "joulix: cannot write standard output: %s\n", written.error.toLocal8Bit().constData());
        return 1;
    }
    return -1;
}
} // namespace

int main(int argc, char *argv[]) {
    if (const int status = answerInformationalOption(argc, argv); status >= 0)
        return status;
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

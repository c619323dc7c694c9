// SPDX-License-Identifier: MIT
// joulix-cli: the meter scriptable without the window.
#include "app/demo_mode.h"
#include "cli/cli_options.h"
#include "cli/cli_runner.h"
#include "meter/usb_util.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {
volatile std::sig_atomic_t g_interrupted = 0;
void onInterrupt(int) { g_interrupted = 1; }

// The meter link's diagnostics belong to --verbose: without it, every cause
// reaches the user once, in the tool's own error line.
bool g_verbose = false;
void onQtMessage(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (!g_verbose && type != QtCriticalMsg && type != QtFatalMsg)
        return;
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}
} // namespace

int main(int argc, char *argv[]) {
#ifdef SIGXFSZ
    // Past the file-size limit a write should fail with its reason, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    qInstallMessageHandler(onQtMessage);
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);

    const Cli::ParseResult parsed = Cli::parse(app.arguments().mid(1));
    if (!parsed.options) {
        err << "joulix-cli: " << parsed.error << Qt::endl;
        return Cli::Usage;
    }
    const Cli::Options options = *parsed.options;
    g_verbose = options.verbose;
    if (options.demo && !DemoMode::enable(QCoreApplication::applicationDirPath())) {
        err << "joulix-cli: the simulated meter for --demo is not installed" << Qt::endl;
        return Cli::HidUnavailable;
    }

    std::signal(SIGINT, onInterrupt);
    CliRunner runner(UsbUtil::instance(), err);
    QTimer interruptWatch;
    QObject::connect(&interruptWatch, &QTimer::timeout, [&] {
        if (g_interrupted)
            runner.interrupt();
    });
    interruptWatch.start(50);

    int exitCode = Cli::HidUnavailable;
    bool finished = false;
    QCoro::connect(runner.run(options), &app, [&](int code) {
        exitCode = code;
        finished = true;
        QCoreApplication::exit(code);
    });
    if (!finished) // a command may finish without waiting for anything
        app.exec();
    err.flush();
    return exitCode;
}

// SPDX-License-Identifier: MIT
// joulix-cli: the meter scriptable without the window.
#include "app/demo_mode.h"
#include "cli/cli_options.h"
#include "cli/cli_runner.h"
#include "meter/meter_directory.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#endif

namespace {
volatile std::sig_atomic_t g_interrupted = 0;
volatile std::sig_atomic_t g_terminated = 0;
#ifndef _WIN32
// The signal wakes the event loop through a pipe: an idle collector sleeps
// until something happens.
int g_wakePipe[2] = {-1, -1};
void wake() {
    if (g_wakePipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_wakePipe[1], &byte, 1);
    }
}
#else
void wake() {}
#endif
void onInterrupt(int) {
    g_interrupted = 1;
    wake();
}
void onTerminate(int) {
    g_terminated = 1;
    wake();
}

// The meter link's diagnostics belong to --verbose: without it, every cause
// reaches the user once, in the tool's own error line.
bool g_verbose = false;
void onQtMessage(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (!g_verbose && type != QtCriticalMsg && type != QtFatalMsg)
        return;
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
}

#ifdef _WIN32
// Standard output carries the exact bytes (a CSV keeps its LF line ends, as
// on Linux), and a console shows the UTF-8 the tool writes; the console's
// own code page comes back when the tool ends.
class WindowsConsole {
public:
    WindowsConsole() : _previousCodePage(GetConsoleOutputCP()) {
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
        if (_previousCodePage != 0)
            SetConsoleOutputCP(CP_UTF8);
    }
    ~WindowsConsole() {
        if (_previousCodePage != 0)
            SetConsoleOutputCP(_previousCodePage);
    }
    WindowsConsole(const WindowsConsole &) = delete;
    WindowsConsole &operator=(const WindowsConsole &) = delete;

private:
    UINT _previousCodePage; // 0 without a console
};
#endif
} // namespace

int main(int argc, char *argv[]) {
#ifdef _WIN32
    const WindowsConsole console;
#endif
#ifdef SIGXFSZ
    // Past the file-size limit a write should fail with its reason, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    qInstallMessageHandler(onQtMessage);
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);

    const Cli::ParseResult parsed = Cli::withConfig(app.arguments().mid(1));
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
    // The collector runs as a service, which is stopped with SIGTERM: it ends
    // every meter's transfer and exits as it would at the end.
    if (options.command == Cli::Command::Collect)
        std::signal(SIGTERM, onTerminate);
    MeterDirectory meters;
    CliRunner runner(meters, err);
    const auto takeSignals = [&] {
        if (g_interrupted)
            runner.interrupt();
        else if (g_terminated)
            runner.interrupt(true);
    };
#ifndef _WIN32
    std::unique_ptr<QSocketNotifier> signalWatch;
    if (::pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        signalWatch = std::make_unique<QSocketNotifier>(g_wakePipe[0], QSocketNotifier::Read);
        QObject::connect(signalWatch.get(), &QSocketNotifier::activated, [&] {
            char bytes[16];
            while (::read(g_wakePipe[0], bytes, sizeof bytes) > 0) {
            }
            takeSignals();
        });
    }
    // A signal that came before the pipe was there.
    QTimer::singleShot(0, takeSignals);
#else
    QTimer interruptWatch;
    QObject::connect(&interruptWatch, &QTimer::timeout, takeSignals);
    interruptWatch.start(50);
#endif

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

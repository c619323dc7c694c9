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
} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    const Cli::ParseResult parsed = Cli::parse(app.arguments().mid(1));
    if (!parsed.options) {
        err << "joulix-cli: " << parsed.error << Qt::endl;
        return Cli::Usage;
    }
    const Cli::Options options = *parsed.options;
    if (options.demo && !DemoMode::enable(QCoreApplication::applicationDirPath())) {
        err << "joulix-cli: the simulated meter for --demo is not installed" << Qt::endl;
        return Cli::Failure;
    }

    std::signal(SIGINT, onInterrupt);
    CliRunner runner(UsbUtil::instance(), out, err);
    QTimer interruptWatch;
    QObject::connect(&interruptWatch, &QTimer::timeout, [&] {
        if (g_interrupted)
            runner.interrupt();
    });
    interruptWatch.start(50);

    int exitCode = Cli::Failure;
    bool finished = false;
    QCoro::connect(runner.run(options), &app, [&](int code) {
        exitCode = code;
        finished = true;
        QCoreApplication::exit(code);
    });
    if (!finished) // a command may finish without waiting for anything
        app.exec();
    out.flush();
    return exitCode;
}

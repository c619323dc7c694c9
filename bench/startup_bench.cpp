// SPDX-License-Identifier: MIT
// Start-up: from the start of the process to the first frame of the device
// list on the screen, beside a bare Qt Widgets window of the same size. Both
// are this one program, so the same libraries are loaded, on the platform
// plugin of the environment (QT_QPA_PLATFORM: xcb under a display, or
// offscreen). The driver starts the program alternately as each, many
// times, and prints min / median / max, with the median time at which each
// step of a start ended. A third start, the bare window with one line of
// text, shows what the first text costs (the fonts are found and loaded).
//
//   startup_bench [RUNS]          the driver (RUNS of each; 15 by default)
//   startup_bench --child app     one start of the window, as the program does it
//   startup_bench --child bare    one start of a bare window
//   startup_bench --child text    one start of a bare window with a line of text
#include "app/main_window.h"
#include "app/startup_util.h"
#include "app/window_geometry.h"
#include "base/app_info.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {
constexpr const char *kSpawnedVariable = "JOULIX_BENCH_SPAWNED_NS";

// The monotonic clock is one for every process of the machine.
qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// --- one start ------------------------------------------------------------------

qint64 g_spawned = 0;

void mark(const char *step) {
    std::printf("step %s %.3f\n", step, double(nowNs() - g_spawned) / 1e6);
}

// Once the window's first paint has run (and its frame gone to the screen,
// which the same pass does), prints the time and ends the program. The
// queued call is posted before anything the paint itself queues.
class FirstFrameProbe : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && !_seen) {
            _seen = true;
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    mark("first frame");
                    std::fflush(stdout);
                    std::_Exit(0);
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool _seen = false;
};

enum class Kind { Program, Bare, Text };

int startOnce(int argc, char *argv[], Kind kind) {
    mark("main");
    // The program reads the font configuration beside its application object.
    std::optional<FontConfigPreload> fonts;
    if (kind == Kind::Program)
        fonts.emplace();
    QApplication app(argc, argv);
    mark("QApplication");
    auto *probe = new FirstFrameProbe(&app);
    if (kind == Kind::Program)
        return Startup::runMainWindow(app, &mark, [probe](QWidget &window) { window.installEventFilter(probe); });
    // The bare window: the program's size and title, nothing in it (or one
    // line of text).
    QWidget window;
    if (kind == Kind::Text)
        new QLabel(QStringLiteral("Device List"), &window);
    const QScreen *screen = QGuiApplication::primaryScreen();
    window.resize(windowGeometryFor(screen ? screen->size() : kFallbackScreenSize).initial);
    window.setWindowTitle(windowTitleFor(AppInfo::version()));
    window.winId();
    mark("native window");
    window.installEventFilter(probe);
    window.show();
    mark("shown");
    return app.exec();
}

// --- the driver -----------------------------------------------------------------

struct Run {
    double firstFrameMs = -1;
    QMap<QString, double> steps;
};

Run runChild(const QString &program, const QString &kind) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    child.setProgram(program);
    child.setArguments({QStringLiteral("--child"), kind});
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    env.insert(QLatin1String(kSpawnedVariable), QString::number(nowNs()));
    child.setProcessEnvironment(env);
    child.start();
    Run run;
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return run;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const int last = line.lastIndexOf(' ');
        if (!line.startsWith("step ") || last < 0)
            continue;
        const QString step = QString::fromUtf8(line.mid(5, last - 5));
        const double ms = line.mid(last + 1).toDouble();
        run.steps[step] = ms;
        if (step == QLatin1String("first frame"))
            run.firstFrameMs = ms;
    }
    return run;
}

struct Stats {
    double min = 0, median = 0, max = 0;
};

Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

void printSteps(const char *kind, const std::vector<Run> &runs) {
    std::printf("\n  %s, median time at which each step ended:\n", kind);
    QStringList order;
    for (const auto &[step, ms] : runs.front().steps.asKeyValueRange())
        order << step;
    std::sort(order.begin(), order.end(),
              [&](const QString &a, const QString &b) { return runs.front().steps[a] < runs.front().steps[b]; });
    for (const QString &step : order) {
        std::vector<double> at;
        for (const Run &run : runs)
            at.push_back(run.steps.value(step));
        std::printf("    %-20s %8.2f ms\n", qPrintable(step), stats(at).median);
    }
}

int drive(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const QString program = QCoreApplication::applicationFilePath();
    const QStringList kinds{QStringLiteral("app"), QStringLiteral("bare"), QStringLiteral("text")};
    std::vector<Run> sets[3];
    // One of each first, unmeasured: the files come into the page cache.
    for (const QString &kind : kinds)
        runChild(program, kind);
    for (int i = 0; i < runs; ++i) {
        for (int k = 0; k < 3; ++k) {
            const Run run = runChild(program, kinds[k]);
            if (run.firstFrameMs < 0) {
                std::fprintf(stderr, "startup_bench: a start of \"%s\" failed\n", qPrintable(kinds[k]));
                return 1;
            }
            sets[k].push_back(run);
        }
    }
    const std::vector<Run> &appRuns = sets[0], &bareRuns = sets[1], &textRuns = sets[2];
    const auto firstFrames = [](const std::vector<Run> &set) {
        std::vector<double> ms;
        for (const Run &run : set)
            ms.push_back(run.firstFrameMs);
        return stats(ms);
    };
    const Stats window = firstFrames(appRuns);
    const Stats bare = firstFrames(bareRuns);
    std::printf("Start-up to the first painted frame, %d starts of each, in turn (platform %s):\n", runs,
                qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("default"))));
    std::printf("  %-30s min %8.2f  median %8.2f  max %8.2f ms\n", "device list (the program)", window.min,
                window.median, window.max);
    std::printf("  %-30s min %8.2f  median %8.2f  max %8.2f ms\n", "bare window (baseline)", bare.min, bare.median,
                bare.max);
    const Stats text = firstFrames(textRuns);
    std::printf("  %-30s min %8.2f  median %8.2f  max %8.2f ms\n", "bare window, a line of text", text.min, text.median,
                text.max);
    std::printf("  ratio of the medians: %.2f (to the bare window with text: %.2f)\n", window.median / bare.median,
                window.median / text.median);
    printSteps("device list", appRuns);
    printSteps("bare window", bareRuns);
    printSteps("bare window with text", textRuns);
    return 0;
}
} // namespace

int main(int argc, char *argv[]) {
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0) {
        g_spawned = QByteArray(qgetenv(kSpawnedVariable)).toLongLong();
        const Kind kind =
            qstrcmp(argv[2], "bare") == 0 ? Kind::Bare : (qstrcmp(argv[2], "text") == 0 ? Kind::Text : Kind::Program);
        return startOnce(argc, argv, kind);
    }
    return drive(argc, argv);
}

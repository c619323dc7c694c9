// SPDX-License-Identifier: MIT
// The window's frames while it sends 10 downloads of 65,536 records to a
// local influxd (logins off): the real window on a simulated meter's
// operation page with one download on its chart, its InfluxDB controller
// sending as "Send to InfluxDB…" does once its dialog is closed (the 10
// downloads are handed to it as items, not put on the chart). A timer asks
// for a frame every 16 ms and repaints the whole window; a frame's time is how
// late the timer fired plus the paint. The baseline is the same window idle
// for as long, in the same round. The aim is frames of 16 ms or less. The
// database is made again before each round and every point counted back
// after it.
//
//   influx_frames_bench [ROUNDS]      (default 3)
#include "frame_sampler.h"
#include "influx_downloads.h"
#include "paced_meters.h"
#include "window_steps.h"

#include "meter/sim_control.h"
#include "operation/influx_controller.h"
#include "operation/operation_logic.h"
#include "screens/shell/app_shell.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {
using namespace Frames;
using namespace InfluxDownloads;
} // namespace

int main(int argc, char **argv) {
    PacedMeters::useSimulatedMeter(JOULIX_SIM_LIBRARY);
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir folder;
    qputenv("JOULIX_HISTORY_PATH", QFile::encodeName(folder.filePath(QStringLiteral("history.sqlite"))));
    QDir(folder.path()).mkpath(QStringLiteral("influxd"));
    InfluxServer server(folder.filePath(QStringLiteral("influxd")));
    if (const QString problem = server.start(false); !problem.isEmpty()) {
        std::fprintf(stderr, "influx_frames_bench: %s\n", qPrintable(problem));
        return 1;
    }
    InfluxTarget target;
    target.server = server.url();
    target.database = QLatin1String(kDatabase);

    PacedMeters::setUp(SimControl::instance(), 1, 3000);
    QStringList notifications;
    AppWindow *window = ScreenTest::showAppWindow(&application, notifications);
    AppShell *app = &window->shell();
    if (const char *failed = WindowSteps::connectToTheMeter(app); *failed) {
        std::printf("influx_frames_bench: %s\n", failed);
        return 1;
    }
    if (const char *failed = WindowSteps::downloadSeries(app, Quantity::Power, 1, 60000); *failed) {
        std::printf("influx_frames_bench: %s\n", failed);
        return 1;
    }
    InfluxController &influx = WindowSteps::operationLogic(app)->influx();
    QList<InfluxController::Item> items;
    for (const Download &d : downloads()) {
        InfluxController::Item item;
        item.label = d.tags.series;
        item.records = d.records;
        item.tags = d.tags;
        item.start = d.start;
        item.startEstimated = false;
        items << item;
    }

    FrameSampler sampler(app->window());
    std::printf("influx_frames_bench: the window sending %d downloads x %d records (%lld points) to a local influxd, "
                "%d rounds; a frame asked for every %d ms (%dx%d window)\n",
                kDownloads, kRecords, static_cast<long long>(kPoints), rounds, kFrameMs, app->window()->width(),
                app->window()->height());
    std::vector<double> sending, idle, sendingMs;
    for (int round = 1; round <= rounds; ++round) {
        if (!freshDatabase(server)) {
            std::printf("influx_frames_bench: cannot drop and make the database again\n");
            return 1;
        }
        std::optional<InfluxStatus> sent;
        QElapsedTimer clock;
        clock.start();
        sampler.start();
        QCoro::waitFor([&]() -> QCoro::Task<> { sent = co_await influx.send(target, {}, items); }());
        sampler.stop();
        const double wall = double(clock.nsecsElapsed()) / 1e6;
        const qint64 stored = pointsStored(server);
        if (!sent || !*sent || stored != kPoints) {
            std::printf("influx_frames_bench: round %d: DATA LOST: %lld of %lld points stored%s%s\n", round,
                        static_cast<long long>(stored), static_cast<long long>(kPoints), sent && !*sent ? "; " : "",
                        sent && !*sent ? qPrintable(InfluxErrors::describe(sent->error())) : "");
            return 1;
        }
        sendingMs.push_back(wall);
        sending.insert(sending.end(), sampler.frames.begin(), sampler.frames.end());
        const Summary during = summarise(sampler.frames);

        sampler.start();
        QTest::qWait(int(wall));
        sampler.stop();
        idle.insert(idle.end(), sampler.frames.begin(), sampler.frames.end());
        std::printf("  round %d: the sending took %.0f ms; frame p95 %.2f ms (max %.2f) sending, %.2f ms idle\n", round,
                    wall, during.p95, during.max, summarise(sampler.frames).p95);
    }
    std::printf("influx_frames_bench: every round together\n");
    print("sending 10 downloads", summarise(sending));
    print("idle, the same window (baseline)", summarise(idle));
    const Summary wall = summarise(sendingMs);
    std::printf("  the sendings: median %.0f ms, max %.0f ms\n", wall.median, wall.max);
    const auto over = [](const std::vector<double> &frames) {
        return static_cast<long long>(
            std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > kFrameMs; }));
    };
    std::printf("  frames over %d ms: %lld of %zu sending, %lld of %zu idle\n", kFrameMs, over(sending), sending.size(),
                over(idle), idle.size());
    delete window;
    return 0;
}

// SPDX-License-Identifier: MIT
// The window's frames while four meters download side by side: the real
// window, its "Download all" on the device list, four simulated meters that
// answer like real ones (a data request's answer readable 2 ms after it, each
// write taking 1 ms). A timer asks for a frame every 16 ms and repaints the
// whole window; a frame's time is how late the timer fired (the event loop
// was busy) plus the paint itself. The baseline is the same window, idle on
// the chart those downloads made, for as long, in the same round.
//
//   window_frames_bench [ROUNDS] [RECORDS]      (defaults 3, 3000)
#include "frame_sampler.h"
#include "window_steps.h"

#include "meter/sim_control.h"
#include "paced_meters.h"
#include "operation/operation_logic.h"
#include "screens/shell/app_shell.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
using namespace ScreenTest;
using namespace Frames;
using WindowSteps::waitFor;

constexpr int kMeters = 4;
} // namespace

int main(int argc, char **argv) {
    PacedMeters::useSimulatedMeter(JOULIX_SIM_LIBRARY);
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int records = argc > 2 ? std::max(100, std::atoi(argv[2])) : 3000;
    QTemporaryDir folder;
    qputenv("JOULIX_HISTORY_PATH", QFile::encodeName(folder.filePath(QStringLiteral("history.sqlite"))));

    PacedMeters::setUp(SimControl::instance(), kMeters, records);
    QStringList notifications;
    AppWindow *window = showAppWindow(&application, notifications);
    AppShell *app = &window->shell();
    FrameSampler sampler(app->window());
    std::printf("window_frames_bench: %d meters of %d records each downloading side by side in the window, %d "
                "rounds; a frame asked for every %d ms (%dx%d window)\n",
                kMeters, records, rounds, kFrameMs, app->window()->width(), app->window()->height());

    std::vector<double> downloading, idle, downloadMs;
    for (int round = 1; round <= rounds; ++round) {
        if (!waitFor([&] { return WindowSteps::shownCards(app).size() == kMeters; }, 30000)) {
            std::printf("window_frames_bench: the %d meters never showed on the device list\n", kMeters);
            return 1;
        }
        auto *downloadAll = app->topPage()->findChild<QToolButton *>(QStringLiteral("downloadAllButton"));
        QTest::mouseClick(downloadAll, Qt::LeftButton);
        if (!waitFor([] { return dialogCount() == 1; }) || !pressDialogAction(QStringLiteral("Download"))) {
            std::printf("window_frames_bench: the Download all dialog\n");
            return 1;
        }
        QElapsedTimer clock;
        clock.start();
        sampler.start();
        const bool done = waitFor(
            [app] {
                OperationLogic *logic = WindowSteps::operationLogic(app);
                return logic->state.seriesCount() == kMeters && dialogCount() == 0;
            },
            120000);
        sampler.stop();
        const double wall = double(clock.nsecsElapsed()) / 1e6;
        if (!done) {
            std::printf("window_frames_bench: round %d: the downloads did not end\n", round);
            return 1;
        }
        downloadMs.push_back(wall);
        downloading.insert(downloading.end(), sampler.frames.begin(), sampler.frames.end());
        const Summary during = summarise(sampler.frames);

        // The same window, idle on the chart those downloads made, as long.
        sampler.start();
        QTest::qWait(int(wall));
        sampler.stop();
        idle.insert(idle.end(), sampler.frames.begin(), sampler.frames.end());
        std::printf("  round %d: the downloads took %.0f ms; frame p95 %.2f ms downloading, %.2f ms idle\n", round,
                    wall, during.p95, summarise(sampler.frames).p95);

        WindowSteps::operationLogic(app)->clearAllDataAndSeries();
        QTest::mouseClick(WindowSteps::operationPage(app)->findChild<QToolButton *>(QStringLiteral("backButton")),
                          Qt::LeftButton);
        if (!pressDialogAction(QStringLiteral("Exit")) || !waitFor([&] { return app->pageCount() == 1; })) {
            std::printf("window_frames_bench: going back to the device list\n");
            return 1;
        }
        QTest::qWait(1100); // past the de-bounce of device-list refreshes
    }
    std::printf("window_frames_bench: every round together\n");
    print("4 meters downloading", summarise(downloading));
    print("idle, the same chart (baseline)", summarise(idle));
    const Summary wall = summarise(downloadMs);
    std::printf("  the downloads: median %.0f ms, max %.0f ms\n", wall.median, wall.max);
    delete window;
    return 0;
}

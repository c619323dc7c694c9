// SPDX-License-Identifier: MIT
// The window through many full cycles in one process, as a person would use
// it: connect the simulated meter, download a series, open the statistics,
// zoom, export CSV and PNG, clear, go back to the device list. Every
// `--every` cycles it prints the resident memory (as it is, and once the C
// library has handed its free memory back), the open file descriptors,
// the threads, the median cycle since the last report and the slowest so
// far; at the end, the growth from the first report to the last. A step
// that does not happen within its time limit ends the run with status 1.
//
//   soak [CYCLES] [--every N] [--records N]      (defaults 1000, 100, 60)
#include "proc_status.h"
#include "window_steps.h"

#include "app/startup_util.h"
#include "chart/chart_view_state.h"
#include "meter/sim_control.h"
#include "operation/operation_logic.h"
#include "screens/home/home_page.h"
#include "screens/operation/history_browser.h"
#include "screens/operation/operation_page.h"
#include "screens/operation/series_selection_form.h"
#include "screens/shell/screen_platform.h"
#include "screens/widgets/chart_panel.h"
#include "screens/widgets/chart_statistics_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdio>
#include <vector>

namespace {
using namespace ScreenTest;

// The resident memory once the C library has handed its free memory back to
// the system: what is still in use, without what a busy moment left in the
// allocator's pools (-1 where the C library cannot be asked).
long trimmedResidentKb() {
#ifdef __GLIBC__
    malloc_trim(0);
    return ProcStatus::residentKb();
#else
    return -1;
#endif
}
using WindowSteps::waitFor;

struct Soak {
    AppWindow *window = nullptr;
    AppShell *app = nullptr; // the window's shell
    QStringList notifications;
    QTemporaryDir out;

    OperationPage *page() const { return WindowSteps::operationPage(app); }
    OperationLogic *logic() const { return WindowSteps::operationLogic(app); }
    bool closeNotification(int before) {
        if (!waitFor([&] { return notifications.size() > before; }))
            return false;
        app->notifications().closeCurrent();
        return waitFor([&] { return !app->notifications().isShowing(); });
    }

    // One full cycle; the name of the step that failed, or "".
    const char *cycle(int n) {
        if (const char *failed = WindowSteps::connectToTheMeter(app); *failed)
            return failed;
        if (const char *failed = WindowSteps::downloadSeries(app, Quantity::Power, 1); *failed)
            return failed;

        ChartStatisticsPanel *statistics = page()->statisticsPanel();
        statistics->setExpanded(true);
        statistics->refresh();
        auto *chart = qobject_cast<ChartPanel *>(page()->chartRegion());
        if (!chart || !chart->viewState())
            return "the chart";
        chart->viewState()->setWindow({5.0, 30.0, 5.0}, {0.0, 60.0, 10.0});
        QTest::qWait(1);

        const QString csv = out.filePath(QStringLiteral("soak.csv"));
        const QString png = out.filePath(QStringLiteral("soak.png"));
        ScreenPlatform::setSaveFileHook([csv, png](const QString &, const QString &name, const QStringList &) {
            return std::optional<QString>(name.endsWith(QLatin1String(".png")) ? png : csv);
        });
        int before = int(notifications.size());
        page()->chooseFileAction(FileAction::ExportCsv);
        if (!closeNotification(before) || !notifications.last().startsWith(QLatin1String("Success")))
            return "exporting CSV";
        before = int(notifications.size());
        page()->chooseFileAction(FileAction::SaveChartImage);
        if (!closeNotification(before) || !notifications.last().startsWith(QLatin1String("Success")))
            return "saving the PNG";
        if (!waitFor([] { return dialogCount() == 0; }))
            return "the capture dialog";

        statistics->setExpanded(false);
        chart->viewState()->reset();
        logic()->clearAllDataAndSeries();
        auto *back = page()->findChild<QToolButton *>(QStringLiteral("backButton"));
        QTest::mouseClick(back, Qt::LeftButton);
        if (!pressDialogAction(QStringLiteral("Exit")))
            return "the exit confirmation";
        if (!waitFor([&] {
                return app->pageCount() == 1 && SimControl::instance().openHandles(SimControl::kMeterPath) == 0;
            }))
            return "going back to the device list";

        // The download was kept; it goes again from the device list's
        // recent downloads, so that the history does not grow cycle by cycle.
        auto *home = qobject_cast<HomePage *>(app->topPage());
        const auto keptCount = [home] {
            return home && home->historyBrowser() ? home->historyBrowser()->list()->topLevelItemCount() : -1;
        };
        if (!waitFor([&] { return keptCount() == 1; }))
            return "the recent downloads";
        home->findChild<QPushButton *>(QStringLiteral("deleteDownloadButton"))->click();
        if (!pressDialogAction(QStringLiteral("Delete")) || !waitFor([&] { return keptCount() == 0; }))
            return "deleting the kept download";
        // What the soak and the simulated meter note along the way (the
        // notifications shown, every request the meter was sent) is the
        // run's own bookkeeping, not the window's memory: emptied each cycle.
        notifications.clear();
        SimControl::instance().clearWrites(SimControl::kMeterPath);
        (void)n;
        return "";
    }
};
} // namespace

int main(int argc, char **argv) {
    // The allocator set up as the program sets it.
    StartupUtil::returnLargeBlocksToTheSystem();
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    int cycles = 1000, every = 100, records = 60;
    const QStringList args = application.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--every") && i + 1 < args.size())
            every = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--records") && i + 1 < args.size())
            records = std::max(2, args[++i].toInt());
        else
            cycles = std::max(1, args[i].toInt());
    }
    Soak soak;
    if (!soak.out.isValid())
        return 1;
    // The soak's own history, deleted with its folder.
    qputenv("JOULIX_HISTORY_PATH", QFile::encodeName(soak.out.filePath(QStringLiteral("history.sqlite"))));
    SimControl::instance().reset();
    SimControl::instance().loadLog(SimControl::kMeterPath, records, 1);
    soak.window = showAppWindow(&application, soak.notifications);
    soak.app = &soak.window->shell();

    std::printf("soak: %d cycles of the window (connect, download %d records, statistics, zoom, CSV, PNG, clear, "
                "back), a report every %d\n",
                cycles, records, every);
    std::printf("  %8s %12s %12s %8s %8s %14s %14s %14s\n", "cycle", "resident kB", "trimmed kB", "fds", "threads",
                "this cycle ms", "median ms", "slowest ms");
    long firstRss = -1, firstTrimmed = -1, firstFds = -1, firstThreads = -1, resident = -1, trimmed = -1;
    double firstCycle = -1, slowest = 0, firstMedian = -1, lastMedian = -1;
    // The cycles since the last report: one slow cycle on a shared machine
    // says little, the median of a hundred says whether cycles slow down.
    std::vector<double> block;
    for (int n = 1; n <= cycles; ++n) {
        QElapsedTimer clock;
        clock.start();
        if (const char *failed = soak.cycle(n); *failed) {
            std::printf("soak: cycle %d failed at %s\n", n, failed);
            return 1;
        }
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (firstCycle < 0)
            firstCycle = ms;
        slowest = std::max(slowest, ms);
        block.push_back(ms);
        if (n % every == 0 || n == cycles) {
            std::sort(block.begin(), block.end());
            lastMedian = block[block.size() / 2];
            block.clear();
            if (firstMedian < 0)
                firstMedian = lastMedian;
            const long rss = ProcStatus::residentKb(), fds = ProcStatus::openDescriptors(),
                       count = ProcStatus::threads();
            resident = rss;
            trimmed = trimmedResidentKb();
            if (firstRss < 0) {
                firstRss = rss;
                firstTrimmed = trimmed;
                firstFds = fds;
                firstThreads = count;
            }
            std::printf("  %8d %12ld %12ld %8ld %8ld %14.1f %14.1f %14.1f\n", n, rss, trimmed, fds, count, ms,
                        lastMedian, slowest);
            std::fflush(stdout);
        }
    }
    std::printf("soak: from the first report to the last: resident %+ld kB (trimmed %+ld kB), descriptors %+ld, "
                "threads %+ld; first cycle %.1f ms, slowest %.1f ms; median cycle of the first report %.1f ms, of "
                "the last %.1f ms (%+.0f %%)\n",
                resident - firstRss, trimmed - firstTrimmed, ProcStatus::openDescriptors() - firstFds,
                ProcStatus::threads() - firstThreads, firstCycle, slowest, firstMedian, lastMedian,
                100.0 * (lastMedian / firstMedian - 1.0));
    ScreenPlatform::setSaveFileHook({});
    delete soak.window;
    return 0;
}

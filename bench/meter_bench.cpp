// SPDX-License-Identifier: MIT
// Download cadence: a full meter memory (2500 records = 30,000 bytes, 469
// reports) from the simulated meter, which answers at once. The floor is one
// report per 10 ms poll step, 4.69 s in all.
//
// Cases, run interleaved so that each shares the machine's load with its
// baseline: an idle UI thread, and a busy one (a timer that blocks the UI
// thread 30 ms out of every 50 ms, as heavy painting would). Each case prints
// min/median/max of its runs.
//   meter_bench [--burn] [--efficiency RUNS]
// --burn: two threads burn the processor throughout, as other programs would.
// --efficiency RUNS: also the same two cases with nice 19 and a 50 ms timer
// slack, the efficiency settings the start-up once used on Linux (slow: at
// least tens of seconds per run on a loaded machine).
//
// More cases (say, a chart holding many records while a dialog shows) add a
// Case with their own set-up and tear-down.
#include "bench_download.h"
#include "meter/await_task.h"
#include "meter/sim_control.h"
#include "meter/meter_directory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

namespace {
constexpr int kRecords = 2500;
constexpr int kReports = (kRecords * 12 + 63) / 64; // 469
constexpr double kPollMs = 10.0;
constexpr int kRuns = 5;

struct Run {
    double elapsedMs = 0;
    double longestGapMs = 0;
    int requests = 0;
    qsizetype records = 0;
};

Run downloadOnce(SimControl &sim) {
    sim.reset();
    sim.loadLog(SimControl::kMeterPath, kRecords, 1);
    MeterDirectory usb;
    awaitTask(usb.scanDevices());
    awaitTask(usb.connectDevice(usb.deviceList().first()));
    sim.clearWrites(SimControl::kMeterPath);

    Run run;
    const BenchDownload::Timed timed = BenchDownload::timeDownload(usb);
    run.elapsedMs = timed.elapsedMs;
    run.records = timed.records;

    std::vector<long long> requests;
    for (int i = 0; i < sim.writeCount(SimControl::kMeterPath); ++i) {
        unsigned char bytes[8];
        if (sim.writeAt(SimControl::kMeterPath, i, bytes, sizeof bytes) == 4 && bytes[1] == 9)
            requests.push_back(sim.writeTimeNs(SimControl::kMeterPath, i));
    }
    run.requests = static_cast<int>(requests.size());
    for (size_t i = 1; i < requests.size(); ++i)
        run.longestGapMs = std::max(run.longestGapMs, (requests[i] - requests[i - 1]) / 1e6);
    awaitTask(usb.disconnectDevice());
    return run;
}

// The start-up's Linux efficiency settings, on and off again (off needs the
// right to raise the priority back; without it the tuned runs come last).
bool applyEfficiency(bool on) {
#ifdef __linux__
    const bool niced = setpriority(PRIO_PROCESS, 0, on ? 19 : 0) == 0;
    const bool slack = prctl(PR_SET_TIMERSLACK, on ? 50UL * 1000 * 1000 : 0UL, 0, 0, 0) == 0;
    return niced && slack;
#else
    (void)on;
    return false;
#endif
}

struct Case {
    const char *name;
    bool tuned;
    std::function<void()> setUp;
    std::function<void()> tearDown;
    std::vector<Run> runs;
};

void printFigure(const char *what, std::vector<double> values, const char *unit) {
    std::sort(values.begin(), values.end());
    std::printf("    %-34s min %9.2f  median %9.2f  max %9.2f %s\n", what, values.front(), values[values.size() / 2],
                values.back(), unit);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("JOULIX_HIDAPI_LIBRARY"))
        qputenv("JOULIX_HIDAPI_LIBRARY", JOULIX_SIM_LIBRARY);
    QCoreApplication app(argc, argv);
    SimControl &sim = SimControl::instance();
    const double floorMs = kReports * kPollMs;
    const QStringList args = app.arguments();
    const bool burn = args.contains(QStringLiteral("--burn"));
    const qsizetype efficiencyAt = args.indexOf(QStringLiteral("--efficiency"));
    const int tunedRuns = efficiencyAt > 0 ? args.value(efficiencyAt + 1).toInt() : 0;

    // Other programs competing for both cores.
    std::atomic<bool> burning{true};
    std::vector<std::thread> burners;
    for (int i = 0; burn && i < 2; ++i)
        burners.emplace_back([&burning] {
            volatile unsigned long spin = 0;
            while (burning.load(std::memory_order_relaxed))
                spin = spin + 1;
        });

    QTimer busy;
    QObject::connect(&busy, &QTimer::timeout, [] { QThread::msleep(30); });
    const auto busyOn = [&busy] { busy.start(50); };
    const auto busyOff = [&busy] { busy.stop(); };
    const auto nothing = [] {};

    std::vector<Case> cases = {
        {"idle UI thread", false, nothing, nothing, {}},
        {"UI thread busy 30 ms of every 50 ms", false, busyOn, busyOff, {}},
        {"idle UI thread, nice 19 + 50 ms slack", true, nothing, nothing, {}},
        {"busy UI thread, nice 19 + 50 ms slack", true, busyOn, busyOff, {}},
    };
    if (tunedRuns <= 0)
        cases.resize(2);
    const bool canUndo = tunedRuns <= 0 || (applyEfficiency(true) && applyEfficiency(false));

    QFile loadavg(QStringLiteral("/proc/loadavg"));
    const QByteArray load = loadavg.open(QIODevice::ReadOnly) ? loadavg.readAll().trimmed() : QByteArray("?");
    std::printf("meter download: %d records, %d reports; floor %d x %.0f ms = %.0f ms; %d runs per case%s%s; "
                "load average %s\n",
                kRecords, kReports, kReports, kPollMs, floorMs, kRuns, burn ? ", 2 burner threads" : "",
                canUndo ? "" : " (efficiency settings cannot be undone: tuned cases run last)", load.constData());
    const auto runCase = [&](Case &c) {
        applyEfficiency(c.tuned);
        c.setUp();
        c.runs.push_back(downloadOnce(sim));
        c.tearDown();
        const Run &r = c.runs.back();
        std::printf("  %-40s run %zu: %8.1f ms, ratio %.4f, longest gap %6.2f ms, %d requests, %lld records\n",
                    c.name, c.runs.size(), r.elapsedMs, r.elapsedMs / floorMs, r.longestGapMs, r.requests,
                    static_cast<long long>(r.records));
        std::fflush(stdout);
    };
    for (int i = 0; i < kRuns; ++i)
        for (Case &c : cases)
            if ((canUndo || !c.tuned) && (!c.tuned || i < tunedRuns))
                runCase(c);
    if (!canUndo)
        for (int i = 0; i < tunedRuns; ++i)
            for (Case &c : cases)
                if (c.tuned)
                    runCase(c);
    applyEfficiency(false);

    std::printf("\n");
    const double baseline = [&] {
        std::vector<double> e;
        for (const Run &r : cases.front().runs)
            e.push_back(r.elapsedMs);
        return median(e);
    }();
    for (const Case &c : cases) {
        if (c.runs.empty())
            continue;
        std::vector<double> elapsed, ratio, gap;
        for (const Run &r : c.runs) {
            elapsed.push_back(r.elapsedMs);
            ratio.push_back(r.elapsedMs / floorMs);
            gap.push_back(r.longestGapMs);
        }
        std::printf("%s\n", c.name);
        printFigure("elapsed", elapsed, "ms");
        printFigure("ratio to the 4.69 s floor (aim 1.03)", ratio, "");
        printFigure("longest gap between poll steps", gap, "ms");
        std::printf("    median elapsed against the idle case: %.4f\n", median(elapsed) / baseline);
    }
    burning = false;
    for (auto &t : burners)
        t.join();
    return 0;
}

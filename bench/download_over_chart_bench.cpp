// SPDX-License-Identifier: MIT
// A download while the chart holds 10 series x 10,000 records and the
// download dialog (spinner, translucent barrier, card with its shadow) is
// showing over it, against the same download over an empty window, in
// alternating runs of the same process. The simulated meter answers at once,
// so the floor is one report per 10 ms poll step.
#include "bench_download.h"
#include "meter/await_task.h"
#include "meter/sim_control.h"
#include "paced_meters.h"
#include "meter/meter_directory.h"
#include "operation/operation_state.h"
#include "paced_meters.h"
#include "screens/chart/chart_card.h"
#include "screens/shell/dialog_card.h"
#include "screens/shell/dialog_host.h"
#include "screens/shell/app_shell.h"
#include "screens/widgets/chart_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
constexpr double kPollMs = 10.0;

// The time is only what timeDownload measured; scanning, connecting and disconnecting in
// downloadOnce stay outside it. The record count lets main tell a short download from a complete
// one.
struct Run {
    double elapsedMs = 0;
    qsizetype records = 0;
};

// Resets the simulated meter and loads its log before a new MeterDirectory scans, so no download
// inherits anything from the one before. Each step is awaited because the next needs its result:
// first() requires that the finished scan has found a meter.
Run downloadOnce(SimControl &sim, int records) {
    sim.reset();
    sim.loadLog(SimControl::kMeterPath, records, 1);
    MeterDirectory usb;
    awaitTask(usb.scanDevices());
    awaitTask(usb.connectDevice(usb.deviceList().first()));
    const BenchDownload::Timed timed = BenchDownload::timeDownload(usb);
    awaitTask(usb.disconnectDevice());
    return {timed.elapsedMs, timed.records};
}

// The current swings between 0.2 and 0.8 around 0.5, and the seed shifts the wave by 37 steps per
// series so that the ten curves do not coincide. Energy is the running sum of 5.0 times the
// current: with seed 0, the record at t = 0 has current 0.5 and energy 2.5.
EnergyRecords chartRecords(int count, unsigned seed) {
    EnergyRecords records;
    records.reserve(count);
    double energy = 0;
    for (int t = 0; t < count; ++t) {
        const double current = 0.5 + 0.3 * std::sin((t + seed * 37) / 90.0);
        energy += 5.0 * current;
        records.append(EnergyModel::fromDeviceData(5.0, current, energy, t));
    }
    return records;
}

using BenchDownload::Stats;
using BenchDownload::stats;
} // namespace

int main(int argc, char **argv) {
    PacedMeters::useSimulatedMeter(JOULIX_SIM_LIBRARY);
    QApplication app(argc, argv);
    // Arguments: [runs of each case] [records per download]
    const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 5;
    // atoi gives 0 for text that is not a number, which the lower bound turns into 100.
    const int records = argc > 2 ? std::max(100, std::atoi(argv[2])) : 5000;
    // Rounds up to whole 64-byte reports of 12-byte records: 5000 records are 60,000 bytes, 937.5
    // reports, so 938 and a floor of 9380 ms.
    const int reports = (records * 12 + 63) / 64;
    const double floorMs = reports * kPollMs;
    SimControl &sim = SimControl::instance();

    // The window: the chart panel as the operation page places it.
    QWidget window;
    window.resize(1408, 1080);
    OperationState state;
    auto *layout = new QVBoxLayout(&window);
    auto *panel = new ChartPanel(state, &window);
    layout->addWidget(panel);
    DialogHost dialogs(&window);
    window.show();
    QCoreApplication::processEvents();

    // Both cases go through the same clearing and rebuilding, so they differ only in the series
    // added.
    const auto fillChart = [&](bool full) {
        state.clearAllData();
        if (full) {
            // Even series are energy, odd ones power. The colour step can carry from one channel
            // into the next, but up to i = 9 it never reaches the top byte, which stays 0xFF.
            for (int i = 0; i < 10; ++i)
                state.addSeries(chartRecords(10000, i), i % 2 ? Quantity::Power : Quantity::Energy,
                                0xFF2196F3u + 0x101010u * i, QStringLiteral("Series %1").arg(i + 1));
        }
        state.rebuildViews();
        // Handling one event can post another, so several rounds let the chart settle before its
        // paints are counted.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };

    std::printf("download of %d records (%d reports, floor %.0f ms) with the download dialog showing, "
                "%d alternating runs of each case\n",
                records, reports, floorMs, runs);
    std::vector<double> empty, full, ratios;
    int renders = 0;
    for (int i = 0; i < runs; ++i) {
        // The two cases of a run follow each other directly, so a slow drift of the machine
        // affects both sides of their ratio alike.
        for (bool withChart : {false, true}) {
            fillChart(withChart);
            // Read after fillChart, so that painting the new series is not counted, and before the
            // dialog opens. The chart is asked for only when there are series on it.
            const int rendersBefore = withChart ? panel->chart()->surface()->renderCount() : 0;
            DialogLayer *layer =
                dialogs.open(new ProgressCard(QStringLiteral("Receiving data, please wait...")), false);
            QCoreApplication::processEvents();
            const Run run = downloadOnce(sim, records);
            dialogs.close(layer);
            // A short download is reported but its time is still recorded, so after such a line
            // the figures cover unequal amounts of work.
            if (run.records != records)
                std::printf("  run %d: only %lld of %d records arrived\n", i + 1, static_cast<long long>(run.records),
                            records);
            (withChart ? full : empty).push_back(run.elapsedMs);
            if (withChart)
                renders += panel->chart()->surface()->renderCount() - rendersBefore;
        }
        // The inner loop has just pushed one time to each vector, so both back() values belong to
        // this run.
        ratios.push_back(full.back() / empty.back());
    }
    // The ratios are summarised on their own: their median is the median of the paired ratios, not
    // the ratio of the two medians.
    const Stats e = stats(empty), f = stats(full), r = stats(ratios);
    std::printf("  empty chart:              %8.0f / %8.0f / %8.0f ms  (%.3f x the floor at the median)\n", e.min,
                e.median, e.max, e.median / floorMs);
    std::printf("  chart 10 x 10,000 records: %8.0f / %8.0f / %8.0f ms  (%.3f x the floor at the median)\n", f.min,
                f.median, f.max, f.median / floorMs);
    std::printf("  ratio chart / empty, paired per run: %.3f / %.3f / %.3f (min / median / max)\n", r.min, r.median,
                r.max);
    std::printf("  chart paints during the %d downloads over it (dialog opening and closing included): %d\n", runs,
                renders);
    return 0;
}

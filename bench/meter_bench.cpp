// Download cadence: a full meter memory (2500 records = 30,000 bytes, 469
// reports) from the simulated meter, which answers at once. Ideally one report
// per 10 ms poll step, 4.69 s in all.
#include "meter/await_task.h"
#include "meter/sim_control.h"
#include "meter/usb_util.h"
#include "utils/common_util.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr int kRecords = 2500;
constexpr int kReports = (kRecords * 12 + 63) / 64; // 469
constexpr double kPollMs = 10.0;
constexpr int kRuns = 3;

struct Run {
    double elapsedMs = 0;
    double longestGapMs = 0;
    int requests = 0;
    qsizetype records = 0;
};

Run downloadOnce(SimControl &sim) {
    sim.reset();
    sim.loadLog(SimControl::kMeterPath, kRecords, 1);
    UsbUtil usb;
    awaitTask(usb.scanDevices());
    awaitTask(usb.connectDevice(usb.deviceList().first()));
    sim.clearWrites(SimControl::kMeterPath);

    Run run;
    Subscription data = CommonUtil::instance().eventBus().on<DataReceivedEvent>(
        [&run](const DataReceivedEvent &e) { run.records = e.records.size(); });
    QElapsedTimer clock;
    clock.start();
    awaitTask(usb.startDataAcquisition());
    const QString done = QStringLiteral("Data reception and processing have been completed");
    while (usb.statusText() != done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    run.elapsedMs = clock.nsecsElapsed() / 1e6;
    QCoreApplication::processEvents(); // deliver the records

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
} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("JOULIX_HIDAPI_LIBRARY"))
        qputenv("JOULIX_HIDAPI_LIBRARY", JOULIX_SIM_LIBRARY);
    QCoreApplication app(argc, argv);
    SimControl &sim = SimControl::instance();
    const double idealMs = kReports * kPollMs;

    std::printf("meter download: %d records, %d reports, ideal %d x %.0f ms = %.0f ms\n", kRecords, kReports,
                kReports, kPollMs, idealMs);
    std::vector<double> ratios;
    for (int i = 0; i < kRuns; ++i) {
        const Run run = downloadOnce(sim);
        const double ratio = run.elapsedMs / idealMs;
        ratios.push_back(ratio);
        std::printf("run %d: elapsed %.1f ms, ratio %.4f, longest gap between poll steps %.2f ms, "
                    "%d data requests, %lld records\n",
                    i + 1, run.elapsedMs, ratio, run.longestGapMs, run.requests,
                    static_cast<long long>(run.records));
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("median ratio %.4f (aim: within 1.05)\n", ratios[ratios.size() / 2]);
    return 0;
}

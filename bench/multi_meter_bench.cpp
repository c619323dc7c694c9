// SPDX-License-Identifier: MIT
// Several meters downloading side by side: 1, 2, 4 and 8 simulated meters,
// each holding the same log and answering like a real meter (the answer to a
// data request readable 2 ms after it, each write taking 1 ms), each through
// a link of its own. Every round times one meter alone, then N together, so
// each figure has its baseline from the same minutes of the machine; the
// ratio is the wall time of N together over one alone.
//   multi_meter_bench [RECORDS] [ROUNDS]
// (default 1500 records, 282 reports: 2.8 s at the 10 ms floor; 3 rounds)
#include "meter/hid_layer.h"
#include "meter/meter_link.h"
#include "meter/sim_control.h"
#include "paced_meters.h"

#include "meter/await_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
struct Stats {
    double min = 0, median = 0, max = 0;
};
Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

struct Round {
    double wallMs = 0;
    qsizetype records = 0;
    int failed = 0;
};

// Opens every listed meter and downloads them all at once.
Round downloadTogether(int meters) {
    QList<DeviceEntry> listed = HidLayer::instance().listDevices();
    std::vector<std::shared_ptr<MeterLink>> links;
    for (const DeviceEntry &d : listed) {
        MeterResult<std::shared_ptr<MeterLink>> opened = MeterLink::open(d);
        if (opened)
            links.push_back(opened.value());
    }
    Round round;
    round.failed = meters - int(links.size());
    std::vector<std::optional<MeterResult<EnergyRecords>>> outcomes(links.size());
    QElapsedTimer clock;
    clock.start();
    std::vector<QCoro::Task<>> running;
    for (size_t i = 0; i < links.size(); ++i)
        running.push_back([](std::shared_ptr<MeterLink> link,
                             std::optional<MeterResult<EnergyRecords>> &into) -> QCoro::Task<> {
            into = co_await link->download();
        }(links[i], outcomes[i]));
    for (auto &task : running)
        awaitTask(std::move(task));
    round.wallMs = double(clock.nsecsElapsed()) / 1e6;
    for (const auto &outcome : outcomes) {
        if (outcome && *outcome)
            round.records += outcome->value().size();
        else
            ++round.failed;
    }
    for (const auto &link : links)
        link->close();
    QCoreApplication::processEvents(); // the links go
    return round;
}
} // namespace

int main(int argc, char **argv) {
    qputenv("JOULIX_HIDAPI_LIBRARY", JOULIX_SIM_LIBRARY);
    QCoreApplication app(argc, argv);
    const int records = argc > 1 ? std::max(1, atoi(argv[1])) : 1500;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    SimControl &sim = SimControl::instance();
    const int reports = (records * 12 + 63) / 64 + 1;
    std::printf("%d records per meter (%d reports, %.2f s at one report per 10 ms); %d rounds\n", records, reports,
                reports * 0.01, rounds);
    std::printf("%-8s %-30s %-30s %s\n", "meters", "alone ms (min/median/max)", "together ms (min/median/max)",
                "ratio (median)");
    for (const int meters : {1, 2, 4, 8}) {
        std::vector<double> alone, together;
        int failed = 0;
        qsizetype expected = 0, got = 0;
        for (int r = 0; r < rounds; ++r) {
            PacedMeters::setUp(sim, 1, records);
            const Round one = downloadTogether(1);
            alone.push_back(one.wallMs);
            failed += one.failed;
            PacedMeters::setUp(sim, meters, records);
            const Round all = downloadTogether(meters);
            together.push_back(all.wallMs);
            failed += all.failed;
            got += all.records;
            expected += qsizetype(meters) * records;
        }
        const Stats a = stats(alone), t = stats(together);
        std::printf("%-8d %8.0f / %8.0f / %8.0f    %8.0f / %8.0f / %8.0f    %.3f%s\n", meters, a.min, a.median,
                    a.max, t.min, t.median, t.max, t.median / a.median,
                    failed || got != expected ? "  (SOME DOWNLOADS FAILED)" : "");
    }
    return 0;
}

// SPDX-License-Identifier: MIT
#pragma once

// What the file benchmarks share: a meter session of several series, and
// the min / median / max of a set of timings.
#include "model/csv_text.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace BenchSession {
// `seriesCount` meter logs of `records` records, 1 s apart: a few volts, a
// current that wanders, energy that grows; the quantities take turns.
inline QList<CsvSeriesData> session(int seriesCount, int records) {
    const Quantity quantities[] = {Quantity::Voltage, Quantity::Current, Quantity::Power, Quantity::Energy};
    QList<CsvSeriesData> all;
    std::uint32_t state = 12345;
    const auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24) - 0.5;
    };
    for (int s = 0; s < seriesCount; ++s) {
        EnergyRecords log;
        log.reserve(records);
        double current = 0.5;
        double energy = 0;
        for (int t = 0; t < records; ++t) {
            current = std::clamp(current + 0.01 * noise(), 0.0, 3.0);
            const double voltage = 5.1 + 0.05 * noise();
            energy += voltage * current;
            log << EnergyModel::fromDeviceData(voltage, current, energy, t);
        }
        all << CsvSeriesData{quantities[s % 4], QStringLiteral("meter %1").arg(s + 1), log};
    }
    return all;
}

struct Figures {
    std::vector<double> ms;
    double median() const {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    // `what` in a column `width` wide, then the figures.
    void print(const char *what, int width = 44) const {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        std::printf("  %-*s min %8.2f  median %8.2f  max %8.2f ms\n", width, what, sorted.front(), median(),
                    sorted.back());
    }
};

inline double elapsedMs(const QElapsedTimer &timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}
} // namespace BenchSession

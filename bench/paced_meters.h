// SPDX-License-Identifier: MIT
#pragma once

// Simulated meters that answer like real ones, for the benchmarks of several
// meters at once: the answer to a data request readable 2 ms after it, each
// write taking 1 ms, every meter holding the same log.
#include "meter/sim_control.h"

#include <QByteArray>

namespace PacedMeters {
// The first meter is the simulated meter's own; the others are added beside it.
inline QByteArray pathOf(int i) {
    return i == 0 ? QByteArray(SimControl::kMeterPath) : QByteArray(SimControl::kMeterPath) + '-' + QByteArray::number(i);
}

// `meters` meters, each holding `records` records a second apart.
inline void setUp(SimControl &sim, int meters, int records) {
    sim.reset();
    for (int i = 0; i < meters; ++i) {
        const QByteArray path = pathOf(i);
        if (i > 0)
            sim.addDevice(path.constData(), 0x1234, 0x5678, "Joulix", "Joulix Energy Meter");
        sim.loadLog(path.constData(), records, 1);
        sim.setWriteBehaviour(path.constData(), 0, 1);
        sim.setAnswerDelay(path.constData(), 2000);
    }
}

// The benchmarks run on the simulated meter and the offscreen platform unless
// the environment says otherwise.
inline void useSimulatedMeter(const char *simLibrary) {
    if (qEnvironmentVariableIsEmpty("JOULIX_HIDAPI_LIBRARY"))
        qputenv("JOULIX_HIDAPI_LIBRARY", simLibrary);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}
} // namespace PacedMeters

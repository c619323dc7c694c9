// SPDX-License-Identifier: MIT
#pragma once

// The window's controller on the real meter link and the simulated meter,
// each test with a history of its own: what the end-to-end tests of the
// controller share. A test class derives from it and calls start() in init()
// and stop() in cleanup().
#include "meter/sim_control.h"
#include "operation/fake_platform.h"
#include "operation/operation_logic.h"
#include "support/timing_limits.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

struct LogicOnSimulatedMeter {
    void start() {
        historyFolder = std::make_unique<QTemporaryDir>();
        qputenv("JOULIX_HISTORY_PATH", QFile::encodeName(historyFolder->filePath(QStringLiteral("joulix/history.sqlite"))));
        sim().reset();
        usb = std::make_unique<MeterDirectory>();
        platform = std::make_unique<FakePlatform>();
        logic = std::make_unique<OperationLogic>(*platform, *usb);
        logic->start();
    }
    void stop() {
        QCoro::waitFor(logic->disconnect());
        logic.reset();
        platform.reset();
        QTest::qWait(20);
        usb.reset();
        // The next case's reset puts the meter back without an arrival; its
        // first unplug would fall in the notifier's per-path de-bounce of
        // this one's and go unheard where nothing else notices (under Wine
        // the link's 10 ms idle read never fires: no timer under 20 ms does).
        if (_unplugged.isValid()) {
            const qint64 left = TestTiming::kPastHotplugDebounceMs - _unplugged.elapsed();
            if (left > 0)
                QTest::qWait(int(left));
            _unplugged.invalidate();
        }
    }
    // Unplugs the meter as a hand would; the notifier hears of it.
    void unplug(const char *path = SimControl::kMeterPath) {
        sim().unplug(path);
        _unplugged.start();
    }
    SimControl &sim() { return SimControl::instance(); }

    std::unique_ptr<MeterDirectory> usb;
    std::unique_ptr<FakePlatform> platform;
    std::unique_ptr<OperationLogic> logic;
    // The history is joulix/history.sqlite in it.
    std::unique_ptr<QTemporaryDir> historyFolder;

private:
    QElapsedTimer _unplugged; // since the last unplug, when there was one
};

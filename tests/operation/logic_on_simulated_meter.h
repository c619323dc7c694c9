// SPDX-License-Identifier: MIT
#pragma once

// The window's controller on the real meter link and the simulated meter,
// each test with a history of its own: what the end-to-end tests of the
// controller share. A test class derives from it and calls start() in init()
// and stop() in cleanup().
#include "meter/sim_control.h"
#include "operation/fake_platform.h"
#include "operation/operation_logic.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

struct LogicOnSimulatedMeter {
    void start() {
        historyFolder = std::make_unique<QTemporaryDir>();
        qputenv("JOULIX_HISTORY_PATH", QFile::encodeName(historyFolder->filePath(QStringLiteral("joulix/history.sqlite"))));
        sim().reset();
        usb = std::make_unique<UsbUtil>();
        platform = std::make_unique<FakePlatform>();
        logic = std::make_unique<OperationLogic>(*platform, *usb);
        logic->onInit();
    }
    void stop() {
        QCoro::waitFor(logic->disconnect());
        logic.reset();
        platform.reset();
        QTest::qWait(20);
        usb.reset();
    }
    SimControl &sim() { return SimControl::instance(); }

    std::unique_ptr<UsbUtil> usb;
    std::unique_ptr<FakePlatform> platform;
    std::unique_ptr<OperationLogic> logic;
    // The history is joulix/history.sqlite in it.
    std::unique_ptr<QTemporaryDir> historyFolder;
};

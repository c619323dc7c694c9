// SPDX-License-Identifier: MIT
// The command protocol against the simulated meter: the bytes of every
// command, the operations that send them and their failure handling.
#include "meter/meter_fixture.h"

#include <QtTest>

#include <functional>
#include <tuple>
#include <utility>

namespace {
using Operation = std::function<QCoro::Task<>(MeterDirectory &)>;
using Command = std::function<QCoro::Task<MeterStatus>(MeterDirectory &)>;
// How the meter's side of a write goes wrong.
enum class WriteFault { Fails, Short, Blocks };
} // namespace
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(WriteFault)
Q_DECLARE_METATYPE(MeterError::Kind)

class TestUsbProtocol : public QObject {
    Q_OBJECT
private slots:
    void commandsReachTheMeterAsFourBytes_data() {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("bytes");
        QTest::addColumn<QString>("sendLog");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("interval"); // the meter's interval afterwards; 0: not a rate command
        QTest::newRow("every second") << Operation([](MeterDirectory &u) -> QCoro::Task<> { co_await u.setSamplingRate(SamplingInterval::Seconds1); }) << "01010201"
                                      << "发送 - 报告ID: 0x1" << "采样率设置完成" << 1;
        QTest::newRow("every 2 s") << Operation([](MeterDirectory &u) -> QCoro::Task<> { co_await u.setSamplingRate(SamplingInterval::Seconds2); }) << "02020201"
                                   << "发送 - 报告ID: 0x2" << "采样率设置完成" << 2;
        QTest::newRow("every 4 s") << Operation([](MeterDirectory &u) -> QCoro::Task<> { co_await u.setSamplingRate(SamplingInterval::Seconds4); }) << "04040201"
                                   << "发送 - 报告ID: 0x4" << "采样率设置完成" << 4;
        QTest::newRow("erase") << Operation([](MeterDirectory &u) -> QCoro::Task<> { co_await u.eraseData(); }) << "05050201"
                               << "发送 - 报告ID: 0x5" << "数据已擦除" << 0;
        QTest::newRow("end") << Operation([](MeterDirectory &u) -> QCoro::Task<> { co_await u.endReceiveData(); }) << "0a0a0201"
                             << "发送 - 报告ID: 0xa" << "数据接收结束" << 0;
    }
    void commandsReachTheMeterAsFourBytes() {
        QFETCH(Operation, operation);
        QFETCH(QString, bytes);
        QFETCH(QString, sendLog);
        QFETCH(QString, status);
        QFETCH(int, interval);
        MeterFixture f;
        f.connectMeter();
        awaitTask(operation(*f.usb));
        QCOMPARE(f.commands(), QStringList{bytes});
        QVERIFY(f.messages().contains(sendLog));
        QVERIFY(f.messages().contains(QStringLiteral("数据发送成功")));
        QCOMPARE(f.status(), status);
        QVERIFY(f.usb->isConnected());
        if (interval > 0)
            QCOMPARE(f.sim.interval(SimControl::kMeterPath), interval);
    }

    void eraseEmptiesTheMetersLog() {
        MeterFixture f;
        f.connectMeter();
        awaitTask(f.usb->eraseData());
        QVERIFY(f.messages().contains(QStringLiteral("所有数据已清除")));
        QVERIFY(f.messages().contains(QStringLiteral("✅ 数据已成功擦除")));
        // An erased meter answers with zeros only: nothing to decode.
        awaitTask(f.usb->startDataAcquisition());
        QTRY_COMPARE(f.status(), QStringLiteral("Data reception and processing have been completed"));
        QVERIFY(f.messages().contains(QStringLiteral("❌ ❌ 没有解析出有效数据")));
        QTest::qWait(20);
        QVERIFY(f.downloads.isEmpty());
        QCOMPARE(f.commands().last(), QStringLiteral("0a0a0201")); // the transfer is still ended
    }

    void commandsNeedAConnectedMeter() {
        MeterFixture f;
        awaitTask(f.usb->startDataAcquisition());
        QCOMPARE(f.status(), QStringLiteral("Device is not connected."));
        QVERIFY(!f.usb->isReceiving());
        awaitTask(f.usb->setSamplingRate(SamplingInterval::Seconds2));
        awaitTask(f.usb->eraseData());
        awaitTask(f.usb->endReceiveData());
        QCOMPARE(f.messages(), (QStringList{"启动数据采集...", "❌ ❌ 设备未连接，无法启动数据采集",
                                            "❌ 设备未连接，无法设置采样率", "❌ 设备未连接，无法擦除数据",
                                            "❌ 设备未连接，无法结束接收"}));
        QVERIFY(f.commands().isEmpty());
    }

    void onlyIntervalCodesSetTheRate() {
        MeterFixture f;
        f.connectMeter();
        awaitTask(f.usb->setSamplingRate(static_cast<SamplingInterval>(5))); // would erase the meter
        QVERIFY(f.commands().isEmpty());
        QCOMPARE(f.status(), QStringLiteral("设置采样率失败"));
        QVERIFY(f.messages().last().startsWith(QStringLiteral("❌ ❌ 设置采样率失败: ")));
    }

    void aVanishedMeterGetsNoCommand() {
        MeterFixture f;
        f.connectMeter();
        f.sim.unplug(SimControl::kMeterPath); // no listener: only the availability check notices
        const MeterStatus taken = awaitTask(f.usb->setSamplingRate(SamplingInterval::Seconds2));
        QVERIFY(!taken);
        QCOMPARE(int(taken.error().kind), int(MeterError::Kind::Lost));
        QVERIFY(f.commands().isEmpty());
        QVERIFY(!f.usb->isConnected());
        QCOMPARE(f.status(), QStringLiteral("设备已断开"));
        QVERIFY(f.messages().contains(QStringLiteral("❌ 设备已断开，无法设置采样率")));
        QVERIFY(f.messages().contains(QStringLiteral("检测到设备已断开，清理连接状态")));
        QVERIFY(!f.usb->currentDevice());
    }

    void hidWriteFailureEndsTheConnection() {
        MeterFixture f;
        f.sim.loadLog(SimControl::kMeterPath, 2500, 1);
        f.connectMeter();
        awaitTask(f.usb->startDataAcquisition());
        QTRY_VERIFY(f.sim.writeCount(SimControl::kMeterPath) >= 3);
        f.sim.failWrites(SimControl::kMeterPath, "Broken pipe");
        QTRY_VERIFY(!f.usb->isConnected());
        QVERIFY(!f.usb->currentDevice());
        QVERIFY(!f.usb->isReceiving());
        QCOMPARE(f.status(), QStringLiteral("设备已断开"));
        QVERIFY(f.messages().contains(
            QStringLiteral("❌ 发送失败: HidException: Failed to write 4 bytes. Error: Broken pipe")));
        QVERIFY(f.statuses.contains(QStringLiteral("Send error")));
        QTest::qWait(30);
        QVERIFY(f.downloads.isEmpty());
        for (const QString &e : f.usbEvents)
            QVERIFY(!e.startsWith(QLatin1String("polling_error:")));
        QCOMPARE(f.sim.openHandles(SimControl::kMeterPath), 0);
    }

    void settingTheRateDuringADownloadStopsItFirst() {
        MeterFixture f;
        f.sim.loadLog(SimControl::kMeterPath, 2500, 1);
        f.connectMeter();
        awaitTask(f.usb->startDataAcquisition());
        QVERIFY(f.usb->isReceiving());
        QTRY_VERIFY(f.sim.writeCount(SimControl::kMeterPath) >= 5);
        awaitTask(f.usb->setSamplingRate(SamplingInterval::Seconds4));
        QVERIFY(!f.usb->isReceiving());
        QCOMPARE(f.status(), QStringLiteral("采样率设置完成"));
        const qsizetype stopped = f.statuses.indexOf(QStringLiteral("数据采集已安全停止: 设置采样率"));
        QVERIFY(stopped > 0 && stopped < f.statuses.indexOf(QStringLiteral("采样率设置完成")));

        // The interrupted transfer is ended before the new interval is sent,
        // and no data request follows.
        const QStringList sent = f.commands();
        QCOMPARE(sent.mid(sent.size() - 2), (QStringList{"0a0a0201", "04040201"}));
        QCOMPARE(sent.count(QStringLiteral("09090201")), sent.size() - 2);
        QTest::qWait(50);
        QCOMPARE(f.commands(), sent);
        QCOMPARE(f.sim.interval(SimControl::kMeterPath), 4);
        QVERIFY(f.downloads.isEmpty());
    }

    void aCommandThatDidNotReachTheMeterIsNoSuccess_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<WriteFault>("fault");
        QTest::addColumn<QString>("success");
        QTest::addColumn<QString>("successLog");
        QTest::addColumn<MeterError::Kind>("kind");
        const Command erase = [](MeterDirectory &u) { return u.eraseData(); };
        const Command rate = [](MeterDirectory &u) { return u.setSamplingRate(SamplingInterval::Seconds2); };
        const std::tuple<const char *, WriteFault, MeterError::Kind> faults[] = {
            {"write fails", WriteFault::Fails, MeterError::Kind::WriteFailed},
            {"1 of 4 bytes written", WriteFault::Short, MeterError::Kind::ShortWrite},
            {"write blocks 35 s", WriteFault::Blocks, MeterError::Kind::TimedOut}};
        for (const auto &[name, fault, kind] : faults) {
            QTest::addRow("erase, %s", name) << erase << fault << "数据已擦除" << "✅ 数据已成功擦除" << kind;
            QTest::addRow("rate, %s", name) << rate << fault << "采样率设置完成" << "✅ 采样率已设置为: 0x2"
                                            << kind;
        }
    }
    void aCommandThatDidNotReachTheMeterIsNoSuccess() {
        QFETCH(Command, command);
        QFETCH(WriteFault, fault);
        QFETCH(QString, success);
        QFETCH(QString, successLog);
        QFETCH(MeterError::Kind, kind);
        MeterFixture f;
        f.connectMeter();
        switch (fault) {
        case WriteFault::Fails:
            f.sim.failWrites(SimControl::kMeterPath, "Broken pipe");
            break;
        case WriteFault::Short:
            f.sim.setWriteBehaviour(SimControl::kMeterPath, 3, 0);
            break;
        case WriteFault::Blocks:
            f.sim.setWriteBehaviour(SimControl::kMeterPath, 0, 35000);
            break;
        }
        // The window keeps running while the command waits for the meter.
        int ticks = 0;
        QTimer heartbeat;
        QObject::connect(&heartbeat, &QTimer::timeout, [&ticks] { ++ticks; });
        heartbeat.start(20);

        const MeterStatus outcome = awaitTask(command(*f.usb));
        QVERIFY(!outcome);
        QCOMPARE(outcome.error().kind, kind);
        if (fault != WriteFault::Blocks) // hidapi's own words: the simulated meter's "Broken pipe" or the count
            QVERIFY2(outcome.error().detail.startsWith(QStringLiteral("Failed to write 4 bytes. Error: ")),
                     qPrintable(outcome.error().detail));

        QVERIFY(!f.statuses.contains(success));
        QVERIFY(!f.messages().contains(successLog));
        QVERIFY(!f.messages().contains(QStringLiteral("数据发送成功")));
        if (fault == WriteFault::Blocks) {
            QVERIFY(f.messages().contains(QStringLiteral("❌ 发送报告超时，设备可能已断开")));
            QVERIFY(ticks >= 20); // about 2 s of heartbeats, not one frozen wait
        } else {
            QVERIFY(f.statuses.contains(QStringLiteral("Send error")));
        }
        QVERIFY(!f.usb->isConnected());
    }

    void aStopWithoutDownloadSendsNothing() {
        MeterFixture f;
        f.connectMeter();
        awaitTask(f.usb->stopDownload());
        QVERIFY(f.commands().isEmpty());
        QCOMPARE(f.status(), QStringLiteral("数据采集已安全停止: 正常停止"));
        QCOMPARE(f.messages().mid(f.messages().size() - 3),
                 (QStringList{"安全停止数据采集 - 原因: 正常停止", "数据轮询已停止 - 手动停止或发生错误",
                              "✅ 数据采集已安全停止"}));
    }
};

QTEST_GUILESS_MAIN(TestUsbProtocol)
#include "test_usb_protocol.moc"

// SPDX-License-Identifier: MIT
// The connection manager against the simulated meter: listener, scans,
// connects, disconnects and hot-plug removals.
#include "meter/hid_errors.h"
#include "meter/hid_layer.h"
#include "meter/meter_fixture.h"

#include <QtTest>

namespace {
const QString kMeterPath = QString::fromLatin1(SimControl::kMeterPath);
const char *const kSecondPath = "/dev/hidraw-sim1";
} // namespace

class TestUsbConnection : public QObject {
    Q_OBJECT
private slots:
    void listenerStarts() {
        MeterFixture f;
        f.startListener();
        QCOMPARE(f.messages(), QStringList{QStringLiteral("🟢 USB设备监听已启动")});
        QCOMPARE(f.status(), QStringLiteral("USB monitoring is running..."));
    }

    void scanKeepsMetersOnly() {
        MeterFixture f;
        f.sim.addDevice("/dev/hidraw-mouse", 0x046d, 0xc077, "Logitech", "USB Optical Mouse");
        f.sim.addDevice("/dev/hidraw-monitor", 0x0abc, 0x0def, "Home Power Monitor Works", "PM-1");
        awaitTask(f.usb->scanDevices());
        QCOMPARE(f.usb->deviceList().size(), 2);
        QCOMPARE(f.usb->deviceList().at(0).path, kMeterPath);
        QCOMPARE(f.usb->deviceList().at(1).path, QStringLiteral("/dev/hidraw-monitor"));
        QCOMPARE(f.status(), QStringLiteral("Scan completed"));
        QCOMPARE(f.statuses, (QStringList{"Scan devices...", "Scan completed"}));
        QCOMPARE(f.messages(), (QStringList{"扫描HID设备...", "找到 2 个设备"}));

        f.sim.removeDevice(SimControl::kMeterPath);
        f.sim.removeDevice("/dev/hidraw-monitor");
        awaitTask(f.usb->scanDevices());
        QVERIFY(f.usb->deviceList().isEmpty());
        QCOMPARE(f.status(), QStringLiteral("No devices"));
        QCOMPARE(f.messages().last(), QStringLiteral("未找到设备"));
    }

    void connectAndDisconnect() {
        MeterFixture f;
        const DeviceEntry meter = f.connectMeter();
        QVERIFY(f.usb->isConnected());
        QCOMPARE(f.usb->currentDevice(), std::optional<DeviceEntry>(meter));
        QCOMPARE(f.status(), QStringLiteral("Connected: Joulix Energy Meter"));
        QVERIFY(f.statuses.contains(QStringLiteral("Connecting...")));
        QCOMPARE(f.messages().mid(2), (QStringList{"连接: Joulix Energy Meter", "设备连接成功"}));
        QCOMPARE(f.sim.openHandles(SimControl::kMeterPath), 1);

        awaitTask(f.usb->disconnectDevice());
        QVERIFY(!f.usb->isConnected());
        QVERIFY(!f.usb->currentDevice());
        QCOMPARE(f.status(), QStringLiteral("Disconnect"));
        QCOMPARE(f.messages().last(), QStringLiteral("设备已断开"));
        QCOMPARE(f.sim.openHandles(SimControl::kMeterPath), 0);
        QVERIFY(f.commands().isEmpty()); // connecting sends nothing

        // A second disconnect, without a meter, is harmless.
        awaitTask(f.usb->disconnectDevice());
        QVERIFY(!f.usb->isConnected());
        QCOMPARE(f.status(), QStringLiteral("Disconnect"));
        QCOMPARE(f.messages().last(), QStringLiteral("设备已断开"));
    }

    void connectWhileConnectedClosesTheFirstMeter() {
        MeterFixture f;
        f.sim.addDevice(kSecondPath, 0x1234, 0x5678, "Joulix", "Joulix Energy Meter II");
        const DeviceEntry first = f.connectMeter();
        const DeviceEntry second = f.scanForMeter(QString::fromLatin1(kSecondPath));
        awaitTask(f.usb->connectDevice(second));
        QCOMPARE(f.usb->currentDevice()->path, QString::fromLatin1(kSecondPath));
        QCOMPARE(f.status(), QStringLiteral("Connected: Joulix Energy Meter II"));
        QVERIFY(f.messages().contains(QStringLiteral("已有设备连接，先断开当前连接")));
        QCOMPARE(f.sim.openHandles(SimControl::kMeterPath), 0);
        QCOMPARE(f.sim.openHandles(kSecondPath), 1);
    }

    // The cause comes from the system's code the failed open left behind
    // (errno, or GetLastError() on Windows), not from hidapi's text.
    void failedConnectPassesTheErrorOn_data() {
        QTest::addColumn<int>("cause");
        QTest::addColumn<int>("kind");
        QTest::newRow("no cause told") << 0 << int(MeterError::Kind::OpenFailed);
        QTest::newRow("access denied") << 1 << int(MeterError::Kind::AccessDenied);
        QTest::newRow("held by another program") << 2 << int(MeterError::Kind::Busy);
        QTest::newRow("gone") << 3 << int(MeterError::Kind::NotFound);
    }
    void failedConnectPassesTheErrorOn() {
        QFETCH(int, cause);
        QFETCH(int, kind);
        MeterFixture f;
        const DeviceEntry meter = f.scanForMeter();
        f.sim.failOpensAs(SimControl::kMeterPath, "Permission denied", cause);
        const MeterStatus opened = awaitTask(f.usb->connectDevice(meter));
        QVERIFY(!opened);
        QCOMPARE(opened.error(), (MeterError{MeterError::Kind(kind),
                                             QStringLiteral("Failed to open hid device. Error: Permission denied")}));
        const QString error = QStringLiteral("HidException: ") + opened.error().detail;
        QVERIFY(!f.usb->isConnected());
        QVERIFY(!f.usb->currentDevice());
        QCOMPARE(f.status(), QStringLiteral("连接失败"));
        QCOMPARE(f.messages().last(), QStringLiteral("❌ 连接失败: ") + error);

        // The next attempt is not blocked by the failed one.
        f.sim.failOpens(SimControl::kMeterPath, nullptr);
        QVERIFY(awaitTask(f.usb->connectDevice(meter)).ok());
        QVERIFY(f.usb->isConnected());
    }

    void removingTheConnectedMeterEndsTheConnection() {
        MeterFixture f;
        f.startListener();
        const DeviceEntry meter = f.connectMeter();
        f.sim.clearWrites(SimControl::kMeterPath);
        QTest::qWait(10);

        f.sim.unplug(SimControl::kMeterPath);
        QTRY_COMPARE(f.status(), QStringLiteral("Data reception has been reset"));
        QVERIFY(!f.usb->isConnected());
        QVERIFY(!f.usb->currentDevice());
        QVERIFY(!HidLayer::instance().isDeviceOpen(meter));
        QCOMPARE(f.sim.openHandles(SimControl::kMeterPath), 0);
        QVERIFY(f.commands().isEmpty()); // the meter is gone: nothing is sent to it

        const QStringList log = f.messages();
        const auto at = [&log](const QString &prefix) {
            for (qsizetype i = 0; i < log.size(); ++i)
                if (log[i].startsWith(prefix) || log[i].contains(prefix))
                    return i;
            return qsizetype(-1);
        };
        const qsizetype targetGone = at(QStringLiteral("目标设备已断开: /dev/hidraw-sim0，执行断开操作"));
        const qsizetype removal = at(QStringLiteral("] 🔴 USB设备断开: /dev/hidraw-sim0 [目标设备]"));
        const qsizetype safeStop = at(QStringLiteral("安全停止数据采集 - 原因: 设备断开"));
        const qsizetype done = at(QStringLiteral("设备已安全断开，准备重连"));
        QVERIFY(targetGone >= 0 && safeStop > targetGone && removal > safeStop && done > removal);

        QVERIFY(f.statuses.contains(QStringLiteral("数据采集已安全停止: 设备断开")));
        QCOMPARE(f.usbKinds(), (QStringList{"disconnected:/dev/hidraw-sim0"}));
    }

    void removalOfAnUnknownPathIsStillReported() {
        MeterFixture f;
        f.startListener(); // the meter was already there: its path was never reported
        f.sim.unplug(SimControl::kMeterPath);
        QTRY_COMPARE(f.usbKinds(), (QStringList{"disconnected:/dev/hidraw-sim0"}));
        QCOMPARE(f.status(), QStringLiteral("No USB device connection"));
        QVERIFY(f.usb->connectedUsbPaths().isEmpty());
        QCOMPARE(f.messages().last(), QStringLiteral("USB设备状态更新: 0 个设备连接"));

        // Arrivals: the path is listed once, each arrival is logged and fired.
        f.sim.plug(SimControl::kMeterPath);
        QTRY_COMPARE(f.usb->connectedUsbPaths(), QStringList{kMeterPath});
        QCOMPARE(f.status(), QStringLiteral("Device was detected: /dev/hidraw-sim0"));
        QCOMPARE(f.messages().mid(f.messages().size() - 3),
                 (QStringList{"USB设备状态更新: 1 个设备连接", "当前连接的USB设备:", "  - /dev/hidraw-sim0 [目标设备]"}));
        f.sim.plug(SimControl::kMeterPath);
        QTRY_COMPARE(f.usbKinds().count(QStringLiteral("connected:/dev/hidraw-sim0")), 2);
        QCOMPARE(f.usb->connectedUsbPaths(), QStringList{kMeterPath});
        QCOMPARE(f.usbKinds(), (QStringList{"disconnected:/dev/hidraw-sim0", "connected:/dev/hidraw-sim0",
                                            "connected:/dev/hidraw-sim0"}));
    }

    void otherHidDevicesLeaveTheConnectionAlone() {
        MeterFixture f;
        f.startListener();
        f.connectMeter();
        f.sim.addDevice("/dev/hidraw-mouse", 0x046d, 0xc077, "Logitech", "USB Optical Mouse");
        f.sim.unplug("/dev/hidraw-mouse");
        f.sim.plug("/dev/hidraw-mouse");
        QTest::qWait(30);
        QVERIFY(f.usbEvents.isEmpty());
        QVERIFY(f.usb->isConnected());
        QCOMPARE(f.status(), QStringLiteral("Connected: Joulix Energy Meter"));
    }
};

QTEST_GUILESS_MAIN(TestUsbConnection)
#include "test_usb_connection.moc"

// SPDX-License-Identifier: MIT
// The connection manager against the simulated meter: listener, scans,
// connects, disconnects and hot-plug removals.
#include "meter/hid_errors.h"
#include "meter/hid_layer.h"
#include "meter/meter_fixture.h"

#include <QtTest>

namespace {
// The simulator takes plain C strings while device entries and paths are QString, so the shared
// path is converted once here.
const QString kMeterPath = QString::fromLatin1(SimControl::kMeterPath);
const char *const kSecondPath = "/dev/hidraw-sim1";
} // namespace

// Each test builds its own MeterFixture, so its event lists and counters are compared as absolute
// values: closes.size() of 1 means one close since the test began.
class TestUsbConnection : public QObject {
    Q_OBJECT
private slots:
    void listenerStarts() {
        MeterFixture f;
        // Without the listener the directory hears of no plug.
        f.sim.unplug(SimControl::kMeterPath);
        // Nothing can be polled for when no event is expected, so a fixed wait gives a stray
        // report time to arrive.
        QTest::qWait(30);
        QVERIFY(f.usbEvents.isEmpty());

        f.startListener();
        QVERIFY(f.usbEvents.isEmpty()); // starting reports nothing by itself
        f.sim.plug(SimControl::kMeterPath);
        // Keeps the event loop turning until the report arrives, or fails after the macro's time
        // limit; a plain compare right after plug() could run too early.
        QTRY_COMPARE(f.usbKinds(), QStringList{QStringLiteral("connected:/dev/hidraw-sim0")});
        QCOMPARE(f.usb->connectedUsbPaths(), QStringList{kMeterPath});
    }

    // Puts three devices on the simulated bus, the fixture's meter, a mouse and a power monitor,
    // and expects the mouse to be dropped.
    void scanKeepsMetersOnly() {
        MeterFixture f;
        f.sim.addDevice("/dev/hidraw-mouse", 0x046d, 0xc077, "Logitech", "USB Optical Mouse");
        f.sim.addDevice("/dev/hidraw-monitor", 0x0abc, 0x0def, "Home Power Monitor Works", "PM-1");
        const MeterResult<QList<DeviceEntry>> found = awaitTask(f.usb->scanDevices());
        QVERIFY(found.ok());
        QCOMPARE(found.value(), f.usb->deviceList());
        // Three devices less the mouse make 2. A failed compare returns from the test, so at(0)
        // and at(1) are not reached with a shorter list.
        QCOMPARE(f.usb->deviceList().size(), 2);
        QCOMPARE(f.usb->deviceList().at(0).path, kMeterPath);
        QCOMPARE(f.usb->deviceList().at(1).path, QStringLiteral("/dev/hidraw-monitor"));
        QCOMPARE(f.scans, 1);

        // The mouse stays plugged in, so the empty result also shows that a scan replaces the old
        // list instead of adding to it.
        f.sim.removeDevice(SimControl::kMeterPath);
        f.sim.removeDevice("/dev/hidraw-monitor");
        const MeterResult<QList<DeviceEntry>> none = awaitTask(f.usb->scanDevices());
        QVERIFY(none.ok()); // finding nothing is no failure
        QVERIFY(none.value().isEmpty());
        QVERIFY(f.usb->deviceList().isEmpty());
        QCOMPARE(f.scans, 2);
    }

    void connectAndDisconnect() {
        MeterFixture f;
        const DeviceEntry meter = f.scanForMeter();
        QVERIFY(awaitTask(f.usb->connectDevice(meter)).ok());
        QVERIFY(f.usb->isConnected());
        // The entry is wrapped in an optional so that both sides of the compare have the same
        // type.
        QCOMPARE(f.usb->currentDevice(), std::optional<DeviceEntry>(meter));
        QVERIFY(f.usb->link() && f.usb->link()->isOpen());
        QCOMPARE(f.usb->link()->device().productName, QStringLiteral("Joulix Energy Meter"));
        // The simulator's own count of open handles is a second witness beside isConnected(): 1
        // while connected, back to 0 after the disconnect, so a leaked handle would show.
        QCOMPARE(f.sim.openHandles(SimControl::kMeterPath), 1);

        awaitTask(f.usb->disconnectDevice());
        QVERIFY(!f.usb->isConnected());
        QVERIFY(!f.usb->currentDevice());
        QVERIFY(!f.usb->link());
        // An entry is added for each close. It is empty when the close was asked for and carries
        // an error when the meter was lost; the size is checked first because first() needs an
        // element.
        QCOMPARE(f.closes.size(), 1);
        QVERIFY(!f.closes.first()); // closed on request, not lost
        QCOMPARE(f.sim.openHandles(SimControl::kMeterPath), 0);
        QVERIFY(f.commands().isEmpty()); // connecting sends nothing

        // A second disconnect, without a meter, is harmless.
        awaitTask(f.usb->disconnectDevice());
        QVERIFY(!f.usb->isConnected());
        // Still 1: a disconnect with nothing open must not report another close.
        QCOMPARE(f.closes.size(), 1);
        QCOMPARE(f.sim.openHandles(SimControl::kMeterPath), 0);
    }

    void connectWhileConnectedClosesTheFirstMeter() {
        MeterFixture f;
        f.sim.addDevice(kSecondPath, 0x1234, 0x5678, "Joulix", "Joulix Energy Meter II");
        const DeviceEntry first = f.connectMeter();
        // This scan runs while the first meter is open, and no disconnect is requested before the
        // next connect, so connectDevice() has to close the old link itself.
        const DeviceEntry second = f.scanForMeter(QString::fromLatin1(kSecondPath));
        QVERIFY(awaitTask(f.usb->connectDevice(second)).ok());
        QCOMPARE(f.usb->currentDevice()->path, QString::fromLatin1(kSecondPath));
        QCOMPARE(f.usb->link()->device().path, QString::fromLatin1(kSecondPath));
        QCOMPARE(f.usb->link()->device().productName, QStringLiteral("Joulix Energy Meter II"));
        // The first meter's link was closed on request, not lost.
        QCOMPARE(f.closes.size(), 1);
        QVERIFY(!f.closes.first());
        QCOMPARE(f.sim.openHandles(SimControl::kMeterPath), 0);
        QCOMPARE(f.sim.openHandles(kSecondPath), 1);
    }

    // The cause comes from the system's code the failed open left behind
    // (errno, or GetLastError() on Windows), not from hidapi's text.
    void failedConnectPassesTheErrorOn_data() {
        // The error kind travels as an int and is cast back to MeterError::Kind in the test, so
        // the enum needs no metatype of its own.
        QTest::addColumn<int>("cause");
        QTest::addColumn<int>("kind");
        // All rows use the same text, "Permission denied", and differ only in the cause. With
        // cause 0 the kind must still be OpenFailed, which shows that the wording does not decide
        // it; cause 1 with that text gives AccessDenied.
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
        // Set after the scan, so the meter is found normally and just the open is refused.
        f.sim.failOpensAs(SimControl::kMeterPath, "Permission denied", cause);
        const MeterStatus opened = awaitTask(f.usb->connectDevice(meter));
        QVERIFY(!opened);
        // Compares kind and text together. The extra parentheses keep the comma inside the braces
        // from being taken as a macro argument separator.
        QCOMPARE(opened.error(), (MeterError{MeterError::Kind(kind),
                                             QStringLiteral("Failed to open hid device. Error: Permission denied")}));
        QVERIFY(!f.usb->isConnected());
        QVERIFY(!f.usb->currentDevice());
        QVERIFY(!f.usb->link());
        QCOMPARE(f.sim.openHandles(SimControl::kMeterPath), 0);
        QVERIFY(f.closes.isEmpty()); // no link was made

        // The next attempt is not blocked by the failed one.
        f.sim.failOpens(SimControl::kMeterPath, nullptr);
        // The entry from the earlier scan is used again, so a failed open neither spoils it nor
        // calls for a new scan.
        QVERIFY(awaitTask(f.usb->connectDevice(meter)).ok());
        QVERIFY(f.usb->isConnected());
    }

    void removingTheConnectedMeterEndsTheConnection() {
        MeterFixture f;
        f.startListener();
        const DeviceEntry meter = f.connectMeter();
        // Starts the record of writes afresh, so a command sent in reaction to the unplug would
        // stand out.
        f.sim.clearWrites(SimControl::kMeterPath);
        QTest::qWait(10);

        f.sim.unplug(SimControl::kMeterPath);
        // This is the one wait after the unplug. The checks below do not poll, so the directory's
        // state and its events must be settled once the close is seen.
        QTRY_COMPARE(f.closes.size(), 1);
        QCOMPARE(kindOf(f.closes.first()), std::optional(MeterError::Kind::Lost));
        QVERIFY(!f.usb->isConnected());
        QVERIFY(!f.usb->currentDevice());
        // Asks the HID layer separately, since the directory could forget the meter while the
        // layer still held it open.
        QVERIFY(!HidLayer::instance().isDeviceOpen(meter));
        QCOMPARE(f.sim.openHandles(SimControl::kMeterPath), 0);
        QVERIFY(f.commands().isEmpty()); // the meter is gone: nothing is sent to it

        QCOMPARE(f.usbKinds(), (QStringList{"disconnected:/dev/hidraw-sim0"}));
        // Nothing was being received, and no download was ended or failed.
        QVERIFY(!f.receiving.contains(true));
        QCOMPARE(f.downloadEnds, 0);
        QVERIFY(f.pollingErrors.isEmpty());
    }

    void removalOfAnUnknownPathIsStillReported() {
        MeterFixture f;
        f.startListener(); // the meter was already there: its path was never reported
        // The list of connected paths is filled by arrivals, so it is empty here; the removal must
        // be reported even though there is no path to take out.
        f.sim.unplug(SimControl::kMeterPath);
        QTRY_COMPARE(f.usbKinds(), (QStringList{"disconnected:/dev/hidraw-sim0"}));
        QVERIFY(f.usb->connectedUsbPaths().isEmpty());

        // Arrivals: the path is listed once, each arrival is logged and fired.
        f.sim.plug(SimControl::kMeterPath);
        QTRY_COMPARE(f.usb->connectedUsbPaths(), QStringList{kMeterPath});
        QCOMPARE(f.usbKinds().last(), QStringLiteral("connected:/dev/hidraw-sim0"));
        // A second arrival with no removal in between. The events grow to two "connected" entries
        // while the path list keeps one.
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
        // Like the other checks for silence, this needs a fixed wait, because no event would end a
        // poll.
        QTest::qWait(30);
        QVERIFY(f.usbEvents.isEmpty());
        QVERIFY(f.usb->isConnected());
        QVERIFY(f.closes.isEmpty());
        QCOMPARE(f.usb->currentDevice()->path, kMeterPath);
        QCOMPARE(f.sim.openHandles(SimControl::kMeterPath), 1);
    }
};

// The tests need a running event loop for their waits but no windows, so a main without the GUI is
// enough.
QTEST_GUILESS_MAIN(TestUsbConnection)
#include "test_usb_connection.moc"

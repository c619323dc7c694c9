// SPDX-License-Identifier: MIT
// Without a loadable hidapi the program still runs: every HID call fails with a
// clear error and a scan ends in "Scan error".
#include "meter/await_task.h"
#include "meter/hid_errors.h"
#include "meter/hid_layer.h"
#include "meter/meter_directory.h"

#include <QtTest>

// Checks that a missing hidapi library surfaces as a reported failure at two levels: HidLayer
// throws HidException, while MeterDirectory turns the same condition into a result with an error
// kind and detail.
class TestMeterNoLibrary : public QObject {
    Q_OBJECT
private slots:
    void everyCallFailsClearly() {
        // Registered before HidLayer is first used, because the expected warning has to come after
        // this line.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("hidapi library not available"));
        auto &hid = HidLayer::instance();
        QVERIFY(!hid.isAvailable());
        QVERIFY(!hid.loadError().isEmpty());
        DeviceEntry entry;
        entry.path = QStringLiteral("/dev/hidraw0");
        QVERIFY_THROWS_EXCEPTION(HidException, hid.listDevices());
        QVERIFY_THROWS_EXCEPTION(HidException, hid.openDevice(entry));
        // The macro above checks the type alone, so the call is repeated to read the message.
        try {
            hid.listDevices();
        } catch (const HidException &e) {
            QVERIFY(QString::fromUtf8(e.what()).startsWith(QStringLiteral("HidException: hidapi library not available")));
        }
        // An optional symbol is the exception to the rule: its lookup gives null and does not
        // throw.
        QVERIFY(!hid.resolveOptional("hid_hotplug_register_callback"));
    }

    void scanAndConnectFail() {
        MeterDirectory usb;
        const MeterResult<QList<DeviceEntry>> listed = awaitTask(usb.scanDevices());
        QVERIFY(!listed);
        QCOMPARE(listed.error().kind, MeterError::Kind::LibraryMissing);
        // The detail starts without the "HidException: " prefix that the thrown error carries.
        QVERIFY(listed.error().detail.startsWith(QStringLiteral("hidapi library not available (")));
        QVERIFY(usb.deviceList().isEmpty());

        // The entry is built by hand because no scan can supply one here.
        DeviceEntry entry;
        entry.path = QStringLiteral("/dev/hidraw0");
        entry.productName = QStringLiteral("Joulix Energy Meter");
        const MeterStatus opened = awaitTask(usb.connectDevice(entry));
        QVERIFY(!opened);
        QCOMPARE(opened.error().kind, MeterError::Kind::LibraryMissing);
        QVERIFY(!usb.isConnected());
    }
};

QTEST_GUILESS_MAIN(TestMeterNoLibrary)
#include "test_meter_no_library.moc"

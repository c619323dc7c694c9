// SPDX-License-Identifier: MIT
// The hot-plug notifier: its pure rules, and the notifier itself on the
// simulated meter's hot-plug API.
#include "meter/hotplug_filter.h"
#include "meter/hotplug_notifier.h"
#include "meter/await_task.h"
#include "meter/sim_control.h"

#include <QtTest>

namespace {
SimControl &sim() { return SimControl::instance(); }

DeviceEntry device(const QString &path, quint16 vendor, quint16 product, const QString &name) {
    DeviceEntry d;
    d.path = path;
    d.vendorId = vendor;
    d.productId = product;
    d.productName = name;
    return d;
}
} // namespace

class TestHotplug : public QObject {
    Q_OBJECT
private slots:
    void debounceIsPerPathAndSharedByKinds() {
        HotplugDebouncer debouncer;
        const QString a = QStringLiteral("/dev/hidraw3");
        const QString b = QStringLiteral("/dev/hidraw4");
        QVERIFY(debouncer.accept(a, 1000));  // arrival
        QVERIFY(!debouncer.accept(a, 1200)); // removal 200 ms later: dropped
        QVERIFY(debouncer.accept(b, 1200));  // another path is independent
        QVERIFY(debouncer.accept(a, 1350));  // 350 ms after the first: forwarded
        // A dropped event does not move the time: 299 ms after the last
        // forwarded one is dropped, 300 ms is forwarded.
        QVERIFY(!debouncer.accept(a, 1400));
        QVERIFY(!debouncer.accept(a, 1649));
        QVERIFY(debouncer.accept(a, 1650));
    }

    void filterKeepsMetersOnly() {
        MeterPathFilter filter;
        const auto meter = device(QStringLiteral("/dev/hidraw1"), 0x1234, 0x5678, QString());
        const auto mouse = device(QStringLiteral("/dev/hidraw2"), 0x046d, 0xc077, QStringLiteral("USB Mouse"));
        QVERIFY(filter.acceptArrival(meter.path, meter));
        QVERIFY(!filter.acceptArrival(mouse.path, mouse));
        // Removals often come without a description: the path decides.
        QVERIFY(filter.acceptRemoval(meter.path, std::nullopt));
        QVERIFY(!filter.acceptRemoval(mouse.path, std::nullopt));
        QVERIFY(!filter.acceptRemoval(meter.path, std::nullopt)); // forgotten once removed
        // ...or a description that passes the meter rules.
        QVERIFY(filter.acceptRemoval(meter.path, meter));
        // A meter present at start is reported when it leaves.
        filter.remember(device(QStringLiteral("/dev/hidraw5"), 0, 0, QStringLiteral("Home Power Monitor")));
        QVERIFY(filter.acceptRemoval(QStringLiteral("/dev/hidraw5"), std::nullopt));
        // A node reused by another device is no longer a meter's.
        QVERIFY(filter.acceptArrival(meter.path, meter));
        QVERIFY(!filter.acceptArrival(meter.path, device(meter.path, 1, 2, QStringLiteral("Keyboard"))));
        QVERIFY(!filter.acceptRemoval(meter.path, std::nullopt));
    }

    void udevHidId_data() {
        QTest::addColumn<QString>("hidId");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("vendor");
        QTest::addColumn<int>("product");
        QTest::newRow("usb meter") << "0003:00001234:00005678" << true << 0x1234 << 0x5678;
        QTest::newRow("lower-case hex") << "0003:0000abcd:0000ef01" << true << 0xabcd << 0xef01;
        QTest::newRow("bluetooth") << "0005:0000046D:0000B01A" << true << 0x046d << 0xb01a;
        QTest::newRow("empty") << "" << false << 0 << 0;
        QTest::newRow("two fields") << "0003:00001234" << false << 0 << 0;
        QTest::newRow("not hex") << "0003:0000XYZW:00005678" << false << 0 << 0;
        QTest::newRow("too large") << "0003:00012345:00005678" << false << 0 << 0;
    }
    void udevHidId() {
        QFETCH(QString, hidId);
        QFETCH(bool, valid);
        QFETCH(int, vendor);
        QFETCH(int, product);
        const auto ids = parseUdevHidId(hidId);
        QCOMPARE(ids.has_value(), valid);
        if (ids) {
            QCOMPARE(int(ids->first), vendor);
            QCOMPARE(int(ids->second), product);
        }
    }

    void udevClassification_data() {
        QTest::addColumn<QString>("hidId");
        QTest::addColumn<QString>("hidName");
        QTest::addColumn<bool>("meter");
        QTest::newRow("known ids") << "0003:00001234:00005678" << "Generic HID" << true;
        QTest::newRow("second known ids") << "0003:00002345:00006789" << "" << true;
        QTest::newRow("name keyword") << "0003:0000AAAA:0000BBBB" << "Joulix Joulix Energy Meter" << true;
        QTest::newRow("manufacturer in name") << "0003:0000AAAA:0000BBBB" << "Home Power Monitor Works X1" << true;
        QTest::newRow("mouse") << "0003:0000046D:0000C077" << "Logitech USB Optical Mouse" << false;
        QTest::newRow("no properties") << "" << "" << false;
    }
    void udevClassification() {
        QFETCH(QString, hidId);
        QFETCH(QString, hidName);
        QFETCH(bool, meter);
        const DeviceEntry entry = deviceEntryFromUdev(QStringLiteral("/dev/hidraw7"), hidId, hidName, QString());
        QCOMPARE(entry.path, QStringLiteral("/dev/hidraw7"));
        QCOMPARE(entry.productName, hidName);
        MeterPathFilter filter;
        QCOMPARE(filter.acceptArrival(entry.path, entry), meter);
    }

    void windowsInterfacePath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("vendor");
        QTest::addColumn<int>("product");
        QTest::newRow("upper") << R"(\\?\HID#VID_1234&PID_5678#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})"
                               << 0x1234 << 0x5678;
        QTest::newRow("lower") << R"(\\?\hid#vid_abcd&pid_00ef&mi_00#8&2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})"
                               << 0xabcd << 0x00ef;
        QTest::newRow("none") << R"(\\?\HID#ConvertedDevice&Col01#5&379854aa&0&0000)" << -1 << -1;
    }
    void windowsInterfacePath() {
        QFETCH(QString, path);
        QFETCH(int, vendor);
        QFETCH(int, product);
        const auto ids = parseVidPidFromInterfacePath(path);
        QCOMPARE(ids.has_value(), vendor >= 0);
        if (ids) {
            QCOMPARE(int(ids->first), vendor);
            QCOMPARE(int(ids->second), product);
        }
    }

    // Where the platform sends no notifications, listings a short while
    // apart stand in for them: a meter plugged in and pulled out between two
    // listings is reported, other devices are not, and a device present at
    // the start is reported when it goes. Its own meter path keeps the
    // notifier's de-bounce of the other tests' paths untouched.
    void rescansReportWhatChangedBetweenListings() {
        sim().reset();
        const QString meter = QStringLiteral("/dev/hidraw-rescan");
        sim().addDevice(meter.toUtf8().constData(), 0x1234, 0x5678, "Joulix", "Joulix Energy Meter");
        auto &notifier = HotplugNotifier::instance();
        static qint64 now = 0;
        notifier.setClock([] { return now; });
        QStringList seen;
        Subscription arrived = notifier.onDeviceArrived([&seen](const HotplugEvent &e) { seen << "+" + e.path; });
        Subscription removed = notifier.onDeviceRemoved([&seen](const HotplugEvent &e) { seen << "-" + e.path; });
        {
            auto backend = makeRescanHotplugBackend(std::chrono::milliseconds(40));
            QString error;
            QVERIFY(backend->start(notifier, &error));
            QCOMPARE(backend->name(), QStringLiteral("rescan"));
            QTest::qWait(100);
            QVERIFY(seen.isEmpty()); // nothing changed

            sim().addDevice("/dev/hidraw-mouse", 0x046d, 0xc077, "Logitech", "USB Optical Mouse");
            sim().unplug(meter.toUtf8().constData());
            QTRY_COMPARE(seen, QStringList{"-" + meter});
            now += 1000;
            sim().plug(meter.toUtf8().constData());
            QTRY_COMPARE(seen, (QStringList{"-" + meter, "+" + meter}));
            QTest::qWait(100);
            QCOMPARE(seen.size(), 2); // the mouse never counted, nothing repeats
        }
        now += 1000;
        sim().unplug(meter.toUtf8().constData()); // the backend has gone: no more listings
        QTest::qWait(100);
        QCOMPARE(seen.size(), 2);
    }

    void notifierReportsMetersThroughTheLibrarysHotplugApi() {
        sim().reset();
        auto &notifier = HotplugNotifier::instance();
        qint64 now = 0;
        notifier.setClock([&now] { return now; });
        awaitTask(notifier.startHotplugListening());
        QVERIFY(notifier.isStarted());
        QCOMPARE(notifier.backendName(), QStringLiteral("hidapi"));
        awaitTask(notifier.startHotplugListening()); // started once per process

        QStringList seen;
        Subscription arrived = notifier.onDeviceArrived([&seen](const HotplugEvent &e) {
            seen << "+" + e.path + QString::number(e.vendorId.value_or(0), 16);
        });
        Subscription removed = notifier.onDeviceRemoved([&seen](const HotplugEvent &e) { seen << "-" + e.path; });

        sim().addDevice("/dev/hidraw-mouse", 0x046d, 0xc077, "Logitech", "USB Optical Mouse");
        sim().unplug("/dev/hidraw-mouse");
        sim().plug("/dev/hidraw-mouse");
        sim().unplug(SimControl::kMeterPath);
        QTRY_COMPARE(seen, QStringList{"-/dev/hidraw-sim0"});

        now += 200; // 200 ms later: the same path is de-bounced
        sim().plug(SimControl::kMeterPath);
        QTest::qWait(20);
        QCOMPARE(seen.size(), 1);
        now += 150; // 350 ms after the first: forwarded
        sim().unplug(SimControl::kMeterPath);
        sim().plug(SimControl::kMeterPath); // same instant: dropped
        QTRY_COMPARE(seen, (QStringList{"-/dev/hidraw-sim0", "-/dev/hidraw-sim0"}));
        now += 300;
        sim().unplug(SimControl::kMeterPath);
        sim().plug(SimControl::kMeterPath);
        now += 300;
        sim().plug(SimControl::kMeterPath);
        QTRY_COMPARE(seen.size(), 4);
        QCOMPARE(seen.at(3), QStringLiteral("+/dev/hidraw-sim01234"));
    }
};

QTEST_GUILESS_MAIN(TestHotplug)
#include "test_hotplug.moc"

// SPDX-License-Identifier: MIT
// The HID layer against the simulated meter.
#include "meter/hid_errors.h"
#include "meter/hid_layer.h"
#include "meter/await_task.h"
#include "meter/sim_control.h"

#include <QCoro/QCoroTask>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
// Runs HidLayer against the simulated HID library and checks listing, opening, closing, writing
// and reading. A test takes a DeviceEntry from a fresh listing, opens it, lets a write trigger the
// simulator's answer and collects that answer with an awaited read. Faults are switched on in
// SimControl at the point where they should strike, and the exception type and text are compared.
// Both HidLayer and SimControl are process-wide: init() resets the simulator but not HidLayer, so
// a test that opens a device must also see it closed.
SimControl &sim() { return SimControl::instance(); }
const char *const kMeter = SimControl::kMeterPath;

// Every call makes a new listing, which the exit count in libraryShutsDownOnlyWhenNothingIsOpen
// relies on. A missing path throws, so a test cannot go on with an empty entry.
DeviceEntry findEntry(const QString &path) {
    for (const DeviceEntry &entry : HidLayer::instance().listDevices())
        if (entry.path == path)
            return entry;
    throw std::runtime_error("not listed: " + path.toStdString());
}

// Error is named by the caller and Fn is deduced. Catching just that type checks the kind of
// failure along with its text: an unrelated exception passes through and fails the test, and a
// call that succeeds gives "<no error>", which matches no expected message.
template <typename Error, typename Fn>
QString failureOf(Fn &&fn) {
    try {
        fn();
    } catch (const Error &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}
} // namespace

class TestHidLayer : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function and before each data row, so faults, devices
    // and recorded writes from an earlier case do not carry over.
    void init() { sim().reset(); }

    void listsDevicesWithTheirStrings() {
        // The check mark lies outside Latin-1, so the product name comes back intact only if the
        // text conversion handles full Unicode.
        sim().addDevice("/dev/hidraw-mouse", 0x046d, 0xc077, "Logitech", "USB Optical Mouse ✓");
        const QList<DeviceEntry> all = HidLayer::instance().listDevices();
        // A reset simulator already holds the meter, so adding the mouse makes two, with the meter
        // first.
        QCOMPARE(all.size(), 2);
        const DeviceEntry meter = all.at(0);
        QCOMPARE(meter.path, QString::fromLatin1(kMeter));
        QCOMPARE(meter.vendorId, 0x1234);
        QCOMPARE(meter.productId, 0x5678);
        QCOMPARE(meter.manufacturer, QStringLiteral("Joulix"));
        QCOMPARE(meter.productName, QStringLiteral("Joulix Energy Meter"));
        QCOMPARE(meter.serialNumber, QStringLiteral("JX0001"));
        QCOMPARE(meter.releaseNumber, 0x0100);
        QCOMPARE(meter.usagePage, 0xff00);
        QCOMPARE(all.at(1).productName, QStringLiteral("USB Optical Mouse ✓"));
        QVERIFY(!HidLayer::instance().isDeviceOpen(meter));
    }

    void openCloseAndUsageErrors() {
        auto &hid = HidLayer::instance();
        const DeviceEntry meter = findEntry(kMeter);
        hid.openDevice(meter);
        const DeviceEntry copy = meter; // copies share the handle
        QVERIFY(hid.isDeviceOpen(copy));
        // Counted on the simulator's side, so this shows that a handle is really held and not just
        // that HidLayer says so.
        QCOMPARE(sim().openHandles(kMeter), 1);
        QCOMPARE(failureOf<HidUsageError>([&] { hid.openDevice(copy); }), QStringLiteral("Device is already open."));
        hid.closeDevice(meter);
        QVERIFY(!hid.isDeviceOpen(copy));
        QCOMPARE(sim().openHandles(kMeter), 0);
        QCOMPARE(failureOf<HidUsageError>([&] { hid.closeDevice(meter); }), QStringLiteral("Device is not open."));
        QCOMPARE(failureOf<HidUsageError>([&] { hid.writeReport(meter, QByteArray("\x09\x02\x01"), 9); }),
                 QStringLiteral("Device is not open."));
        // The check spans both the call and the await, so it holds whether the error is thrown at
        // once or carried by the task.
        QCOMPARE(failureOf<HidUsageError>([&] { awaitTask(hid.readReport(meter, 64, 100ms)); }),
                 QStringLiteral("Device is not open."));
    }

    void failedOpensReportHidapisError() {
        auto &hid = HidLayer::instance();
        const DeviceEntry meter = findEntry(kMeter);
        sim().failOpens(kMeter, "Permission denied");
        QCOMPARE(failureOf<HidException>([&] { hid.openDevice(meter); }),
                 QStringLiteral("HidException: Failed to open hid device. Error: Permission denied"));
        QVERIFY(!hid.isDeviceOpen(meter));
        // A null message switches the fault off. Left on, it would stop the next open before the
        // mode switch is reached.
        sim().failOpens(kMeter, nullptr);

        // A failed switch to non-blocking mode leaves nothing open behind.
        sim().failNonblocking(kMeter, "Bad mode");
        QCOMPARE(failureOf<HidException>([&] { hid.openDevice(meter); }),
                 QStringLiteral("HidException: Failed to set non blocking mode. Error: Bad mode"));
        QVERIFY(!hid.isDeviceOpen(meter));
        QCOMPARE(sim().openHandles(kMeter), 0);
        sim().failNonblocking(kMeter, nullptr);
        // With both faults gone the same entry opens, so the failed attempts did not leave it
        // marked as open.
        hid.openDevice(meter);
        hid.closeDevice(meter);
    }

    void writeSendsReportIdAndDataOnly_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("expected");
        // The first byte is the report ID and the other three are the data, whose first byte
        // repeats the code: code 9 with data 09 02 01 goes out as 09 09 02 01.
        QTest::newRow("data request") << 9 << QByteArray::fromHex("09090201");
        QTest::newRow("end") << 10 << QByteArray::fromHex("0a0a0201");
        QTest::newRow("erase") << 5 << QByteArray::fromHex("05050201");
        QTest::newRow("every second") << 1 << QByteArray::fromHex("01010201");
        QTest::newRow("every 2 s") << 2 << QByteArray::fromHex("02020201");
        QTest::newRow("every 4 s") << 4 << QByteArray::fromHex("04040201");
    }
    void writeSendsReportIdAndDataOnly() {
        QFETCH(int, code);
        QFETCH(QByteArray, expected);
        auto &hid = HidLayer::instance();
        const DeviceEntry meter = findEntry(kMeter);
        hid.openDevice(meter);
        QByteArray data;
        data.append(char(code)).append('\x02').append('\x01');
        hid.writeReport(meter, data, code);
        hid.closeDevice(meter);
        // Comparing the whole list also proves that one call makes exactly one write.
        QCOMPARE(sim().writes(), QList<QByteArray>{expected});
    }

    void writeFailureIsAHidError() {
        auto &hid = HidLayer::instance();
        const DeviceEntry meter = findEntry(kMeter);
        hid.openDevice(meter);
        sim().failWrites(kMeter, "Broken pipe");
        // The message counts the report ID too: 3 data bytes plus 1 make 4.
        QCOMPARE(failureOf<HidException>([&] { hid.writeReport(meter, QByteArray("\x09\x02\x01"), 9); }),
                 QStringLiteral("HidException: Failed to write 4 bytes. Error: Broken pipe"));
        hid.closeDevice(meter);
    }

    void readAssemblesChunkedReports() {
        auto &hid = HidLayer::instance();
        // The bytes 1 to 128 all differ and none is zero, so a lost, repeated or swapped chunk
        // shows in the comparison.
        QByteArray stream;
        for (int i = 0; i < 128; ++i)
            stream.append(char(i + 1));
        sim().setStream(stream);
        sim().setAnswer(kMeter, 64, 32, 0); // each answer as two 32-byte reports
        const DeviceEntry meter = findEntry(kMeter);
        hid.openDevice(meter);
        hid.writeReport(meter, QByteArray("\x09\x02\x01"), 9);
        QCOMPARE(awaitTask(hid.readReport(meter, 64, 2s)), stream.left(64));
        hid.writeReport(meter, QByteArray("\x09\x02\x01"), 9);
        // The second read must start at byte 64, which shows that the first one neither kept back
        // nor swallowed bytes of the next answer.
        QCOMPARE(awaitTask(hid.readReport(meter, 64, 2s)), stream.mid(64, 64));
        hid.closeDevice(meter);
    }

    void readTimesOutWithItsOwnError() {
        auto &hid = HidLayer::instance();
        const DeviceEntry meter = findEntry(kMeter);
        hid.openDevice(meter);
        sim().setAnswer(kMeter, 40, 64, 0); // short answer: 64 bytes never come
        hid.writeReport(meter, QByteArray("\x09\x02\x01"), 9);
        QElapsedTimer clock;
        clock.start();
        // Without this flag a read that returned normally would skip the catch block and its
        // checks unnoticed.
        bool timedOut = false;
        try {
            awaitTask(hid.readReport(meter, 64, 150ms));
        } catch (const HidTimeoutError &e) {
            timedOut = true;
            const QString text = QString::fromUtf8(e.what());
            // These words belong to other failures, such as the "Device disconnected" of an
            // unplugged meter, so a timeout's text must not contain them.
            for (const char *word : {"HidException", "disconnected", "closed", "not connected"})
                QVERIFY2(!text.contains(QLatin1String(word)), qPrintable(text));
        }
        QVERIFY(timedOut);
        // The read has to wait out its full 150 ms even though 40 bytes arrive early.
        QVERIFY(clock.elapsed() >= 150);
        hid.closeDevice(meter);
    }

    void readFailureAndUnplugAreHidErrors() {
        auto &hid = HidLayer::instance();
        const DeviceEntry meter = findEntry(kMeter);
        hid.openDevice(meter);
        sim().failReads(kMeter, "I/O error");
        QCOMPARE(failureOf<HidException>([&] { awaitTask(hid.readReport(meter, 64, 1s)); }),
                 QStringLiteral("HidException: Failed to receive input report. Error: I/O error"));
        sim().failReads(kMeter, nullptr);
        sim().unplug(kMeter);
        QCOMPARE(failureOf<HidException>([&] { hid.writeReport(meter, QByteArray("\x09\x02\x01"), 9); }),
                 QStringLiteral("HidException: Failed to write 4 bytes. Error: Device disconnected"));
        // The handle outlives the unplugging, so the close must still go through without throwing.
        hid.closeDevice(meter);
    }

    void closingDuringAReadEndsIt() {
        auto &hid = HidLayer::instance();
        const DeviceEntry meter = findEntry(kMeter);
        hid.openDevice(meter);
        sim().setAnswer(kMeter, 20, 64, 0);
        hid.writeReport(meter, QByteArray("\x09\x02\x01"), 9);
        // The timer fires inside the event loop that runs while the read is awaited, about 50 ms
        // into its 2 s limit. It also does this test's closing, so no close follows at the end.
        QTimer::singleShot(50, [&] { hid.closeDevice(meter); });
        const QByteArray partial = awaitTask(hid.readReport(meter, 64, 2s));
        // Closing ends the read normally and hands over what had arrived, 20 of the 64 bytes,
        // instead of throwing.
        QCOMPARE(partial.size(), 20);
    }

    void libraryShutsDownOnlyWhenNothingIsOpen() {
        auto &hid = HidLayer::instance();
        const DeviceEntry meter = findEntry(kMeter);
        QCOMPARE(sim().exitCount(), 1); // the listing, nothing open
        hid.openDevice(meter);
        hid.listDevices();
        QCOMPARE(sim().exitCount(), 1); // a meter is open: the library keeps running
        sim().failExit(1);
        // The expected warning must be registered before the close that logs it, and the test
        // fails if it never comes.
        QTest::ignoreMessage(QtWarningMsg, "Uncaught error: HidException: HidApi did not exit correctly.");
        hid.closeDevice(meter); // a failed shutdown does not fail the close
        // The count rises from 1 to 2 although the exit fails, so it counts attempts.
        QCOMPARE(sim().exitCount(), 2);
        QVERIFY(!hid.isDeviceOpen(meter));
        sim().failExit(0);
        // After a failed shutdown the library must still be usable: this listing works and ends
        // with a third exit.
        QCOMPARE(hid.listDevices().size(), 1);
        QCOMPARE(sim().exitCount(), 3);
    }
};

QTEST_GUILESS_MAIN(TestHidLayer)
#include "test_hid_layer.moc"

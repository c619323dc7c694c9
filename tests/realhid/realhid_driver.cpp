// SPDX-License-Identifier: MIT
// The operation controller on a real HID stack: meters and keyboards made with
// uhid come and go while the controller runs, and it learns of them only from
// the udev monitor (it never rescans by itself here). Run inside the guest by
// guest_checks.sh:
//   realhid_driver UHID_METER SHARE_DIR
#include "operation/fake_platform.h"
#include "operation/operation_logic.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {
QString uhidMeterProgram;
QString shareDir;

constexpr std::uint32_t kBlue = 0xFF2196F3;
const QString kMeterName = QStringLiteral("USB HID Data Logger");
constexpr int kHotplugTimeoutMs = 30000; // emulated machine: udev and the de-bounces are slow

// One uhid device, alive as long as its process runs; destroying it is an unplug.
class UhidDevice {
public:
    explicit UhidDevice(const QStringList &arguments) {
        _process.setProgram(uhidMeterProgram);
        _process.setArguments(arguments);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start();
    }
    ~UhidDevice() { unplug(); }
    bool waitUntilStarted() {
        QElapsedTimer clock;
        clock.start();
        while (!_output.contains("ready") && clock.elapsed() < 20000) {
            _process.waitForReadyRead(100);
            _output += _process.readAllStandardOutput();
        }
        return _output.contains("ready");
    }
    void unplug() {
        if (_process.state() == QProcess::NotRunning)
            return;
        _process.terminate();
        _process.waitForFinished(10000);
    }
    QByteArray output() {
        _output += _process.readAllStandardOutput();
        return _output;
    }
    bool running() const { return _process.state() != QProcess::NotRunning; }

private:
    QProcess _process;
    QByteArray _output;
};

// The log every uhid meter holds: voltage 5 + (k mod 100) / 100 V, 1 A and
// 5 J a second at second k + 1.
void expectTheLoggedRecords(const EnergyRecords &records, int count) {
    QCOMPARE(records.size(), qsizetype(count));
    for (int k = 0; k < count; ++k) {
        QCOMPARE(records[k].time(), std::int64_t(k + 1));
        QCOMPARE(qRound(records[k].voltage() * 100), 500 + k % 100);
        QCOMPARE(qRound(records[k].current() * 100), 100);
        QCOMPARE(records[k].energy(), 5.0 * (k + 1));
    }
}

// The requests a uhid meter received, one hex line each.
QList<QByteArray> requestLines(const QString &wire) {
    QFile file(wire);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().split('\n') : QList<QByteArray>();
}

QStringList paths(const QList<DeviceEntry> &devices) {
    QStringList result;
    for (const auto &d : devices)
        result << d.path + QLatin1Char(' ') + d.productName;
    return result;
}
} // namespace

class RealHidDriver : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void hotplugConnectAndUnplugMidDownload();
    void unpluggingAnotherNamelessMeterSparesTheDownload();
    void twoMetersDownloadTogetherAndOneIsLost();

private:
    // The device list never empties nor changes during the next `ms` milliseconds.
    void expectListStays(const QList<DeviceEntry> &expected, int ms);

    std::unique_ptr<MeterDirectory> usb;
    std::unique_ptr<FakePlatform> platform;
    std::unique_ptr<OperationLogic> logic;
};

void RealHidDriver::init() {
    usb = std::make_unique<MeterDirectory>();
    platform = std::make_unique<FakePlatform>();
    logic = std::make_unique<OperationLogic>(*platform, *usb);
    QSignalSpy scans(usb.get(), &MeterDirectory::scanned);
    logic->start();
    platform->drawFrame(); // the first scan, after the first frame
    QTRY_VERIFY_WITH_TIMEOUT(!scans.isEmpty(), 10000);
}

void RealHidDriver::cleanup() {
    QCoro::waitFor(logic->disconnect());
    logic.reset();
    platform.reset();
    QTest::qWait(20);
    usb.reset();
}

void RealHidDriver::expectListStays(const QList<DeviceEntry> &expected, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCOMPARE(paths(usb->deviceList()), paths(expected));
        QTest::qWait(20);
    }
}

void RealHidDriver::hotplugConnectAndUnplugMidDownload() {
    QVERIFY2(usb->deviceList().isEmpty(), qPrintable(paths(usb->deviceList()).join(", ")));

    // A keyboard arrives: not a meter, the list stays empty.
    UhidDevice keyboard({QStringLiteral("keyboard")});
    QVERIFY(keyboard.waitUntilStarted());
    expectListStays({}, 3000);

    // A meter arrives after start: it is listed without anyone asking for a scan.
    const QString wire = QDir(shareDir).filePath(QStringLiteral("driver-wire.txt"));
    UhidDevice meter({QStringLiteral("meter"), QStringLiteral("--records"), QStringLiteral("3000"),
                      QStringLiteral("--vanish-after"), QStringLiteral("20"), QStringLiteral("--wire"), wire,
                      QStringLiteral("--name"), kMeterName});
    QVERIFY(meter.waitUntilStarted());
    QElapsedTimer arrival;
    arrival.start();
    QTRY_COMPARE_WITH_TIMEOUT(usb->deviceList().size(), 1, kHotplugTimeoutMs);
    qInfo("the meter was listed %lld ms after the kernel started it", static_cast<long long>(arrival.elapsed()));
    const DeviceEntry found = usb->deviceList().first();
    QVERIFY2(found.path.startsWith(QLatin1String("/dev/hidraw")), qPrintable(found.path));
    QCOMPARE(found.productName, kMeterName);
    QCOMPARE(int(found.vendorId), 0x1234);
    QCOMPARE(int(found.productId), 0x5678);

    // The keyboard leaves: the meter stays listed.
    keyboard.unplug();
    expectListStays({found}, 4000);

    QCoro::waitFor(logic->connectDevice(found));
    QVERIFY(logic->devices().isConnected());

    // 3000 records take far more than 20 reports: the meter is pulled out in
    // the middle of the download.
    logic->handleDataTypeSelection(Quantity::Power, QStringLiteral("Power"), kBlue);
    QVERIFY(logic->state.isAcquiring());
    QTRY_VERIFY_WITH_TIMEOUT(meter.output().contains("vanished"), kHotplugTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!logic->devices().isConnected(), kHotplugTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(usb->deviceList().isEmpty(), kHotplugTimeoutMs);
    // The poll stops with the meter gone; no records were delivered, so no
    // series of part of the log appears.
    QTRY_VERIFY_WITH_TIMEOUT(!usb->isReceiving(), kHotplugTimeoutMs);
    QCOMPARE(usb->currentDevice(), std::nullopt);
    QCOMPARE(logic->state.seriesCount(), 0);
    // Nothing arrives late either.
    QTest::qWait(2000);
    QCOMPARE(logic->state.seriesCount(), 0);
    QVERIFY(usb->deviceList().isEmpty());
}

// Two meters of one kind without a product name: the removal of the one
// that is not connected is not the connected one's, whatever the names say.
void RealHidDriver::unpluggingAnotherNamelessMeterSparesTheDownload() {
    QVERIFY(usb->deviceList().isEmpty());
    constexpr int kRecords = 600;
    const auto requestsIn = [](const QString &wire) {
        QFile file(wire);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };
    // Both arrive together: a refresh asked for within a second of a scan is
    // dropped, so a meter plugged in just after another one's listing would
    // wait for the next scan.
    const QString wires[2] = {QDir(shareDir).filePath(QStringLiteral("nameless-wire-a.txt")),
                              QDir(shareDir).filePath(QStringLiteral("nameless-wire-b.txt"))};
    UhidDevice a({QStringLiteral("meter"), QStringLiteral("--records"), QString::number(kRecords),
                  QStringLiteral("--wire"), wires[0], QStringLiteral("--name"), QString()});
    UhidDevice b({QStringLiteral("meter"), QStringLiteral("--records"), QString::number(kRecords),
                  QStringLiteral("--wire"), wires[1], QStringLiteral("--name"), QString()});
    QVERIFY(a.waitUntilStarted());
    QVERIFY(b.waitUntilStarted());
    QTRY_COMPARE_WITH_TIMEOUT(usb->deviceList().size(), 2, kHotplugTimeoutMs);
    const DeviceEntry connected = usb->deviceList().first();
    const DeviceEntry other = usb->deviceList().last();
    QCOMPARE(connected.productName, QString());
    QCOMPARE(other.productName, QString());
    QVERIFY(usb->connectedUsbPaths().contains(other.path));

    QCoro::waitFor(logic->connectDevice(connected));
    QVERIFY(logic->devices().isConnected());
    logic->handleDataTypeSelection(Quantity::Voltage, QStringLiteral("Voltage"), kBlue);
    QVERIFY(logic->state.isAcquiring());
    // The connected meter is the one that gets the data requests; the other
    // one goes while it sends.
    QTRY_VERIFY_WITH_TIMEOUT(requestsIn(wires[0]) + requestsIn(wires[1]) >= 5, kHotplugTimeoutMs);
    const int sending = requestsIn(wires[0]) > 0 ? 0 : 1;
    (sending == 0 ? b : a).unplug();
    // The removal reaches the window (its list is not rescanned while a meter
    // is connected).
    QTRY_VERIFY_WITH_TIMEOUT(!usb->connectedUsbPaths().contains(other.path), kHotplugTimeoutMs);

    // The download completes, every record as the meter logged it:
    // voltage 5 + (k mod 100) / 100 V at second k + 1.
    QTRY_COMPARE_WITH_TIMEOUT(logic->state.seriesCount(), 1, kHotplugTimeoutMs * 4);
    QVERIFY(logic->devices().isConnected());
    QCOMPARE(usb->currentDevice()->path, connected.path);
    expectTheLoggedRecords(logic->state.seriesList().first()->records(), kRecords);
    // 7,200 bytes: 113 reports, then the end of the transfer.
    QFile sent(wires[sending]);
    QVERIFY(sent.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = sent.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 113 + 1);
    QCOMPARE(lines.count("09090201"), 113);
    QCOMPARE(lines.last(), QByteArray("0a0a0201"));
}

// "Download all" with two meters: both send at once, each through its own
// handle; the one pulled out mid-way costs only its own series, and says so.
void RealHidDriver::twoMetersDownloadTogetherAndOneIsLost() {
    QVERIFY(usb->deviceList().isEmpty());
    constexpr int kRecords = 600;
    const QString wires[2] = {QDir(shareDir).filePath(QStringLiteral("together-wire-a.txt")),
                              QDir(shareDir).filePath(QStringLiteral("together-wire-b.txt"))};
    UhidDevice a({QStringLiteral("meter"), QStringLiteral("--records"), QString::number(kRecords),
                  QStringLiteral("--wire"), wires[0], QStringLiteral("--name"), QStringLiteral("Bench Meter A")});
    UhidDevice b({QStringLiteral("meter"), QStringLiteral("--records"), QString::number(kRecords),
                  QStringLiteral("--vanish-after"), QStringLiteral("20"), QStringLiteral("--wire"), wires[1],
                  QStringLiteral("--name"), QStringLiteral("Bench Meter B")});
    QVERIFY(a.waitUntilStarted());
    QVERIFY(b.waitUntilStarted());
    QTRY_COMPARE_WITH_TIMEOUT(usb->deviceList().size(), 2, kHotplugTimeoutMs);
    QList<MultiDownloadController::Request> requests;
    for (const DeviceEntry &meter : usb->deviceList())
        requests.append({meter, meter.productName.right(1), {{Quantity::Voltage, meter.productName.right(1), kBlue}}});

    // As "Download all" does: the chart page opens with no meter connected.
    logic->setChartWithoutMeter(true);
    QCoro::waitFor(logic->multiDownload().run(requests));
    QVERIFY(b.output().contains("vanished"));
    QCOMPARE(logic->state.seriesCount(), 1);
    const ChartSeriesPtr series = logic->state.seriesList().first();
    QCOMPARE(series->lineName(), QStringLiteral("A"));
    QCOMPARE(series->meter()->product, QStringLiteral("Bench Meter A"));
    expectTheLoggedRecords(series->records(), kRecords);
    // Both were asked at once: the lost one had received its data requests
    // before it went, the other sent every report and then the end.
    QCOMPARE(requestLines(wires[0]).count("09090201"), 113);
    QCOMPARE(requestLines(wires[0]).last(), QByteArray("0a0a0201"));
    QVERIFY(requestLines(wires[1]).count("09090201") >= 10);
    QCOMPARE(platform->notifications.size(), 1);
    QVERIFY2(platform->notifications[0].message.startsWith(QStringLiteral("Bench Meter B")),
             qPrintable(platform->notifications[0].message));
    QList<MultiDownloadController::LineState> states;
    for (const auto &line : logic->multiDownload().lines())
        states << line.state;
    QVERIFY(states.contains(MultiDownloadController::LineState::Added));
    QVERIFY(states.contains(MultiDownloadController::LineState::Failed));
}

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        qCritical("usage: realhid_driver UHID_METER SHARE_DIR");
        return 2;
    }
    uhidMeterProgram = QString::fromLocal8Bit(argv[1]);
    shareDir = QString::fromLocal8Bit(argv[2]);
    RealHidDriver driver;
    char *testArguments[] = {argv[0], nullptr};
    return QTest::qExec(&driver, 1, testArguments);
}

#include "realhid_driver.moc"

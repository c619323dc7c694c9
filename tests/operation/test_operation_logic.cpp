// SPDX-License-Identifier: MIT
// The operation controller on a real event loop, with the recording platform
// and a connection manager of its own; no meter connected unless a case
// connects the simulated one.
#include "operation/logic_on_simulated_meter.h"
#include "support/timing_limits.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

namespace {
constexpr std::uint32_t kRed = 0xFFF44336;
constexpr std::uint32_t kBlue = 0xFF2196F3;

// Plausible records (5 V, 1 A) at the given times.
EnergyRecords recordsAt(const QList<int> &times) {
    EnergyRecords records;
    for (int t : times)
        records << EnergyModel::fromDeviceData(5.0, 1.0, 10.0 + t, t);
    return records;
}

QList<std::int64_t> timesOf(const EnergyRecords &records) {
    QList<std::int64_t> times;
    for (const auto &r : records)
        times << r.time();
    return times;
}

// Runs the queued deliveries of hot-plug notices.
void deliverEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Counts the scans the meters' directory makes (a scan runs through at once).
class ScanCounter {
public:
    explicit ScanCounter(MeterDirectory &usb, std::function<void()> onScan = {})
        : _connection(QObject::connect(&usb, &MeterDirectory::scanned, &usb, [this, onScan = std::move(onScan)] {
              ++count;
              if (onScan)
                  onScan();
          })) {}
    ~ScanCounter() { QObject::disconnect(_connection); }
    ScanCounter(const ScanCounter &) = delete;
    ScanCounter &operator=(const ScanCounter &) = delete;
    int count = 0;

private:
    QMetaObject::Connection _connection;
};

} // namespace

class TestOperationLogic : public QObject, LogicOnSimulatedMeter {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void initLoadsTheVersionAndScansAfterFirstFrame();
    void closeCancelsSubscriptions();
    void typesAndAxesThroughDownloads();
    void fixAxisAssignmentFollowsSeries();
    void refreshIsDebouncedByOneSecond();
    void refreshSoonAfterAScanIsDropped();
    void scanDevicesDoesNothingWhileConnected();
    void recordRefusedWhileAcquiring();
    void rateChangeRefusedOrFailedChangesNothing_data();
    void rateChangeRefusedOrFailedChangesNothing();
    void acquiringEndsWithTheDownload();
    void deviceListTakesAnyChangedEntry_data();
    void deviceListTakesAnyChangedEntry();
    void downloadFailingTheFilterKeepsRequest();
    void downloadOfThirdTypeOpensLimitDialog();
    void clearAndAddClearsThenRequestsLater();
    void cancelKeepsChartAndRequest();
    void clearAllDataAndSeriesStopsAcquisition();
    void sampleRateFilter_data();
    void sampleRateFilter();
    void intervalsAreOneTwoOrFourSeconds_data();
    void intervalsAreOneTwoOrFourSeconds();
    void downloadIsThinnedToSampleRate();
    void shortReceivingOpensNoDialog();
    void receivingOpensAndClosesDialog();
    void hotplugRemoval_data();
    void hotplugRemoval();
    void pollingErrorClearsAndStepsBack();
    void delayedDisconnectSparesALaterConnection();

private:
    MeterDirectory &meters() { return *usb; }
    void connectToMeter();
    // The simulated meter holds plausible records (5 V, 1 A) at these times.
    void meterHolds(const QList<int> &times);
    // Asks for a series from the connected meter and waits for its download
    // to end, however it ends.
    void downloadSeries(Quantity type, const QString &name, std::uint32_t color);
    // Makes the meter's download take seconds: the case sees it under way.
    void slowMeter();
};

void TestOperationLogic::init() {
    start();
    deliverEvents();
}

void TestOperationLogic::cleanup() {
    stop();
}

void TestOperationLogic::connectToMeter() {
    QCoro::waitFor(logic->scanDevices());
    QVERIFY(!meters().deviceList().isEmpty());
    QCoro::waitFor(logic->connectDevice(meters().deviceList().first()));
    QVERIFY(logic->devices().isConnected());
}

void TestOperationLogic::meterHolds(const QList<int> &times) {
    QByteArray stream;
    for (int t : times)
        stream += sim().record(5.0, 1.0, float(10.0 + t), static_cast<unsigned short>(t));
    sim().setStream(stream);
}

void TestOperationLogic::downloadSeries(Quantity type, const QString &name, std::uint32_t color) {
    logic->handleDataTypeSelection(type, name, color);
    QVERIFY(logic->state.isAcquiring());
    QTRY_VERIFY_WITH_TIMEOUT(!logic->state.isAcquiring(), 20000);
    deliverEvents();
}

void TestOperationLogic::slowMeter() {
    sim().loadLog(SimControl::kMeterPath, 3000, 1);
    sim().setAnswerDelay(SimControl::kMeterPath, 20000);
}

void TestOperationLogic::initLoadsTheVersionAndScansAfterFirstFrame() {
    QCOMPARE(logic->state.appVersion(), QStringLiteral("1.2.3"));

    // No scan until the first frame is drawn.
    ScanCounter scans(meters());
    QTest::qWait(20);
    QCOMPARE(scans.count, 0);
    QCOMPARE(platform->frameCallbacks.size(), 1);
    platform->drawFrame();
    QTRY_COMPARE(scans.count, 1);
}

void TestOperationLogic::closeCancelsSubscriptions() {
    logic->state.addSeries(recordsAt({0, 1}), Quantity::Power, kRed, "Power");
    logic->state.isAcquiring.set(true);
    logic->close();
    QCOMPARE(logic->state.seriesCount(), 0);
    QVERIFY(!logic->devices().isConnected());

    // Nothing follows the connection manager any more: a removal, a failed
    // poll and a download under way reach no screen.
    emit meters().deviceLeft(QString::fromLatin1(SimControl::kMeterPath));
    emit meters().pollingFailed(MeterError{MeterError::Kind::TimedOut, {}}, QStringLiteral("boom"));
    emit meters().receivingChanged(true);
    deliverEvents();
    QTest::qWait(50);
    emit meters().receivingChanged(false);
    QCOMPARE(platform->returnsToDeviceList, 0);
    QCOMPARE(platform->downloadDialogOpens, 0);
    QVERIFY(logic->state.isAcquiring()); // nobody listened
}

void TestOperationLogic::typesAndAxesThroughDownloads() {
    auto &state = logic->state;
    connectToMeter();
    meterHolds({0, 1, 2});
    QSignalSpy rebuilds(&logic->state, &OperationState::rebuildRequested);
    auto download = [&](Quantity type, const QString &name) { downloadSeries(type, name, kRed); };

    download(Quantity::Energy, "Energy");
    QCOMPARE(state.primaryDataType(), Quantity::Energy);
    QTRY_VERIFY(rebuilds.count() >= 1); // the views are asked to rebuild shortly after
    QCOMPARE(state.secondaryDataType(), std::nullopt);
    download(Quantity::Energy, "Energy 2");
    QCOMPARE(state.secondaryDataType(), std::nullopt);
    download(Quantity::Power, "Power");
    QCOMPARE(state.primaryDataType(), Quantity::Energy);
    QCOMPARE(state.secondaryDataType(), Quantity::Power);
    QCOMPARE(state.seriesCount(), 3);
    QVERIFY(!state.canAddDataType(Quantity::Voltage));
    QVERIFY(state.canAddDataType(Quantity::Power));

    // A third type is refused before anything is sent.
    logic->handleDataTypeSelection(Quantity::Voltage, "Voltage", kBlue);
    QVERIFY(!state.isAcquiring());
    QVERIFY(!logic->pendingSeriesRequest());
    QCOMPARE(platform->dialogStack.size(), 1);
    QCOMPARE(platform->topDialog()->title, QStringLiteral("Type Limit Reached"));

    // A type already on the chart starts at once.
    platform->clickOutside();
    slowMeter();
    logic->handleDataTypeSelection(Quantity::Power, "Power 2", kBlue);
    QVERIFY(state.isAcquiring());
    QCOMPARE(logic->pendingSeriesRequest()->lineName, QStringLiteral("Power 2"));
}

void TestOperationLogic::fixAxisAssignmentFollowsSeries() {
    auto &state = logic->state;
    logic->fixAxisAssignment(); // no series: nothing to do
    QCOMPARE(state.primaryDataType(), std::nullopt);

    state.addSeries(recordsAt({0}), Quantity::Voltage, kRed, "V");
    state.addSeries(recordsAt({0}), Quantity::Current, kBlue, "A");
    state.primaryDataType.set(Quantity::Energy);
    state.secondaryDataType.set(std::nullopt);
    logic->fixAxisAssignment();
    QCOMPARE(state.primaryDataType(), Quantity::Voltage);
    QCOMPARE(state.secondaryDataType(), Quantity::Current);
}

void TestOperationLogic::refreshIsDebouncedByOneSecond() {
    QElapsedTimer clock;
    qint64 scanAt = -1;
    ScanCounter scans(meters(), [&] { scanAt = clock.elapsed(); });

    clock.start();
    emit meters().deviceArrived("/dev/hidraw-a");
    deliverEvents();
    QTest::qWait(TestTiming::kRefreshDebounceMs / 3);
    const qint64 secondAt = clock.elapsed();
    // The second request must come while the first one's timer runs.
    if (scans.count > 0 || secondAt >= TestTiming::kRefreshDebounceMs)
        QSKIP("the machine was too busy to ask twice within the de-bounce");
    emit meters().deviceArrived("/dev/hidraw-b");
    deliverEvents();

    QTRY_COMPARE_WITH_TIMEOUT(scans.count, 1, TestTiming::kNoticeLimitMs);
    // The first request's timer was cancelled: the one scan comes a full
    // de-bounce after the second request (no upper bound: a busy machine may
    // fire it late).
    QVERIFY2(scanAt - secondAt >= TestTiming::kRefreshDebounceMs - TestTiming::kTimerClockSlackMs,
             qPrintable(QString::number(scanAt - secondAt)));
    // Neither request's timer brings a second scan.
    QTest::qWait(TestTiming::clearlyPast(TestTiming::kRefreshDebounceMs));
    QCOMPARE(scans.count, 1);
}

void TestOperationLogic::refreshSoonAfterAScanIsDropped() {
    int scansSeen = 0;
    ScanCounter scans(meters(), [&] {
        // Ask again right as the safe scan starts.
        if (++scansSeen == 1)
            emit meters().deviceArrived("/dev/hidraw-b");
    });
    emit meters().deviceArrived("/dev/hidraw-a");
    deliverEvents();
    QTRY_COMPARE_WITH_TIMEOUT(scans.count, 1, TestTiming::kNoticeLimitMs);
    // The second request's timer has fired by now.
    QTest::qWait(TestTiming::clearlyPast(TestTiming::kRefreshDebounceMs));
    QCOMPARE(scans.count, 1);
}

void TestOperationLogic::scanDevicesDoesNothingWhileConnected() {
    auto &state = logic->state;
    state.addSeries(recordsAt({0}), Quantity::Power, kRed, "Power");
    meters().isConnected.set(true);
    ScanCounter scans(meters());
    QCoro::waitFor(logic->scanDevices());
    QCOMPARE(scans.count, 0);
    QCOMPARE(state.seriesCount(), 1);

    meters().isConnected.set(false);
    QCoro::waitFor(logic->scanDevices());
    QCOMPARE(scans.count, 1);
    QCOMPARE(state.seriesCount(), 0);
}

void TestOperationLogic::recordRefusedWhileAcquiring() {
    connectToMeter();
    slowMeter();
    logic->handleDataTypeSelection(Quantity::Power, "Power", kRed);
    QVERIFY(logic->state.isAcquiring());

    QVERIFY(!QCoro::waitFor(logic->record2()));
    QCOMPARE(sim().interval(SimControl::kMeterPath), 1); // nothing was sent
    QCOMPARE(platform->notifications.size(), 1);
    QCOMPARE(platform->notifications[0].title, QStringLiteral("Tips"));
    QCOMPARE(platform->notifications[0].message, QStringLiteral("Receiving data cannot send data!"));
    QVERIFY(!platform->notifications[0].look.background); // the default look

    // Once the download has ended, the command goes out.
    logic->cancelDownload();
    QTRY_VERIFY_WITH_TIMEOUT(!logic->state.isAcquiring(), 10000);
    QVERIFY(QCoro::waitFor(logic->record2()));
    QCOMPARE(sim().interval(SimControl::kMeterPath), 2);
    QCOMPARE(logic->state.seriesCount(), 0); // a cancelled download adds nothing
}

void TestOperationLogic::rateChangeRefusedOrFailedChangesNothing_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    // "Tips": refused before the meter was asked; "Error": the meter was
    // asked and did not take it.
    QTest::newRow("series requested") << "acquiring"
                                      << "Tips"
                                      << "Receiving data cannot send data!";
    QTest::newRow("download running") << "receiving"
                                      << "Tips"
                                      << "Receiving data cannot send data!";
    QTest::newRow("meter did not take it") << "no meter"
                                           << "Error"
                                           << "Failed to change the sample rate";
}

void TestOperationLogic::rateChangeRefusedOrFailedChangesNothing() {
    QFETCH(QString, situation);
    QFETCH(QString, title);
    QFETCH(QString, message);
    if (situation == QLatin1String("acquiring")) {
        connectToMeter();
        slowMeter();
        logic->handleDataTypeSelection(Quantity::Power, "Power", kRed);
        QVERIFY(logic->state.isAcquiring());
    } else if (situation == QLatin1String("receiving")) {
        // A download the screens did not ask for.
        connectToMeter();
        slowMeter();
        meters().startDataAcquisition();
        QVERIFY(meters().isReceiving());
    }

    sim().clearWrites(SimControl::kMeterPath);
    QVERIFY(!QCoro::waitFor(logic->applySampleRate(SamplingInterval::Seconds4)));
    QVERIFY(!sim().writes().contains(QByteArray::fromHex("04040201")));
    QCOMPARE(logic->state.sampleRate(), SamplingInterval::Seconds1);
    QCOMPARE(platform->notifications.size(), 1);
    QCOMPARE(platform->notifications[0].title, title);
    QCOMPARE(platform->notifications[0].message, message);
    if (situation == QLatin1String("receiving"))
        QCoro::waitFor(meters().stopDownload());
}

void TestOperationLogic::acquiringEndsWithTheDownload() {
    // A download that ends without records (an empty meter, or cancelled)
    // adds nothing; its end alone frees the rate commands, and the series
    // asked for is still wanted by the next download.
    connectToMeter();
    sim().setStream({});
    downloadSeries(Quantity::Power, "Power", kRed);
    QCOMPARE(logic->state.seriesCount(), 0);
    QVERIFY(logic->pendingSeriesRequest());
    QVERIFY(QCoro::waitFor(logic->record2()));
    QCOMPARE(sim().interval(SimControl::kMeterPath), 2);

    slowMeter();
    logic->handleDataTypeSelection(Quantity::Power, "Power", kRed);
    QVERIFY(logic->state.isAcquiring());
    QTRY_VERIFY(meters().isReceiving());
    logic->cancelDownload();
    QTRY_VERIFY_WITH_TIMEOUT(!logic->state.isAcquiring(), 10000);
    QCOMPARE(logic->state.seriesCount(), 0);
    QVERIFY(logic->pendingSeriesRequest());
    QVERIFY(QCoro::waitFor(logic->record2()));
    QVERIFY(platform->notifications.isEmpty());

    // The cancelled download is over: the next one is a download of its own.
    sim().setAnswerDelay(SimControl::kMeterPath, 0);
    meterHolds({0, 1, 2});
    downloadSeries(Quantity::Power, "Power", kRed);
    QCOMPARE(logic->state.seriesCount(), 1);
}

void TestOperationLogic::deviceListTakesAnyChangedEntry_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("same listing") << "" << false;
    QTest::newRow("product name") << "productName" << true;
    QTest::newRow("product id") << "productId" << true;
    QTest::newRow("vendor id") << "vendorId" << true;
    QTest::newRow("serial number") << "serialNumber" << true;
    QTest::newRow("manufacturer") << "manufacturer" << true;
    QTest::newRow("release") << "releaseNumber" << true;
    QTest::newRow("usage") << "usage" << true;
    QTest::newRow("interface") << "interfaceNumber" << true;
}

void TestOperationLogic::deviceListTakesAnyChangedEntry() {
    QFETCH(QString, field);
    QFETCH(bool, replaced);
    DeviceEntry before;
    before.path = QStringLiteral("/dev/hidraw3");
    before.vendorId = 0x1234;
    before.productId = 0x5678;
    before.productName = QStringLiteral("Joulix Energy Meter");
    meters().deviceList.set({before});
    QCOMPARE(meters().deviceList().first().productName, before.productName);

    // Another meter in the same freed path.
    DeviceEntry after = before;
    after.handle = std::make_shared<DeviceEntry::HandleSlot>();
    if (field == QLatin1String("productName"))
        after.productName = QStringLiteral("Joulix Meter II");
    else if (field == QLatin1String("productId"))
        after.productId = 0x5679;
    else if (field == QLatin1String("vendorId"))
        after.vendorId = 0x4321;
    else if (field == QLatin1String("serialNumber"))
        after.serialNumber = QStringLiteral("B-2");
    else if (field == QLatin1String("manufacturer"))
        after.manufacturer = QStringLiteral("Other");
    else if (field == QLatin1String("releaseNumber"))
        after.releaseNumber = 2;
    else if (field == QLatin1String("usage"))
        after.usage = 7;
    else if (field == QLatin1String("interfaceNumber"))
        after.interfaceNumber = 1;
    QVERIFY(after == before); // entries still compare by path

    // The screens follow the directory's list: a replaced entry tells them.
    int notices = 0;
    auto sub = meters().deviceList.subscribe([&](const QList<DeviceEntry> &) { ++notices; });
    meters().deviceList.set({after});
    QCOMPARE(notices, replaced ? 1 : 0);
    const DeviceEntry shown = meters().deviceList().first();
    const DeviceEntry held = meters().deviceList().first();
    QCOMPARE(sameListing(shown, after), true);
    QCOMPARE(sameListing(held, after), true);
    QCOMPARE(shown.productId, after.productId);
    QCOMPARE(shown.productName, after.productName);
}

void TestOperationLogic::downloadFailingTheFilterKeepsRequest() {
    connectToMeter();
    logic->setSampleRate(SamplingInterval::Seconds4);
    // Records of time 0 after a timed one are not the meter's: implausible.
    meterHolds({1, 0, 0});
    downloadSeries(Quantity::Voltage, "Voltage", kRed);
    QCOMPARE(logic->state.seriesCount(), 0);
    // The user asked for a series and none came: the notice says why.
    QCOMPARE(platform->notifications.size(), 1);
    QCOMPARE(platform->notifications[0].title, QStringLiteral("Tips"));
    QCOMPARE(platform->notifications[0].message,
             QStringLiteral("None of the 3 records downloaded was added: 2 with implausible values, 1 off the 4 s "
                            "interval"));
    QVERIFY(logic->pendingSeriesRequest());
    QCOMPARE(*logic->pendingSeriesRequest(), (OperationLogic::SeriesRequest{Quantity::Voltage, "Voltage", kRed}));
}

void TestOperationLogic::downloadOfThirdTypeOpensLimitDialog() {
    auto &state = logic->state;
    connectToMeter();
    meterHolds({0, 1});
    logic->handleDataTypeSelection(Quantity::Voltage, "Voltage", kRed);
    // Meanwhile two other types reached the chart.
    state.addSeries(recordsAt({0}), Quantity::Energy, kRed, "Energy");
    state.addSeries(recordsAt({0}), Quantity::Power, kBlue, "Power");

    QTRY_VERIFY_WITH_TIMEOUT(!state.isAcquiring(), 20000);
    QCOMPARE(state.seriesCount(), 2);
    QVERIFY(logic->pendingSeriesRequest()); // stays pending
    QCOMPARE(platform->dialogs.size(), 1);
    const auto &dialog = platform->dialogs[0];
    QCOMPARE(dialog.title, QStringLiteral("Type Limit Reached"));
    QCOMPARE(dialog.message,
             QStringLiteral("You already have two different data types (energy and power). Adding a third type "
                            "(voltage) is not supported.\n\nPlease clear the chart first or select an existing data "
                            "type."));
    QCOMPARE(dialog.actionLabels(), (QStringList{"Clear and Add", "Cancel"}));
    QCOMPARE(dialog.actionKinds(),
             (QList<OperationPlatform::DialogAction::Kind>{OperationPlatform::DialogAction::Kind::Normal,
                                                           OperationPlatform::DialogAction::Kind::Default}));

    // Once the dialog is gone, a download of a type already on the chart is added.
    platform->clickOutside();
    downloadSeries(Quantity::Power, "Power 2", kBlue);
    QCOMPARE(state.seriesCount(), 3);
    QVERIFY(!logic->pendingSeriesRequest());
}

void TestOperationLogic::clearAndAddClearsThenRequestsLater() {
    auto &state = logic->state;
    connectToMeter();
    meterHolds({0, 1});
    state.addSeries(recordsAt({0}), Quantity::Energy, kRed, "Energy");
    state.addSeries(recordsAt({0}), Quantity::Power, kBlue, "Power");
    logic->handleDataTypeSelection(Quantity::Current, "Current", kRed);
    QVERIFY(!state.isAcquiring());
    QCOMPARE(platform->dialogStack.size(), 1);

    QElapsedTimer clock;
    clock.start();
    // When the request is made again, and what it asks for.
    qint64 requestedAfter = -1;
    std::optional<OperationLogic::SeriesRequest> requested;
    auto watch = state.isAcquiring.subscribe([&](const bool &acquiring) {
        if (acquiring && requestedAfter < 0) {
            requestedAfter = clock.elapsed();
            requested = logic->pendingSeriesRequest();
        }
    });
    QVERIFY(platform->press("Clear and Add"));
    QVERIFY(platform->dialogStack.isEmpty());
    QCOMPARE(state.seriesCount(), 0);
    QCOMPARE(state.primaryDataType(), std::nullopt);
    QVERIFY(!logic->pendingSeriesRequest());
    QVERIFY(!state.isAcquiring());

    QTRY_VERIFY(requestedAfter >= 0);
    // Not before its delay (no upper bound: a busy machine may fire it late).
    QVERIFY2(requestedAfter >= TestTiming::kClearAndAddDelayMs - TestTiming::kTimerClockSlackMs,
             qPrintable(QString::number(requestedAfter)));
    QCOMPARE(requested, (OperationLogic::SeriesRequest{Quantity::Current, "Current", kRed}));

    QTRY_COMPARE_WITH_TIMEOUT(state.seriesCount(), 1, 20000);
    QCOMPARE(state.primaryDataType(), Quantity::Current);
    QCOMPARE(state.secondaryDataType(), std::nullopt);
}

void TestOperationLogic::cancelKeepsChartAndRequest() {
    auto &state = logic->state;
    logic->handleDataTypeSelection(Quantity::Energy, "Energy", kRed);
    state.addSeries(recordsAt({0}), Quantity::Energy, kRed, "Energy");
    state.addSeries(recordsAt({0}), Quantity::Power, kBlue, "Power");
    logic->handleDataTypeSelection(Quantity::Voltage, "Voltage", kBlue);
    QVERIFY(platform->press("Cancel"));
    QVERIFY(platform->dialogStack.isEmpty());
    QTest::qWait(TestTiming::clearlyPast(TestTiming::kClearAndAddDelayMs)); // no clearing comes after all
    QCOMPARE(state.seriesCount(), 2);
    QCOMPARE(logic->pendingSeriesRequest()->dataType, Quantity::Energy);
}

void TestOperationLogic::clearAllDataAndSeriesStopsAcquisition() {
    connectToMeter();
    slowMeter();
    meters().startDataAcquisition();
    QVERIFY(meters().isReceiving());
    sim().clearWrites(SimControl::kMeterPath);
    logic->clearAllDataAndSeries();
    // The download stops and the meter is told the transfer has ended.
    QTRY_VERIFY(!meters().isReceiving());
    QTRY_VERIFY(sim().writes().contains(QByteArray::fromHex("0a0a0201")));
    QCOMPARE(logic->state.seriesCount(), 0);
}

void TestOperationLogic::sampleRateFilter_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<QList<std::int64_t>>("kept");
    const QList<int> all{0, 1, 2, 3, 4, 5, 6, 7, 8};
    QTest::newRow("1") << 1 << all << QList<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8};
    QTest::newRow("2") << 2 << all << QList<std::int64_t>{0, 2, 4, 6, 8};
    QTest::newRow("4") << 4 << all << QList<std::int64_t>{0, 4, 8};
    QTest::newRow("4 drops 2 and 6") << 4 << QList<int>{2, 4, 6, 8} << QList<std::int64_t>{4, 8};
    QTest::newRow("empty") << 2 << QList<int>{} << QList<std::int64_t>{};
    QTest::newRow("order kept") << 2 << QList<int>{6, 2, 3} << QList<std::int64_t>{6, 2};
}

void TestOperationLogic::sampleRateFilter() {
    QFETCH(int, seconds);
    QFETCH(QList<int>, times);
    QFETCH(QList<std::int64_t>, kept);
    const std::optional<SamplingInterval> interval = SamplingIntervals::fromSeconds(seconds);
    QVERIFY(interval);
    QCOMPARE(timesOf(SamplingIntervals::keepOnInterval(recordsAt(times), *interval)), kept);
}

void TestOperationLogic::intervalsAreOneTwoOrFourSeconds_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("seconds"); // 0: no interval
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("2") << "2" << 2;
    QTest::newRow("4") << "4" << 4;
    QTest::newRow("3") << "3" << 0;
    QTest::newRow("5 would erase") << "5" << 0;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("two digits") << "12" << 0;
    QTest::newRow("leading blank") << " 2" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestOperationLogic::intervalsAreOneTwoOrFourSeconds() {
    QFETCH(QString, text);
    QFETCH(int, seconds);
    const std::optional<SamplingInterval> interval = SamplingIntervals::fromText(text);
    QCOMPARE(interval ? SamplingIntervals::seconds(*interval) : 0, seconds);
    if (interval)
        QCOMPARE(SamplingIntervals::toText(*interval), text);
}

void TestOperationLogic::downloadIsThinnedToSampleRate() {
    connectToMeter();
    logic->setSampleRate(SamplingInterval::Seconds4);
    meterHolds({1, 2, 3});
    downloadSeries(Quantity::Power, "Power", kRed);
    QCOMPARE(logic->state.seriesCount(), 0); // nothing left at the 4-second steps
    QVERIFY(logic->pendingSeriesRequest());

    meterHolds({0, 1, 2, 3, 4, 5, 5, 10004, 20000});
    downloadSeries(Quantity::Power, "Power", kRed);
    QCOMPARE(logic->state.seriesCount(), 1);
    QCOMPARE(timesOf(logic->state.seriesList()[0]->records()), (QList<std::int64_t>{0, 4, 10004, 20000}));
    // Each download's notice says how many records it lost, and why.
    QCOMPARE(platform->notifications.size(), 2);
    QCOMPARE(platform->notifications[0].message,
             QStringLiteral("None of the 3 records downloaded was added: 3 off the 4 s interval"));
    QCOMPARE(platform->notifications[1].title, QStringLiteral("Tips"));
    QCOMPARE(platform->notifications[1].message,
             QStringLiteral("4 of 9 records added; left out: 1 with a repeated time, 4 off the 4 s interval"));

    // A download that keeps every record says nothing.
    meterHolds({4, 8, 65532});
    downloadSeries(Quantity::Power, "Power 2", kBlue);
    QCOMPARE(logic->state.seriesCount(), 2);
    QCOMPARE(platform->notifications.size(), 2);
}

void TestOperationLogic::shortReceivingOpensNoDialog() {
    emit meters().receivingChanged(true);
    emit meters().receivingChanged(false);
    QTest::qWait(50);
    QCOMPARE(platform->downloadDialogOpens, 0);
}

void TestOperationLogic::receivingOpensAndClosesDialog() {
    emit meters().receivingChanged(true);
    QTRY_COMPARE(platform->downloadDialogOpens, 1);
    QTest::qWait(30);
    QCOMPARE(platform->downloadDialogOpens, 1);
    emit meters().receivingChanged(false);
    QCOMPARE(platform->downloadDialogCloses, 1);
    QVERIFY(platform->dialogStack.isEmpty());

    // Another dialog already open: the download dialog does not stack on it,
    // and the end of the download leaves that dialog alone.
    platform->showDialog("Other", "", {});
    emit meters().receivingChanged(true);
    QTest::qWait(50);
    QCOMPARE(platform->downloadDialogOpens, 1);
    emit meters().receivingChanged(false);
    QCOMPARE(platform->dialogStack.size(), 1);
    QCOMPARE(platform->topDialog()->title, QStringLiteral("Other"));
}

void TestOperationLogic::hotplugRemoval_data() {
    QTest::addColumn<QString>("connected"); // the directory's current device; empty: none
    QTest::addColumn<QString>("removed");
    QTest::addColumn<bool>("stays");
    QTest::addColumn<int>("disconnects");
    // A meter without a product name: its name matches no path, and neither
    // does another meter's removal match it.
    QTest::newRow("another meter leaves") << "/dev/hidraw-sim0" << "/dev/hidraw-other" << true << 0;
    QTest::newRow("the connected meter leaves") << "/dev/hidraw-sim0" << "/dev/hidraw-sim0" << false << 1;
    QTest::newRow("a removal with no meter known") << "" << "/dev/hidraw-other" << false << 0;
}

void TestOperationLogic::hotplugRemoval() {
    QFETCH(QString, connected);
    QFETCH(QString, removed);
    QFETCH(bool, stays);
    QFETCH(int, disconnects);
    auto &state = logic->state;
    // The directory holds the simulated meter open; its current device is
    // the row's, named or not.
    QCoro::waitFor(meters().scanDevices());
    QVERIFY(!meters().deviceList().isEmpty());
    QVERIFY(QCoro::waitFor(meters().connectDevice(meters().deviceList().first())).ok());
    const std::shared_ptr<MeterLink> link = meters().link();
    QVERIFY(link);
    int disconnected = 0;
    bool lost = false;
    QObject watching; // the count ends with this case
    QObject::connect(link.get(), &MeterLink::closed, &watching, [&](std::optional<MeterError> cause) {
        ++disconnected;
        lost = cause.has_value();
    });
    state.addSeries(recordsAt({0}), Quantity::Power, kRed, "Power");
    QVERIFY(logic->devices().isConnected());
    meters().currentDevice.set(std::nullopt);
    if (!connected.isEmpty()) {
        DeviceEntry meter;
        meter.path = connected;
        meter.vendorId = 0x1234;
        meter.productId = 0x5678;
        meters().currentDevice.set(meter);
    }
    emit meters().deviceLeft(removed);
    deliverEvents();
    // The disconnect, when there is one, comes a moment later; when there
    // is none, wait well past that moment before concluding it never came.
    if (disconnects > 0)
        QTRY_COMPARE_WITH_TIMEOUT(disconnected, disconnects, TestTiming::kNoticeLimitMs);
    else
        QTest::qWait(TestTiming::clearlyPast(TestTiming::kDisconnectDelayMs));
    QCOMPARE(disconnected, disconnects);
    QVERIFY(!lost); // the directory was told to disconnect: a close on request
    QCOMPARE(meters().isConnected(), disconnects == 0);
    QCOMPARE(sim().openHandles(SimControl::kMeterPath), disconnects == 0 ? 1 : 0);
    QCOMPARE(logic->devices().isConnected(), stays);
    QCOMPARE(state.seriesCount(), stays ? 1 : 0);
    QCOMPARE(platform->returnsToDeviceList, stays ? 0 : 1);
    QCOMPARE(platform->navigationSteps, 0);
}

void TestOperationLogic::pollingErrorClearsAndStepsBack() {
    logic->state.addSeries(recordsAt({0}), Quantity::Power, kRed, "Power");
    emit meters().pollingFailed(MeterError{MeterError::Kind::TimedOut, {}}, QStringLiteral("boom"));
    deliverEvents();
    QCOMPARE(logic->state.seriesCount(), 0);
    QCOMPARE(platform->returnsToDeviceList, 1);
    QCOMPARE(platform->navigationSteps, 0);
    QTest::qWait(20);
}

void TestOperationLogic::delayedDisconnectSparesALaterConnection() {
    QCoro::waitFor(meters().scanDevices());
    QVERIFY(!meters().deviceList().isEmpty());
    const DeviceEntry meter = meters().deviceList().first();
    meters().currentDevice.set(meter); // the meter that is leaving
    emit meters().deviceLeft(meter.path);
    deliverEvents(); // its disconnect is due 300 ms later
    // The user connects again before that.
    QCoro::waitFor(logic->connectDevice(meter));
    QVERIFY(meters().isConnected());
    QTest::qWait(TestTiming::clearlyPast(TestTiming::kDisconnectDelayMs));
    QVERIFY(meters().isConnected());
    QVERIFY(logic->devices().isConnected());
    QCoro::waitFor(logic->disconnect());
}

QTEST_MAIN(TestOperationLogic)
#include "test_operation_logic.moc"

// SPDX-License-Identifier: MIT
// From a series request to a series on the chart, through the real meter link
// and the simulated meter.
#include "operation/logic_on_simulated_meter.h"
#include "support/timing_limits.h"

#include <QFile>
#include <sqlite3.h>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
constexpr std::uint32_t kRed = 0xFFF44336;

struct Logged {
    double voltage;
    double current;
    float energy;
    unsigned short time;
};

QByteArray command(int code) {
    const char bytes[] = {char(code), char(code), 0x02, 0x01};
    return QByteArray(bytes, 4);
}
} // namespace

class TestOperationE2e : public QObject, private LogicOnSimulatedMeter {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void powerSeriesFromTheMeter();
    void failedConnectSaysItsCause();
    void acquiringClearsHoweverTheDownloadEnds_data();
    void acquiringClearsHoweverTheDownloadEnds();
    void commandsReportTheMeterAnswer_data();
    void commandsReportTheMeterAnswer();
    void meterGoneReturnsToTheDeviceList_data();
    void meterGoneReturnsToTheDeviceList();
    void newMeterInAFreedPathReplacesTheEntry();
    void aDownloadIsKeptBeforeItsSeriesAppears();
    void theSwitchIsRememberedAndKeepsNothing();
    void anUnusableHistoryWarnsOnceAndLosesNoSeries();
    void aHistoryThatFailsWhileSavingWarnsAndLosesNoSeries();
    void aKeptDownloadComesBackAsASeries();

private:
    void connectToMeter();
    // Downloads n records a second apart as a power series; the series.
    ChartSeriesPtr download(int n, const QString &name);
};

void TestOperationE2e::init() { start(); }

void TestOperationE2e::cleanup() { stop(); }

void TestOperationE2e::connectToMeter() {
    QCoro::waitFor(logic->scanDevices());
    QCOMPARE(usb->deviceList().size(), 1);
    const DeviceEntry meter = usb->deviceList().first();
    QCOMPARE(meter.path, QString::fromLatin1(SimControl::kMeterPath));
    QCoro::waitFor(logic->connectDevice(meter));
    QVERIFY(logic->devices().isConnected());
    QCOMPARE(usb->currentDevice(), std::optional<DeviceEntry>(meter));
}

ChartSeriesPtr TestOperationE2e::download(int n, const QString &name) {
    QByteArray stream;
    for (int t = 0; t < n; ++t)
        stream += sim().record(5.0 + 0.001 * t, 0.5, 2.5f * float(t), static_cast<unsigned short>(t));
    sim().setStream(stream);
    const int before = logic->state.seriesCount();
    logic->handleDataTypeSelection(Quantity::Power, name, kRed);
    [&] { QTRY_COMPARE_WITH_TIMEOUT(logic->state.seriesCount(), before + 1, 10000); }();
    return logic->state.seriesList().isEmpty() ? nullptr : logic->state.seriesList().last();
}

// The meter's records, every one as received, are in the history (with the
// meter and the interval) by the time the series is on the chart.
void TestOperationE2e::aDownloadIsKeptBeforeItsSeriesAppears() {
    // The device list shows the history from the start: listing one never
    // kept is an empty list, and creates no file.
    const QString path = QString::fromLocal8Bit(qgetenv("JOULIX_HISTORY_PATH"));
    QVERIFY(!path.isEmpty() && !QFileInfo::exists(path));
    const auto none = logic->history().recent();
    QVERIFY(none && none.value().isEmpty());
    QVERIFY(!QFileInfo::exists(path));
    connectToMeter();
    logic->setSampleRate(SamplingInterval::Seconds2);
    bool keptFirst = false;
    auto watch = logic->state.seriesList.subscribe([&](const ChartSeriesList &list) {
        if (!list.isEmpty())
            keptFirst = logic->history().recent().ok() && logic->history().recent().value().size() == 1;
    });
    const ChartSeriesPtr series = download(30, QStringLiteral("Run"));
    QVERIFY(series);
    QVERIFY(keptFirst);
    const auto entries = logic->history().recent();
    QVERIFY(entries);
    QCOMPARE(entries.value().size(), 1);
    const HistoryEntry &e = entries.value()[0];
    QCOMPARE(e.meter.path, QString::fromLatin1(SimControl::kMeterPath));
    QCOMPARE(e.meter.product, usb->currentDevice()->productName);
    QCOMPARE(e.interval, SamplingInterval::Seconds2);
    QCOMPARE(e.records, 30); // all of them, not the 15 on the interval
    QVERIFY(qAbs(e.time.secsTo(QDateTime::currentDateTime())) < 60);
    const auto records = logic->history().records(e.id);
    QVERIFY(records);
    QCOMPARE(records.value().size(), 30);
    QCOMPARE(series->records().size(), 15);
    QCOMPARE(platform->notifications.size(), 1);
    QCOMPARE(platform->notifications[0].message,
             QStringLiteral("15 of 30 records added; left out: 15 off the 2 s interval"));
    // A second download is a second entry, newest first.
    download(10, QStringLiteral("Again"));
    QCOMPARE(logic->history().recent().value().size(), 2);
    QCOMPARE(logic->history().recent().value()[0].records, 10);
}

void TestOperationE2e::theSwitchIsRememberedAndKeepsNothing() {
    QVERIFY(logic->history().keepsDownloads());
    logic->history().setKeepsDownloads(false);
    // Another window (or the next start) finds the switch off.
    QVERIFY(!HistoryController(logic->state, *platform).keepsDownloads());
    connectToMeter();
    QVERIFY(download(12, QStringLiteral("Unkept")));
    QCOMPARE(logic->history().recent().value().size(), 0);
    logic->history().setKeepsDownloads(true);
    QVERIFY(HistoryController(logic->state, *platform).keepsDownloads());
}

// A history that cannot be opened: the series still appears, the user is
// warned once (not for every download).
void TestOperationE2e::anUnusableHistoryWarnsOnceAndLosesNoSeries() {
    QFile blocker(historyFolder->filePath(QStringLiteral("joulix")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.write("a file where the history's folder should be");
    blocker.close();
    logic = std::make_unique<OperationLogic>(*platform, *usb);
    logic->start();
    connectToMeter();
    QVERIFY(download(12, QStringLiteral("One")));
    QVERIFY(download(12, QStringLiteral("Two")));
    QCOMPARE(logic->state.seriesCount(), 2);
    int warnings = 0;
    for (const auto &n : platform->notifications)
        if (n.title == QLatin1String(HistoryController::kWarningTitle)) {
            ++warnings;
            QVERIFY2(n.message.startsWith(QStringLiteral("The download is on the chart but not kept in the history: "
                                                         "the history database cannot be opened")),
                     qPrintable(n.message));
        }
    QCOMPARE(warnings, 1);
}

// A history that opened but cannot take this download (another program
// holds its write lock): the series appears, the user is warned, and the
// next download, once the lock is gone, is kept again.
void TestOperationE2e::aHistoryThatFailsWhileSavingWarnsAndLosesNoSeries() {
    connectToMeter();
    QVERIFY(download(12, QStringLiteral("Kept")));
    QCOMPARE(logic->history().recent().value().size(), 1);
    const QString path = historyFolder->filePath(QStringLiteral("joulix/history.sqlite"));
    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QVERIFY(download(12, QStringLiteral("Locked out")));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QCOMPARE(logic->state.seriesCount(), 2);
    QCOMPARE(logic->state.seriesList().last()->lineName(), QStringLiteral("Locked out"));
    const auto warning = std::find_if(platform->notifications.begin(), platform->notifications.end(), [](const auto &n) {
        return n.title == QLatin1String(HistoryController::kWarningTitle);
    });
    QVERIFY(warning != platform->notifications.end());
    QVERIFY2(warning->message.startsWith(QStringLiteral("The download is on the chart but not kept in the history: ")),
             qPrintable(warning->message));
    QVERIFY(download(12, QStringLiteral("Kept again")));
    QCOMPARE(logic->history().recent().value().size(), 2);
}

// Added back from the history, a download becomes a series as a new one
// would: the chosen type and name, its own interval, the type limit.
void TestOperationE2e::aKeptDownloadComesBackAsASeries() {
    connectToMeter();
    logic->setSampleRate(SamplingInterval::Seconds1);
    const ChartSeriesPtr original = download(20, QStringLiteral("Live"));
    QVERIFY(original);
    const auto kept = logic->history().recent();
    QVERIFY(kept && kept.value().size() == 1);
    QCOMPARE(kept.value()[0].interval, SamplingInterval::Seconds1);
    const qint64 id = kept.value()[0].id;
    logic->clearAllDataAndSeries();
    // The meter logs at another interval now: the kept download still comes
    // back at its own (at 4 s, 15 of its 20 records would be off the interval).
    QVERIFY(QCoro::waitFor(logic->applySampleRate(SamplingInterval::Seconds4)));
    QCOMPARE(sim().interval(SimControl::kMeterPath), 4);
    const int shownBefore = static_cast<int>(platform->notifications.size());
    QVERIFY(logic->addFromHistory(id, Quantity::Voltage, QStringLiteral("Back"), kRed));
    QCOMPARE(platform->notifications.size(), shownBefore); // nothing left out
    QCOMPARE(logic->state.seriesCount(), 1);
    const ChartSeriesPtr back = logic->state.seriesList().first();
    QCOMPARE(back->dataType(), Quantity::Voltage);
    QCOMPARE(back->lineName(), QStringLiteral("Back"));
    QCOMPARE(back->records().size(), qsizetype(20));
    QCOMPARE(back->records(), original->records());
    // A third type is refused as for a download.
    QVERIFY(logic->addFromHistory(id, Quantity::Energy, QStringLiteral("E"), kRed));
    QVERIFY(!logic->addFromHistory(id, Quantity::Current, QStringLiteral("I"), kRed));
    QCOMPARE(platform->topDialog()->title, QStringLiteral("Type Limit Reached"));
    QCOMPARE(logic->state.seriesCount(), 2);
    // An id the history does not have: a message, nothing added.
    platform->clickOutside();
    QVERIFY(!logic->addFromHistory(id + 100, Quantity::Voltage, QStringLiteral("X"), kRed));
    QCOMPARE(platform->notifications.last().title, QStringLiteral("Error"));
    QCOMPARE(logic->state.seriesCount(), 2);
}

void TestOperationE2e::powerSeriesFromTheMeter() {
    // Seconds 0 to 11, a stray zero-time record after the first timed one and
    // a second record for second 6; both are dropped by the plausibility filter.
    QList<Logged> log;
    for (unsigned short t = 0; t <= 5; ++t)
        log.append({5.0 + t * 0.01, 1.0 - t * 0.05, 10.0f * t, t});
    log.append({5.0, 1.0, 1.0f, 0});
    for (unsigned short t = 6; t <= 11; ++t)
        log.append({5.0 + t * 0.01, 1.0 - t * 0.05, 10.0f * t, t});
    log.append({9.0, 0.5, 1.0f, 6});
    QByteArray stream;
    for (const auto &r : log)
        stream += sim().record(r.voltage, r.current, r.energy, r.time);
    sim().setStream(stream);

    connectToMeter();
    sim().clearWrites(SimControl::kMeterPath);
    logic->setSampleRate(SamplingInterval::Seconds2);
    logic->handleDataTypeSelection(Quantity::Power, "Power", kRed);
    QVERIFY(logic->state.isAcquiring());

    // While the download runs, a rate change is refused and nothing is sent.
    logic->record2();
    QCOMPARE(platform->notifications.size(), 1);
    QCOMPARE(platform->notifications[0].message, QStringLiteral("Receiving data cannot send data!"));

    QTRY_COMPARE_WITH_TIMEOUT(logic->state.seriesCount(), 1, 10000);
    QVERIFY(!logic->state.isAcquiring());
    QVERIFY(!logic->pendingSeriesRequest());

    const ChartSeriesPtr series = logic->state.seriesList().first();
    QCOMPARE(series->dataType(), Quantity::Power);
    QCOMPARE(series->lineName(), QStringLiteral("Power"));
    QCOMPARE(series->lineColor(), kRed);
    QCOMPARE(logic->state.primaryDataType(), Quantity::Power);
    const EnergyRecords &records = series->records();
    QList<std::int64_t> times;
    for (const auto &r : records)
        times << r.time();
    QCOMPARE(times, (QList<std::int64_t>{0, 2, 4, 6, 8, 10}));
    // The notice says what the filters left out, and why.
    QCOMPARE(platform->notifications.size(), 2);
    QCOMPARE(platform->notifications[1].title, QStringLiteral("Tips"));
    QCOMPARE(platform->notifications[1].message,
             QStringLiteral("6 of 14 records added; left out: 1 with implausible values, 1 with a repeated time, 6 "
                            "off the 2 s interval"));
    for (const auto &r : records) {
        const double volts = 5.0 + r.time() * 0.01;
        const double amps = 1.0 - r.time() * 0.05;
        QVERIFY2(qAbs(r.power() - volts * amps) < 1e-9, qPrintable(QString::number(r.power())));
    }

    // The download dialog came and went with the transfer.
    QTRY_COMPARE(platform->downloadDialogCloses, platform->downloadDialogOpens);
    QVERIFY(platform->dialogStack.isEmpty());

    // The meter saw data requests and, last, the end of the transfer; no rate command.
    QTRY_VERIFY(!sim().writes().isEmpty() && sim().writes().last() == command(10));
    QVERIFY(sim().writes().contains(command(9)));
    QVERIFY(!sim().writes().contains(command(2)));

    // Now the rate change goes through to the meter.
    logic->record2();
    QTRY_COMPARE(sim().interval(SimControl::kMeterPath), 2);
    QCOMPARE(platform->notifications.size(), 2);
}

void TestOperationE2e::failedConnectSaysItsCause() {
    QCoro::waitFor(logic->scanDevices());
    QCOMPARE(usb->deviceList().size(), 1);
    sim().failOpensAs(SimControl::kMeterPath, "open refused", 2);
    const MeterStatus connected = QCoro::waitFor(logic->connectDevice(usb->deviceList().first()));
    QVERIFY(!connected);
    QCOMPARE(connected.error().kind, MeterError::Kind::Busy);
    QVERIFY(!logic->devices().isConnected());
    QCOMPARE(usb->currentDevice(), std::nullopt);
    QCOMPARE(platform->notifications.size(), 1);
    QCOMPARE(platform->notifications.first().title, QStringLiteral("Connection Failed"));
    QVERIFY2(platform->notifications.first().message.contains(QLatin1String("in use by another program")),
             qPrintable(platform->notifications.first().message));
}

void TestOperationE2e::acquiringClearsHoweverTheDownloadEnds_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("empty meter") << "empty";
    QTest::newRow("no record on the interval") << "off the interval";
    QTest::newRow("stopped by Clear Plot") << "cleared";
    QTest::newRow("meter unplugged") << "unplugged";
}

void TestOperationE2e::acquiringClearsHoweverTheDownloadEnds() {
    QFETCH(QString, how);
    if (how == QLatin1String("empty"))
        sim().setStream(QByteArray());
    else if (how == QLatin1String("off the interval")) {
        // Every record the meter can send passes the plausibility filter
        // (its fields cannot hold an implausible value); at 4 s these are
        // all off the interval.
        sim().setStream(sim().record(5.0, 1.0, 1.0f, 30001) + sim().record(5.0, 1.0, 2.0f, 30002));
        logic->setSampleRate(SamplingInterval::Seconds4);
    }
    else
        sim().setStalled(SimControl::kMeterPath, 0); // answers nothing: the download keeps running
    connectToMeter();
    logic->handleDataTypeSelection(Quantity::Power, "Power", kRed);
    QVERIFY(logic->state.isAcquiring());
    QTRY_VERIFY(usb->isReceiving());
    if (how == QLatin1String("cleared")) {
        logic->clearAllDataAndSeries();
    } else if (how == QLatin1String("unplugged")) {
        unplug();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!usb->isReceiving(), 10000);
    QTRY_VERIFY(!logic->state.isAcquiring());
    QCOMPARE(logic->state.seriesCount(), 0);
    if (how == QLatin1String("unplugged"))
        return;

    // The next rate change goes through.
    sim().setStalled(SimControl::kMeterPath, -1);
    QVERIFY(QCoro::waitFor(logic->applySampleRate(SamplingInterval::Seconds2)));
    QCOMPARE(logic->state.sampleRate(), SamplingInterval::Seconds2);
    QCOMPARE(sim().interval(SimControl::kMeterPath), 2);
}

void TestOperationE2e::commandsReportTheMeterAnswer_data() {
    QTest::addColumn<bool>("writesFail");
    QTest::newRow("meter takes them") << false;
    QTest::newRow("writes fail") << true;
}

void TestOperationE2e::commandsReportTheMeterAnswer() {
    QFETCH(bool, writesFail);
    connectToMeter();
    sim().clearWrites(SimControl::kMeterPath);
    if (writesFail)
        sim().failWrites(SimControl::kMeterPath, "write refused");

    const bool rateSet = QCoro::waitFor(logic->applySampleRate(SamplingInterval::Seconds4));
    QCOMPARE(rateSet, !writesFail);
    QCOMPARE(logic->state.sampleRate(), writesFail ? SamplingInterval::Seconds1 : SamplingInterval::Seconds4);
    QCOMPARE(sim().interval(SimControl::kMeterPath), writesFail ? 1 : 4);

    const bool erased = QCoro::waitFor(logic->eraseData());
    QCOMPARE(erased, !writesFail);

    QStringList shown;
    for (const auto &n : platform->notifications)
        shown << n.title + QStringLiteral(" | ") + n.message;
    if (writesFail) {
        QCOMPARE(shown, (QStringList{"Error | Failed to change the sample rate", "Error | Failed to erase data"}));
        QVERIFY(platform->notifications[0].look.background.has_value()); // red, like every "Error"
    } else {
        QVERIFY(shown.isEmpty()); // the screens say "Success" themselves
    }
    sim().failWrites(SimControl::kMeterPath, nullptr);
}

// However the meter goes, the chart is cleared, the connection closed and
// whatever was open over the page closed with it, back on the device list.
void TestOperationE2e::meterGoneReturnsToTheDeviceList_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("dialogs"); // two dialogs open over the page
    QTest::addColumn<bool>("notificationShowing");
    QTest::newRow("unplugged, nothing open") << "unplug" << false << false;
    QTest::newRow("unplugged, dialog open") << "unplug" << true << false;
    QTest::newRow("unplugged, dialog and notification") << "unplug" << true << true;
    QTest::newRow("lost on a failed command") << "command" << true << true;
    QTest::newRow("unplugged while downloading") << "download" << false << true;
}

void TestOperationE2e::meterGoneReturnsToTheDeviceList() {
    QFETCH(QString, how);
    QFETCH(bool, dialogs);
    QFETCH(bool, notificationShowing);
    connectToMeter();
    logic->state.addSeries({EnergyModel::fromDeviceData(5, 1, 1, 0)}, Quantity::Power, kRed, "Power");
    if (how == QLatin1String("download")) {
        sim().setStalled(SimControl::kMeterPath, 0);
        logic->handleDataTypeSelection(Quantity::Power, "Power", kRed);
        QTRY_COMPARE(platform->downloadDialogOpens, 1);
    }
    if (dialogs) {
        platform->showDialog("Sample Rate Configuration", "", {});
        platform->showDialog("Change Setting", "", {});
    }
    platform->notificationShowing = notificationShowing;

    if (how == QLatin1String("command")) {
        sim().failWrites(SimControl::kMeterPath, "device disconnected");
        QVERIFY(!QCoro::waitFor(logic->record2()));
    } else {
        unplug();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!logic->devices().isConnected(), TestTiming::kNoticeLimitMs);
    QTRY_VERIFY(platform->returnsToDeviceList >= 1);
    QVERIFY(!platform->operationPageOpen);
    QVERIFY(platform->dialogStack.isEmpty());
    QCOMPARE(platform->navigationSteps, 0);
    // An unplug clears the chart. What a meter lost on a failed command or
    // read leaves on it is not settled here; while a download runs, the
    // failing read may tell of the loss before the hot-plug notice does
    // (under Wine it does).
    if (how == QLatin1String("unplug"))
        QCOMPARE(logic->state.seriesCount(), 0);
    QTRY_COMPARE(usb->currentDevice(), std::nullopt);
    QTRY_COMPARE(sim().openHandles(SimControl::kMeterPath), 0);
    sim().failWrites(SimControl::kMeterPath, nullptr);
    if (how != QLatin1String("command")) {
        // Back in, past the notifier's per-path de-bounce, for the next case.
        QTest::qWait(TestTiming::kPastHotplugDebounceMs);
        sim().plug(SimControl::kMeterPath);
        QTest::qWait(TestTiming::kPastHotplugDebounceMs);
    }
}

void TestOperationE2e::newMeterInAFreedPathReplacesTheEntry() {
    QCoro::waitFor(logic->scanDevices());
    QCOMPARE(usb->deviceList().size(), 1);
    QCOMPARE(usb->deviceList().first().productId, 0x5678);
    // Another meter takes the freed path: same path, other ids and name.
    sim().removeDevice(SimControl::kMeterPath);
    sim().addDevice(SimControl::kMeterPath, 0x1234, 0x5679, "Joulix", "Joulix Meter II");
    QCoro::waitFor(logic->scanDevices());
    QCOMPARE(usb->deviceList().size(), 1);
    QCOMPARE(usb->deviceList().first().productId, 0x5679);
    QCOMPARE(usb->deviceList().first().productName, QStringLiteral("Joulix Meter II"));
    QCOMPARE(usb->deviceList().first().productId, 0x5679);
}

QTEST_MAIN(TestOperationE2e)
#include "test_operation_e2e.moc"

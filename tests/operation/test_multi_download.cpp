// SPDX-License-Identifier: MIT
// Several simulated meters downloading side by side into series of their own.
#include "operation/logic_on_simulated_meter.h"

#include "model/series_placement.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {
using Request = MultiDownloadController::Request;
using LineState = MultiDownloadController::LineState;

const char *const kPaths[] = {SimControl::kMeterPath, "/dev/hidraw-sim0-1", "/dev/hidraw-sim0-2"};
} // namespace

class TestMultiDownload : public QObject, private LogicOnSimulatedMeter {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void everyMeterBecomesItsSeries_data();
    void everyMeterBecomesItsSeries();
    void twoTypesMakeTwoSeriesOfEachMeter();
    void cancelStopsEveryMeter();
    void theConnectedMeterIsLeftAlone();
    void aMeterThatWillNotOpenSaysWhy();
    void metersThatLoggedTogetherLineUpOnTheClock();

private:
    // Three meters plugged in: the default one and two more, each with a log
    // of `records` records a second apart.
    QList<DeviceEntry> threeMeters(int records);
    QList<Request> requestsFor(const QList<DeviceEntry> &meters);
};

void TestMultiDownload::init() { start(); }

void TestMultiDownload::cleanup() { stop(); }

QList<DeviceEntry> TestMultiDownload::threeMeters(int records) {
    sim().addDevice(kPaths[1], 0x1234, 0x5678, "Joulix", "");
    sim().addDevice(kPaths[2], 0x1234, 0x5678, "Joulix", "Joulix Energy Meter");
    for (const char *path : kPaths)
        sim().loadLog(path, records, 1);
    const MeterResult<QList<DeviceEntry>> listed = QCoro::waitFor(usb->scanDevices());
    return listed ? listed.value() : QList<DeviceEntry>{};
}

QList<Request> TestMultiDownload::requestsFor(const QList<DeviceEntry> &meters) {
    QList<Request> requests;
    const QStringList names = defaultSeriesNames(meters);
    for (qsizetype i = 0; i < meters.size(); ++i)
        requests.append({meters[i], names[i], {{Quantity::Power, names[i], 0xFF000000u + std::uint32_t(i)}}});
    return requests;
}

// Each meter's one download becomes a series of each type asked for, and
// every series remembers its own meter.
void TestMultiDownload::twoTypesMakeTwoSeriesOfEachMeter() {
    const QList<DeviceEntry> meters = threeMeters(120);
    QList<Request> requests;
    for (qsizetype i = 0; i < meters.size(); ++i)
        requests.append({meters[i], QString::number(i),
                         {{Quantity::Power, QStringLiteral("P%1").arg(i), 0xFF000000u},
                          {Quantity::Voltage, QStringLiteral("V%1").arg(i), 0xFF000001u}}});
    QCoro::waitFor(logic->multiDownload().run(requests));
    QCOMPARE(logic->state.seriesCount(), 6);
    QCOMPARE(logic->state.primaryDataType(), Quantity::Power);
    QCOMPARE(logic->state.secondaryDataType(), Quantity::Voltage);
    for (qsizetype i = 0; i < meters.size(); ++i) {
        for (const QString &name : {QStringLiteral("P%1").arg(i), QStringLiteral("V%1").arg(i)}) {
            const auto found = std::find_if(logic->state.seriesList().begin(), logic->state.seriesList().end(),
                                            [&](const ChartSeriesPtr &s) { return s->lineName() == name; });
            QVERIFY2(found != logic->state.seriesList().end(), qPrintable(name));
            QCOMPARE((*found)->records().size(), qsizetype(120));
            QVERIFY((*found)->meter());
            QCOMPARE(*(*found)->meter(), identityOf(meters[i]));
        }
    }
    // One download a meter, kept once.
    QCOMPARE(logic->history().recent().value().size(), 3);
    QVERIFY(platform->notifications.isEmpty());
}

void TestMultiDownload::everyMeterBecomesItsSeries_data() {
    QTest::addColumn<int>("lostAfter"); // the second meter is unplugged after this many answers; -1: never
    QTest::newRow("all three") << -1;
    QTest::newRow("the second one lost on the way") << 15;
}

void TestMultiDownload::everyMeterBecomesItsSeries() {
    QFETCH(int, lostAfter);
    const QList<DeviceEntry> meters = threeMeters(600);
    QCOMPARE(meters.size(), 3);
    if (lostAfter >= 0)
        sim().setStalled(kPaths[1], lostAfter); // answers that many, then nothing: the link gives up
    MultiDownloadController &multi = logic->multiDownload();
    int mostReceivingAtOnce = 0;
    Subscription watch = multi.lines.subscribe([&](const QList<MultiDownloadController::Line> &lines) {
        int receiving = 0;
        for (const auto &line : lines)
            receiving += line.state == LineState::Receiving && line.records > 0 ? 1 : 0;
        mostReceivingAtOnce = std::max(mostReceivingAtOnce, receiving);
    });
    QCoro::waitFor(multi.run(requestsFor(meters)));
    QVERIFY(!multi.running());
    // Side by side, not one after another.
    QCOMPARE(mostReceivingAtOnce, 3);

    const QList<MultiDownloadController::Line> lines = multi.lines();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0].state, LineState::Added);
    QCOMPARE(lines[2].state, LineState::Added);
    QStringList seriesNames;
    for (const ChartSeriesPtr &s : logic->state.seriesList()) {
        seriesNames << s->lineName();
        QCOMPARE(s->records().size(), qsizetype(600));
    }
    if (lostAfter < 0) {
        QCOMPARE(lines[1].state, LineState::Added);
        QCOMPARE(seriesNames.size(), 3);
        QVERIFY(platform->notifications.isEmpty());
    } else {
        // The lost meter costs its own series alone, and is named.
        QCOMPARE(lines[1].state, LineState::Failed);
        QCOMPARE(seriesNames.size(), 2);
        QVERIFY(!seriesNames.contains(lines[1].label));
        QCOMPARE(platform->notifications.size(), 1);
        QCOMPARE(platform->notifications[0].title, QStringLiteral("Error"));
        QCOMPARE(platform->notifications[0].message,
                 QStringLiteral("Unnamed meter (1234:5678) was lost during the download: no series \"Unnamed meter "
                                "(1234:5678)\""));
    }
    // Each finished download is kept, with its own meter.
    const auto kept = logic->history().recent();
    QVERIFY(kept);
    QCOMPARE(kept.value().size(), lostAfter < 0 ? 3 : 2);
    QStringList keptPaths;
    for (const HistoryEntry &e : kept.value())
        keptPaths << e.meter.path;
    QVERIFY(keptPaths.contains(QString::fromLatin1(kPaths[0])));
    QVERIFY(keptPaths.contains(QString::fromLatin1(kPaths[2])));
    // Every meter's handle is closed again.
    for (const char *path : kPaths)
        QTRY_COMPARE(sim().openHandles(path), 0);
}

void TestMultiDownload::cancelStopsEveryMeter() {
    const QList<DeviceEntry> meters = threeMeters(3000);
    MultiDownloadController &multi = logic->multiDownload();
    QCoro::Task<> run = multi.run(requestsFor(meters));
    QTRY_VERIFY(sim().writeCount(kPaths[2]) >= 5);
    multi.cancel();
    QCoro::waitFor(std::move(run));
    for (const auto &line : multi.lines())
        QCOMPARE(line.state, LineState::Cancelled);
    QCOMPARE(logic->state.seriesCount(), 0);
    // Each meter was told to end its transfer, and gets no request after it.
    for (const char *path : kPaths) {
        const QList<QByteArray> writes = sim().writes(path);
        QVERIFY(!writes.isEmpty());
        QCOMPARE(writes.last(), QByteArray::fromHex("0a0a0201"));
        QCOMPARE(sim().streamPosition(path), size_t(0));
        QCOMPARE(sim().openHandles(path), 0);
    }
}

void TestMultiDownload::theConnectedMeterIsLeftAlone() {
    const QList<DeviceEntry> meters = threeMeters(300);
    QCoro::waitFor(logic->connectDevice(meters[0]));
    QVERIFY(logic->devices().isConnected());
    QCoro::waitFor(logic->multiDownload().run(requestsFor({meters[1], meters[2]})));
    QCOMPARE(logic->state.seriesCount(), 2);
    QVERIFY(logic->devices().isConnected());
    QCOMPARE(sim().openHandles(kPaths[0]), 1);
    QCOMPARE(sim().writeCount(kPaths[0]), 0);
}

// A meter that will not open costs only its own series, and the user is
// told why.
void TestMultiDownload::aMeterThatWillNotOpenSaysWhy() {
    const QList<DeviceEntry> meters = threeMeters(60);
    sim().failOpensAs(kPaths[1], "busy", 2);
    QCoro::waitFor(logic->multiDownload().run(requestsFor(meters)));
    sim().failOpens(kPaths[1], nullptr);
    QCOMPARE(logic->state.seriesCount(), 2);
    QCOMPARE(logic->multiDownload().lines().at(1).state, LineState::Failed);
    const auto failed = std::find_if(platform->notifications.begin(), platform->notifications.end(),
                                     [](const auto &n) { return n.title == QStringLiteral("Error"); });
    QVERIFY(failed != platform->notifications.end());
    QVERIFY2(failed->message.startsWith(QStringLiteral("Cannot open ")) &&
                 failed->message.contains(QStringLiteral("in use by another program")),
             qPrintable(failed->message));
}

// Three meters that logged side by side, for 5 min, 1 h 23 min and 2 h 40
// min, downloaded together: each log's start is the first data request less
// its latest record, so on the clock all three end where they were read,
// and the chart is asked to show them there.
void TestMultiDownload::metersThatLoggedTogetherLineUpOnTheClock() {
    sim().addDevice(kPaths[1], 0x1234, 0x5678, "Joulix", "");
    sim().addDevice(kPaths[2], 0x1234, 0x5678, "Joulix", "Joulix Energy Meter");
    const int records[] = {300, 2490, 2400};
    const int intervals[] = {1, 2, 4};
    for (int i = 0; i < 3; ++i)
        sim().loadLog(kPaths[i], records[i], intervals[i]);
    const MeterResult<QList<DeviceEntry>> listed = QCoro::waitFor(usb->scanDevices());
    QVERIFY(listed);
    QSignalSpy asked(&logic->state, &OperationState::clockTimeAsked);
    const QDateTime before = QDateTime::currentDateTime();
    QCoro::waitFor(logic->multiDownload().run(requestsFor(listed.value())));
    const QDateTime after = QDateTime::currentDateTime();
    QVERIFY(asked.count() >= 1);

    const ChartSeriesList &list = logic->state.seriesList();
    QCOMPARE(list.size(), 3);
    const SeriesPlacement placement = SeriesPlacements::onClock(list);
    QVERIFY(placement.leftOut.isEmpty());
    QList<std::int64_t> ends;
    QList<qint64> lengths;
    for (const ChartSeriesPtr &series : list) {
        const ChartSeries &shown = *placement.placedOf(series);
        ends << shown.records().last().time();
        lengths << series->records().last().time();
        // The start lies before the request by the log's length: never in
        // the future, never later than the download.
        const QDateTime end = series->origin().start.addSecs(series->records().last().time());
        QVERIFY2(end >= before.addSecs(-1) && end <= after.addSecs(1), qPrintable(end.toString(Qt::ISODateWithMs)));
    }
    std::sort(lengths.begin(), lengths.end());
    QCOMPARE(lengths, (QList<qint64>{300, 4980, 9600}));
    // Every log ends at one time of day, to the second or two the requests
    // took to go out.
    const auto [earliest, latest] = std::minmax_element(ends.begin(), ends.end());
    QVERIFY2(*latest - *earliest <= 2, qPrintable(QStringLiteral("%1 … %2").arg(*earliest).arg(*latest)));
    // And they start where their lengths say: the longest at the origin.
    QCOMPARE(*latest >= 9600, true);
}

QTEST_MAIN(TestMultiDownload)
#include "test_multi_download.moc"

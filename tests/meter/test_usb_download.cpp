// SPDX-License-Identifier: MIT
// Downloads from the simulated meter: whole logs, the end of the data, and a
// meter that goes away or stops answering mid-download.
#include "meter/meter_fixture.h"
#include "model/record_filter.h"
#include "support/timing_limits.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cmath>
#include <utility>

namespace {
struct Expected {
    double voltage;
    double current;
    float energy;
    int time;
};

// Plausible records with the given times; voltage and current vary a little.
QList<Expected> recordsAt(int firstTime, int count, int step = 1) {
    QList<Expected> out;
    float energy = 0.0f;
    for (int i = 0; i < count; ++i) {
        const double voltage = 5.0 + 0.0123 * (i % 7);
        const double current = 2.0 - 0.0101 * (i % 90);
        energy += static_cast<float>(voltage * current * step);
        out.append({voltage, current, energy, firstTime + i * step});
    }
    return out;
}

QByteArray encode(const SimControl &sim, const QList<Expected> &records) {
    QByteArray bytes;
    for (const Expected &r : records)
        bytes += sim.record(r.voltage, r.current, r.energy, static_cast<unsigned short>(r.time));
    return bytes;
}

bool matches(const EnergyRecords &got, const QList<Expected> &want) {
    if (got.size() != want.size())
        return false;
    for (qsizetype i = 0; i < got.size(); ++i) {
        if (got[i].time() != want[i].time || std::abs(got[i].voltage() - want[i].voltage) > 1e-9 + 5e-5 ||
            std::abs(got[i].current() - want[i].current) > 5e-5 || got[i].energy() != double(want[i].energy))
            return false;
    }
    return true;
}

void download(MeterFixture &f, int timeoutMs = 15000) {
    const int ends = f.downloadEnds;
    const qsizetype closes = f.closes.size();
    awaitTask(f.usb->startDataAcquisition());
    QTRY_COMPARE_WITH_TIMEOUT(f.downloadEnds, ends + 1, timeoutMs);
    QCOMPARE(f.downloads.size(), 1);
    QVERIFY(f.pollingErrors.isEmpty());
    QCOMPARE(f.closes.size(), closes); // the meter stays connected
}

// A log of `count` records `step` seconds apart, times step, 2 step, ...: a
// load of 2.5 to 5 W that wanders over minutes.
QList<Expected> wanderingLoad(int count, int step) {
    QList<Expected> out;
    double energy = 0.0;
    for (int k = 1; k <= count; ++k) {
        const double voltage = 5.0 + 0.001 * (k % 37);
        const double current = 0.5 + 0.25 * (1.0 + std::sin(k / 300.0));
        energy += voltage * current * step;
        out.append({voltage, current, float(energy), k * step});
    }
    return out;
}
} // namespace

Q_DECLARE_METATYPE(MeterError)

class TestUsbDownload : public QObject {
    Q_OBJECT
private slots:
    void aDownloadYieldsTheMetersRecords_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("chunk");
        QTest::newRow("150 records, 2 s apart") << 150 << 2 << 64;
        QTest::newRow("reports in two halves") << 150 << 2 << 32;
        QTest::newRow("one record") << 1 << 1 << 64;
        QTest::newRow("exactly 16 reports") << 256 << 1 << 64;
    }
    void aDownloadYieldsTheMetersRecords() {
        QFETCH(int, count);
        QFETCH(int, step);
        QFETCH(int, chunk);
        MeterFixture f;
        const QList<Expected> records = recordsAt(300, count, step);
        f.sim.setStream(encode(f.sim, records));
        f.sim.setAnswer(SimControl::kMeterPath, 64, chunk, 0);
        f.connectMeter();
        bool wasReceiving = false;
        QObject::connect(f.usb.get(), &MeterDirectory::receivingChanged, f.usb.get(),
                         [&wasReceiving](bool on) { wasReceiving |= on; });
        download(f);
        QVERIFY(wasReceiving);
        QVERIFY(!f.usb->isReceiving());
        QVERIFY(matches(f.downloads.first(), records));

        // Data requests until the meter's zeros, then one end command.
        const QStringList sent = f.commands();
        QCOMPARE(sent.last(), QStringLiteral("0a0a0201"));
        QCOMPARE(sent.count(QStringLiteral("09090201")), sent.size() - 1);
        QVERIFY(sent.size() - 1 >= (count * 12 + 63) / 64);
        QCOMPARE(f.sim.streamPosition(SimControl::kMeterPath), size_t(0)); // rewound
        QVERIFY(f.usb->isConnected());
        QTest::qWait(30);
        QCOMPARE(f.downloads.size(), 1);
        QCOMPARE(f.commands(), sent);
        // The records went on with the event: the meter link keeps no copy.
        QVERIFY(std::as_const(f.downloads).first().isDetached());
    }

    // The time field holds 16 bits, so a meter logs up to 65,535 s; such a
    // log, and a full meter, arrive record for record, and the filters that
    // make them a series keep every one. At 10 ms a report a full meter takes
    // about two minutes.
    void longLogsArriveWhole_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("step");
        QTest::newRow("5,000 records at 4 s") << 5000 << 4;
        QTest::newRow("a full meter: 65,535 records at 1 s") << 65535 << 1;
    }
    void longLogsArriveWhole() {
        QFETCH(int, count);
        QFETCH(int, step);
        MeterFixture f;
        const QList<Expected> logged = wanderingLoad(count, step);
        f.sim.setStream(encode(f.sim, logged));
        f.connectMeter();
        const int reports = (count * 12 + 63) / 64;
        download(f, 15000 + reports * 40); // four times the 10 ms poll, for a loaded machine
        QVERIFY(matches(f.downloads.first(), logged));
        const RecordFilter::Outcome series =
            RecordFilter::forSeries(f.downloads.first(), *SamplingIntervals::fromSeconds(step));
        QCOMPARE(series.leftOut(), qsizetype(0));
        QCOMPARE(series.records.size(), qsizetype(count));
    }

    // downloadRecords() hands back what the download came to: the records,
    // or the kind of failure with hidapi's own words when it has some.
    void aDownloadEndsWithItsOutcome_data() {
        QTest::addColumn<QString>("meter");
        QTest::addColumn<int>("records"); // -1: the download fails
        QTest::addColumn<MeterError>("error");
        using K = MeterError::Kind;
        QTest::newRow("whole log") << "log" << 150 << MeterError{};
        QTest::newRow("empty meter") << "empty" << 0 << MeterError{};
        QTest::newRow("read fails") << "read fails" << -1
                                    << MeterError{K::Lost, "Failed to receive input report. Error: Broken pipe"};
        QTest::newRow("write fails") << "write fails" << -1
                                     << MeterError{K::Lost, "Failed to write 4 bytes. Error: Broken pipe"};
        QTest::newRow("stops answering") << "stalled" << -1 << MeterError{K::Stalled, {}};
        QTest::newRow("stopped by the user") << "stop" << -1 << MeterError{K::Cancelled, {}};
        QTest::newRow("unplugged") << "unplug" << -1 << MeterError{K::Lost, {}};
        QTest::newRow("not connected") << "no connection" << -1 << MeterError{K::Lost, {}};
    }
    void aDownloadEndsWithItsOutcome() {
        QFETCH(QString, meter);
        QFETCH(int, records);
        QFETCH(MeterError, error);
        MeterFixture f;
        f.sim.loadLog(SimControl::kMeterPath, meter == QLatin1String("empty") ? 0 : meter == "log" ? 150 : 2500, 1);
        if (meter == QLatin1String("stalled"))
            f.sim.setStalled(SimControl::kMeterPath, 5);
        if (meter == QLatin1String("unplug"))
            f.startListener();
        if (meter != QLatin1String("no connection"))
            f.connectMeter();
        QTimer fault;
        fault.setSingleShot(true);
        QObject::connect(&fault, &QTimer::timeout, [&] {
            if (meter == QLatin1String("read fails"))
                f.sim.failReads(SimControl::kMeterPath, "Broken pipe");
            else if (meter == QLatin1String("write fails"))
                f.sim.failWrites(SimControl::kMeterPath, "Broken pipe");
            else if (meter == QLatin1String("stop"))
                f.usb->stopDownload();
            else if (meter == QLatin1String("unplug"))
                f.sim.unplug(SimControl::kMeterPath);
        });
        fault.start(100);
        const MeterResult<EnergyRecords> outcome = awaitTask(f.usb->downloadRecords());
        if (records >= 0) {
            QVERIFY(outcome.ok());
            QCOMPARE(outcome.value().size(), records);
            QTRY_COMPARE(f.downloadEnds, 1);
            QVERIFY(f.usb->isConnected());
            if (records > 0)
                QCOMPARE(outcome.value().size(), f.downloads.value(0).size());
        } else {
            QVERIFY(!outcome.ok());
            QCOMPARE(int(outcome.error().kind), int(error.kind));
            // An unplug is noticed by the hot-plug listener or by the poll's
            // failing read or write, whichever comes first.
            if (meter != QLatin1String("unplug"))
                QCOMPARE(outcome.error().detail, error.detail);
            QVERIFY(!f.usb->isReceiving());
            QTest::qWait(30);
            QVERIFY(f.downloads.isEmpty());
        }
    }

    void theDefaultLogLooksLikeACharge() {
        MeterFixture f;
        f.connectMeter();
        download(f);
        const EnergyRecords records = f.downloads.first();
        QCOMPARE(records.size(), 300);
        for (qsizetype i = 0; i < records.size(); ++i) {
            QCOMPARE(records[i].time(), i + 1);
            QVERIFY(records[i].voltage() > 4.8 && records[i].voltage() < 5.2);
            if (i > 0)
                QVERIFY(records[i].energy() > records[i - 1].energy());
        }
        QVERIFY(records.first().current() > 1.9);
        QVERIFY(records.last().current() < records.first().current() / 2);
    }

    // The meter's last record often ends in zero bytes (every time below 256
    // has a zero high byte), so the run of zeros that ends the data starts
    // inside it.
    void theLastRecordIsKept_data() {
        QTest::addColumn<int>("junk");
        QTest::addColumn<int>("firstTime");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("alignment");
        QTest::newRow("100 records, times 1 to 100") << 0 << 1 << 100 << 0;
        QTest::newRow("5 junk bytes, 20 records") << 5 << 1 << 20 << 5;
        QTest::newRow("5 junk bytes, 25 records") << 5 << 1 << 25 << 5;
        QTest::newRow("last time above 255") << 0 << 200 << 100 << 0;
    }
    void theLastRecordIsKept() {
        QFETCH(int, junk);
        QFETCH(int, firstTime);
        QFETCH(int, count);
        QFETCH(int, alignment);
        MeterFixture f;
        const QList<Expected> records = recordsAt(firstTime, count);
        f.sim.setStream(QByteArray(junk, char(0x5a)) + encode(f.sim, records));
        f.connectMeter();
        download(f);
        // Whole records despite the junk in front: the decoder found where
        // they start.
        QVERIFY(matches(f.downloads.first(), records));
        // The data ended with the report that completed the run of zeros, which
        // starts at the latest right after the last record.
        const int bytes = alignment + count * 12;
        const qsizetype requests = f.commands().count(QStringLiteral("09090201"));
        QVERIFY2(requests >= (bytes + 63) / 64 && requests <= (bytes + 14) / 64 + 1, qPrintable(QString::number(requests)));
    }

    void unpluggingMidDownloadEndsTheConnection() {
        MeterFixture f;
        f.sim.loadLog(SimControl::kMeterPath, 2500, 1);
        f.startListener();
        f.connectMeter();
        awaitTask(f.usb->startDataAcquisition());
        QTRY_VERIFY(f.sim.writeCount(SimControl::kMeterPath) >= 10);
        f.sim.unplug(SimControl::kMeterPath);
        // Either the hot-plug removal or the poll's failing read notices the
        // unplug first; the poll runs on its own schedule, so both happen.
        // Whichever it is, the connection ends and nothing is delivered.
        QTRY_VERIFY(!f.usb->isConnected());
        QTRY_VERIFY(!f.usb->isReceiving());
        QVERIFY(!f.commands().contains(QStringLiteral("0a0a0201")));
        QTest::qWait(50);
        QVERIFY(f.downloads.isEmpty());
        // Whichever noticed, the link was cleaned up once, as lost, and the
        // download ended.
        QCOMPARE(f.closes.size(), 1);
        QCOMPARE(kindOf(f.closes.first()), std::optional(MeterError::Kind::Lost));
        QCOMPARE(f.downloadEnds, 1);
        QCOMPARE(f.sim.openHandles(SimControl::kMeterPath), 0);
        QVERIFY(!f.usb->currentDevice());
    }

    void aStalledMeterIsGivenUpFiveSecondsAfterItsLastAnswer() {
        MeterFixture f;
        f.sim.loadLog(SimControl::kMeterPath, 2500, 1);
        f.sim.setStalled(SimControl::kMeterPath, 20);
        f.connectMeter();
        QElapsedTimer sinceStart; // the last answer came after this
        sinceStart.start();
        awaitTask(f.usb->startDataAcquisition());
        // Given up at the first step past the no-data limit, which may itself
        // be a read that runs out of time.
        QTRY_VERIFY_WITH_TIMEOUT(!f.usb->isConnected(), 2 * (TestTiming::kNoDataLimitMs + TestTiming::kReadLimitMs));
        const qint64 gaveUpAfter = sinceStart.elapsed();
        // Reads run out of time (how many fit before the limit depends on
        // the machine's pace): at least one request went unanswered. Then a
        // step finds the last answer too old and gives the meter up as
        // stalled, not before the limit, and not for the count of failed
        // reads, which ends as timed out.
        QVERIFY2(f.sim.writeCount(SimControl::kMeterPath) > 20,
                 qPrintable(QString::number(f.sim.writeCount(SimControl::kMeterPath))));
        QCOMPARE(f.closes.size(), 1);
        QCOMPARE(kindOf(f.closes.first()), std::optional(MeterError::Kind::Stalled));
        QVERIFY2(gaveUpAfter >= TestTiming::kNoDataLimitMs, qPrintable(QString::number(gaveUpAfter)));
        QVERIFY(f.pollingErrors.isEmpty());
        QVERIFY(!f.usb->isReceiving());
        QTest::qWait(30);
        QVERIFY(f.downloads.isEmpty());
        QCOMPARE(f.sim.openHandles(SimControl::kMeterPath), 0);
    }

    // A disconnect while a poll step waits for the meter's answer ends that
    // read early; what it collected must not complete a download the user
    // has already left.
    void aReadCutShortByADisconnectDeliversNothing() {
        MeterFixture f;
        f.sim.setStream(encode(f.sim, recordsAt(1, 100))); // every record ends in a zero byte
        f.sim.setStalled(SimControl::kMeterPath, 3);       // 3 reports = 16 whole records, then silence
        f.connectMeter();
        awaitTask(f.usb->startDataAcquisition());
        QTRY_COMPARE(f.sim.writeCount(SimControl::kMeterPath), 4);
        QTest::qWait(50); // the fourth step now waits for its answer
        awaitTask(f.usb->disconnectDevice());
        QTest::qWait(50);
        QVERIFY(f.downloads.isEmpty());
        // Closed on request, the download ended without records and the
        // meter was asked for nothing more.
        QCOMPARE(f.closes.size(), 1);
        QVERIFY(!f.closes.first());
        QCOMPARE(f.downloadEnds, 1);
        QCOMPARE(f.sim.writeCount(SimControl::kMeterPath), 4);
    }

    // The download dialog's Cancel: end the transfer, disconnect. The next
    // download starts from the meter's first record.
    void aCancelledDownloadLeavesTheMeterRewound() {
        MeterFixture f;
        const QList<Expected> records = recordsAt(10, 120);
        f.sim.setStream(encode(f.sim, records));
        f.connectMeter();
        awaitTask(f.usb->startDataAcquisition());
        QTRY_VERIFY(f.sim.writeCount(SimControl::kMeterPath) >= 5);
        awaitTask(f.usb->endReceiveData());
        awaitTask(f.usb->disconnectDevice());
        QCOMPARE(f.sim.streamPosition(SimControl::kMeterPath), size_t(0));
        QCOMPARE(f.commands().last(), QStringLiteral("0a0a0201"));
        QTest::qWait(50);
        QVERIFY(f.downloads.isEmpty());

        f.connectMeter();
        download(f);
        QVERIFY(matches(f.downloads.first(), records));
    }

    // Ending the transfer while still connected: no request follows the end
    // command and nothing is delivered, however long the poll had to go.
    void endingTheTransferStopsThePoll() {
        MeterFixture f;
        f.sim.loadLog(SimControl::kMeterPath, 300, 1); // 57 reports
        f.connectMeter();
        awaitTask(f.usb->startDataAcquisition());
        QTRY_VERIFY(f.sim.writeCount(SimControl::kMeterPath) >= 5);
        QVERIFY(awaitTask(f.usb->endReceiveData()).ok());
        const QStringList sent = f.commands();
        QCOMPARE(sent.last(), QStringLiteral("0a0a0201"));
        QVERIFY(!f.usb->isReceiving());
        QTest::qWait(800); // longer than the rest of the log would take
        QCOMPARE(f.commands(), sent);
        QVERIFY(f.downloads.isEmpty());
        QVERIFY(f.usb->isConnected());
        QVERIFY(f.closes.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUsbDownload)
#include "test_usb_download.moc"

// SPDX-License-Identifier: MIT
// The steps both front ends share, on the simulated meter and a real history:
// several meters side by side with one lost and one that will not open,
// keeping, writing files and sending, each with its typed outcome.
#include "meter/await_task.h"
#include "meter/sim_control.h"
#include "workflows/download_keeping.h"
#include "workflows/timeline_series.h"
#include "workflows/meter_downloads.h"
#include "workflows/record_files.h"
#include "workflows/download_sender.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// Index i here must name the same meter as index i of the list threeMeters() returns, which is
// sorted by path. The tests pull out kPaths[1] and then look at outcomes[1], so a new path has to
// keep this array in ascending order.
const char *const kPaths[] = {SimControl::kMeterPath, "/dev/hidraw-sim0-1", "/dev/hidraw-sim0-2"};

// Only the time differs between the records, in seconds on the meter's own clock. The tests give
// the times in ascending order, and the last one decides the estimated start of a download.
EnergyRecords recordsAt(std::initializer_list<int> times) {
    EnergyRecords records;
    for (const int t : times)
        records.append(EnergyModel::fromDeviceData(5.0, 0.5, 0.0, t));
    return records;
}
} // namespace

// Qt Test runs init() before every test function, and again before each row of a _data slot, so
// each run starts from a reset simulator and a new folder. The asynchronous tests connect their
// handlers or build their callbacks first, then block in awaitTask() until the typed outcome is
// there to be checked.
class TestWorkflows : public QObject {
    Q_OBJECT
private slots:
    void init();
    void meterDownloadsSayWhatBecameOfEachMeter_data();
    void meterDownloadsSayWhatBecameOfEachMeter();
    void cancelEndsEveryDownloadAsCancelled();
    void keepingNamesAndDates_data();
    void keepingNamesAndDates();
    void aFileThatCannotBeWrittenSaysWhyAndKeepsTheOldOne();
    void aMetersRunsJoinIntoOneSeriesOnTheClock();
    void sendingPassesOverWhatCannotBeSentAndStopsAtTheFirstFailure();

private:
    QList<DeviceEntry> threeMeters(int records);
    // The simulator is one instance for the whole process. Plugs, logs and refused opens set by
    // one test would reach the next without the reset in init().
    SimControl &sim() { return SimControl::instance(); }
    // Replacing the pointer destroys the previous QTemporaryDir, which removes its folder with the
    // history or files in it. Each test therefore opens a history that holds nothing yet.
    std::unique_ptr<QTemporaryDir> _folder;
};

void TestWorkflows::init() {
    sim().reset();
    _folder = std::make_unique<QTemporaryDir>();
}

// Adds only the second and third meters, so the one at SimControl::kMeterPath has to be present
// already after init(). Each gets a log of the given length, and the list comes back in the order
// of kPaths.
QList<DeviceEntry> TestWorkflows::threeMeters(int records) {
    sim().addDevice(kPaths[1], 0x1234, 0x5678, "Joulix", "JX-0002");
    sim().addDevice(kPaths[2], 0x1234, 0x5678, "Joulix", "JX-0003");
    for (const char *path : kPaths)
        sim().loadLog(path, records, 1);
    QList<DeviceEntry> meters;
    for (const DeviceEntry &d : HidLayer::instance().listDevices())
        for (const char *path : kPaths)
            if (d.path == QLatin1String(path))
                meters.append(d);
    // The order of the device listing is not relied on. The index that progress and meterDone
    // report is used to look up kPaths as well, so the two orders have to agree.
    std::sort(meters.begin(), meters.end(), [](const DeviceEntry &a, const DeviceEntry &b) { return a.path < b.path; });
    return meters;
}

void TestWorkflows::meterDownloadsSayWhatBecameOfEachMeter_data() {
    QTest::addColumn<bool>("unplugSecond"); // the second meter is pulled out during its download
    QTest::addColumn<bool>("thirdRefuses"); // the third meter will not open (another program holds it)
    QTest::newRow("all three") << false << false;
    QTest::newRow("one lost, one held elsewhere") << true << true;
}

void TestWorkflows::meterDownloadsSayWhatBecameOfEachMeter() {
    QFETCH(bool, unplugSecond);
    QFETCH(bool, thirdRefuses);
    const QList<DeviceEntry> meters = threeMeters(600);
    QCOMPARE(meters.size(), 3);
    // Set before run(), so that the very first attempt to open the third meter is refused. The
    // refusal has to come out as MeterError::Kind::Busy with notOpened set.
    if (thirdRefuses)
        sim().failOpensAs(kPaths[2], "busy", 2);

    MeterDownloads downloads;
    QList<int> lastRecords(3, 0);
    QList<int> done(3, 0);
    bool wentBackwards = false;
    connect(&downloads, &MeterDownloads::progress, this, [&](int index, int, qsizetype records) {
        // Compares with the previous count before overwriting it, and the flag stays set once
        // raised. Counts of 50, 40, 60 for one meter would still fail the check after the run.
        wentBackwards = wentBackwards || records < lastRecords[index];
        lastRecords[index] = int(records);
        // Waiting for 50 of the 600 records makes sure the meter was opened and had delivered
        // data, so the outcome has to be a lost meter and not one that failed to open.
        if (unplugSecond && index == 1 && records >= 50)
            sim().unplug(kPaths[1]);
    });
    connect(&downloads, &MeterDownloads::meterDone, this, [&](int index, const MeterDownloads::Outcome &) {
        ++done[index];
    });
    const QList<MeterDownloads::Outcome> outcomes = awaitTask(downloads.run(meters));

    QCOMPARE(outcomes.size(), 3);
    // A meter that is lost or never opens still reports meterDone, and exactly once. A front end
    // that counts these signals can rely on reaching the number of meters.
    QCOMPARE(done, QList<int>({1, 1, 1}));
    QVERIFY(!wentBackwards);
    QVERIFY(outcomes[0].records);
    QCOMPARE(outcomes[0].records.value().size(), qsizetype(600));
    QCOMPARE(outcomes[0].meter, meters[0]);
    if (unplugSecond) {
        QVERIFY(!outcomes[1].records);
        // lost and notOpened tell two failures apart: this meter opened and then vanished, while
        // the third one never opened.
        QVERIFY(outcomes[1].lost);
        QVERIFY(!outcomes[1].notOpened);
    } else {
        QCOMPARE(outcomes[1].records.value().size(), qsizetype(600));
    }
    if (thirdRefuses) {
        QVERIFY(outcomes[2].notOpened);
        QCOMPARE(outcomes[2].records.error().kind, MeterError::Kind::Busy);
        QCOMPARE(lastRecords[2], 0); // nothing was asked of it
    } else {
        QCOMPARE(outcomes[2].records.value().size(), qsizetype(600));
    }
    // Every link is closed again.
    for (const char *path : kPaths)
        QCOMPARE(sim().openHandles(path), 0);
}

void TestWorkflows::cancelEndsEveryDownloadAsCancelled() {
    // The logs must be long enough that no meter finishes before the cancel takes effect. A
    // completed download would have records and fail the check that each outcome is cancelled.
    const QList<DeviceEntry> meters = threeMeters(2000);
    MeterDownloads downloads;
    connect(&downloads, &MeterDownloads::progress, this, [&](int, int packets, qsizetype) {
        // Whichever meter reaches its fifth packet first cancels them all. The call comes from
        // inside a progress handler, so cancel() has to work while the downloads are still
        // running.
        if (packets == 5)
            downloads.cancel();
    });
    const QList<MeterDownloads::Outcome> outcomes = awaitTask(downloads.run(meters));
    for (const MeterDownloads::Outcome &outcome : outcomes) {
        QVERIFY(!outcome.records);
        QCOMPARE(outcome.records.error().kind, MeterError::Kind::Cancelled);
        // A cancelled download must not look like a pulled-out meter, although both end early and
        // without records.
        QVERIFY(!outcome.lost);
    }
}

void TestWorkflows::keepingNamesAndDates_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("startGiven");
    QTest::newRow("estimated start, no name") << QString() << false;
    // The comma and the quotes are characters that need escaping in many text formats. The name
    // has to come back from the history exactly as it was given.
    QTest::newRow("start given, a name with a comma and a quote") << QStringLiteral("Bench, \"run\" 2") << true;
}

void TestWorkflows::keepingNamesAndDates() {
    QFETCH(QString, name);
    QFETCH(bool, startGiven);
    auto opened = DownloadHistory::open(_folder->filePath(QStringLiteral("history.sqlite")));
    QVERIFY(opened);
    DownloadHistory &history = *opened.value();
    const QDateTime readAt(QDate(2026, 12, 18), QTime(10, 0, 0));
    const QDateTime given(QDate(2026, 12, 18), QTime(8, 30, 0));
    DownloadToKeep download;
    download.meter = {QStringLiteral("Joulix"), QStringLiteral("JX-0001"), QStringLiteral("/dev/hidraw3")};
    download.interval = SamplingInterval::Seconds2;
    download.time = readAt;
    // The gap before 600 shows what the estimate rests on. The last record's time gives 10:00:00 -
    // 600 s = 9:50:00, whereas four records at 2 s each would give 9:59:52.
    download.records = recordsAt({2, 4, 6, 600});
    if (startGiven)
        download.start = given;
    download.name = name;
    const KeepOutcome kept = DownloadKeeping::keep(history, download);
    QVERIFY(kept.kept);
    QVERIFY(!kept.notNamed);
    // Estimated: the meter is taken to have logged until it was read.
    const QDateTime start = startGiven ? given : readAt.addSecs(-600);
    QCOMPARE(kept.start, start);
    QCOMPARE(kept.startEstimated, !startGiven);
    const HistoryEntry entry = history.entry(kept.kept.value().id).value();
    QCOMPARE(entry.name, name);
    // Compared as seconds since the epoch, so a stored time that differs only in milliseconds or
    // in how its time zone is expressed still matches.
    QCOMPARE(entry.start.toSecsSinceEpoch(), start.toSecsSinceEpoch());
    QCOMPARE(entry.interval, SamplingInterval::Seconds2);
    QCOMPARE(history.records(kept.kept.value().id).value().size(), qsizetype(4));

    // A download with no records is not kept.
    download.records.clear();
    // Everything else in the download is as it was when it was kept, so the missing records alone
    // cause the refusal. The list still holding one entry shows that the refused call added
    // nothing.
    QVERIFY(!DownloadKeeping::keep(history, download).kept);
    QCOMPARE(history.list().value().size(), 1);
}

// Two runs of one meter (erased in between) become one series: second 0 is
// the first run's start, the second run lies where its erase put it, and
// each second knows the download it came from.
void TestWorkflows::aMetersRunsJoinIntoOneSeriesOnTheClock() {
    auto opened = DownloadHistory::open(_folder->filePath(QStringLiteral("history.sqlite")));
    QVERIFY(opened);
    DownloadHistory &history = *opened.value();
    const QDateTime firstRead(QDate(2026, 12, 18), QTime(9, 0, 0));
    const QDateTime erasedAt(QDate(2026, 12, 18), QTime(9, 30, 0));
    DownloadToKeep download;
    download.meter = {QStringLiteral("Joulix"), QStringLiteral("HO-0002"), QStringLiteral("/dev/hidraw3")};
    // The series is read back under this key below, and both downloads carry it, which is what
    // joins them.
    download.meterKey = QStringLiteral("HO-0002");
    download.time = firstRead;
    download.requestedAt = firstRead;
    for (int t = 1; t <= 100; ++t)
        download.records.append(EnergyModel::fromDeviceData(5.0, 0.5, 0.0, t));
    const KeepOutcome first = DownloadKeeping::keep(history, download);
    QVERIFY(first.kept);
    // The erase is recorded against the first download before the second is kept. The second then
    // has to be recognised as the beginning of a new run.
    QVERIFY(history.recordErase(first.kept.value().id, erasedAt, 0));
    // Read 60 s after the erase, while its last record is at second 50. Estimating from the read
    // time would start the run at 9:30:10; the checks below expect 9:30:00, the time of the erase.
    download.time = download.requestedAt = erasedAt.addSecs(60);
    download.erasedAt = erasedAt;
    download.records = recordsAt({1, 2, 3, 50});
    const KeepOutcome second = DownloadKeeping::keep(history, download);
    QVERIFY(second.kept);
    QVERIFY(second.kept.value().beganRun);

    const HistoryResult<TimelineSeries> read = TimelineSeriesOf::read(history, QStringLiteral("HO-0002"));
    QVERIFY(read);
    const TimelineSeries &timeline = read.value();
    QCOMPARE(timeline.records.size(), qsizetype(104));
    QCOMPARE(timeline.leftOut, qsizetype(0));
    // The first run started 100 s before it was read: its second 0 is 8:58:20.
    const QDateTime start = firstRead.addSecs(-100);
    QCOMPARE(timeline.origin.start, start);
    QVERIFY(timeline.origin.startEstimated);
    QCOMPARE(timeline.origin.meter->serial, QStringLiteral("HO-0002"));
    // From 8:58:20 to 9:30:00 is 31 min 40 s, or 1900 s. The second run's records at 1, 2, 3 and
    // 50 therefore lie at 1901, 1902, 1903 and 1950.
    const std::int64_t secondRun = start.secsTo(erasedAt); // 1900
    // The times start at 1, so index 99 holds second 100, the last of the first run. Index 100 is
    // the first record after the erase.
    QCOMPARE(timeline.records[99].time(), 100);
    QCOMPARE(timeline.records[100].time(), secondRun + 1);
    QCOMPARE(timeline.records.last().time(), secondRun + 50);
    // A second of the timeline is a second of the download under it.
    const auto inFirst = timeline.origin.downloadAt(40);
    QVERIFY(inFirst);
    QCOMPARE(inFirst->downloadId, first.kept.value().id);
    QCOMPARE(inFirst->seconds, 40);
    // Second 1903 of the timeline maps back to second 3 of the second download, the reverse of the
    // shift by 1900.
    const auto inSecond = timeline.origin.downloadAt(secondRun + 3);
    QVERIFY(inSecond);
    QCOMPARE(inSecond->downloadId, second.kept.value().id);
    QCOMPARE(inSecond->seconds, 3);

    // A meter the history does not know has no records, and says so.
    const HistoryResult<TimelineSeries> none = TimelineSeriesOf::read(history, QStringLiteral("HO-9999"));
    QVERIFY(none);
    QVERIFY(none.value().records.isEmpty());
}

void TestWorkflows::aFileThatCannotBeWrittenSaysWhyAndKeepsTheOldOne() {
    const EnergyRecords records = recordsAt({1, 2, 3});
    RecordFileLayout layout;
    // Types and column names are matched by position, so both lists need the same length and
    // order.
    layout.types = {Quantity::Power, Quantity::Voltage};
    layout.columnNames = {QStringLiteral("Power"), QStringLiteral("Voltage")};
#ifndef _WIN32
    // On Linux this device can be opened, but writing to it fails as if the disk were full. The
    // error therefore arises while writing and not on opening.
    const RecordFileStatus full = RecordFiles::write(QStringLiteral("/dev/full"), records, layout);
    QVERIFY(!full);
    QVERIFY2(!full.error().isEmpty(), "the failure says why");
#endif
    // A file that exists is replaced whole or not at all.
    const QString path = _folder->filePath(QStringLiteral("bench.csv"));
    QVERIFY(RecordFiles::write(path, records, layout));
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray before = written.readAll();
    // The same QFile is opened again further down, and open() fails on a file that is still open.
    // Reopening also starts reading from the beginning.
    written.close();
    QCOMPARE(before, RecordFiles::bytes(records, layout).value());
    const RecordFileStatus intoMissingFolder =
        RecordFiles::write(_folder->filePath(QStringLiteral("no/such/folder/bench.csv")), records, layout);
    QVERIFY(!intoMissingFolder);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), before);
}

void TestWorkflows::sendingPassesOverWhatCannotBeSentAndStopsAtTheFirstFailure() {
    // Nothing listens on port 1: the server is down.
    InfluxTarget target;
    target.server = QUrl(QStringLiteral("http://127.0.0.1:1"));
    target.database = QStringLiteral("bench");

    const QDateTime start(QDate(2026, 12, 18), QTime(9, 0, 0));
    QList<SendItem> items;
    // The order of the items matters: two that are passed over, for want of a start and of
    // records, then one that can be sent, then one that must not be reported as sent once the
    // third has failed.
    items.append({QStringLiteral("no start"), recordsAt({1, 2}), {}, QDateTime(), true, std::nullopt});
    items.append({QStringLiteral("no records"), {}, {}, start, true, std::nullopt});
    items.append({QStringLiteral("sendable"), recordsAt({1, 2}), {}, start, true, qint64(7)});
    items.append({QStringLiteral("after it"), recordsAt({1, 2}), {}, start, true, qint64(8)});

    DownloadSender sender(target, QString());
    QList<qsizetype> sent;
    const auto itemAt = [&](qsizetype i) { return HistoryResult<SendItem>(items[i]); };
    const auto onSent = [&](qsizetype i, const SendItem &) { sent.append(i); };

    // Only the unsendable ones: nothing reaches for the server, nothing fails.
    const DownloadSender::Outcome passedOver = awaitTask(sender.send(2, itemAt, onSent));
    QVERIFY(passedOver);
    QCOMPARE(passedOver.sent, 0);

    InfluxSender::Retries quick;
    // With a single attempt the refused connection is reported at once, and the test does not sit
    // through retries.
    quick.attempts = 1;
    sender.setRetries(quick);
    const DownloadSender::Outcome down = awaitTask(sender.send(items.size(), itemAt, onSent));
    QVERIFY(!down);
    // The index counts positions in the whole list, including the items passed over. Counted among
    // the sendable ones only, it would be 0.
    QCOMPARE(down.failure->index, qsizetype(2));
    // std::get throws if the variant holds the other type, so this also checks that the failure
    // came from the server side and not from the history.
    QCOMPARE(std::get<InfluxError>(down.failure->error).kind, InfluxError::Kind::Unreachable);
    QVERIFY(sent.isEmpty());

    // An item that cannot be read ends the sending there, with the history's error.
    const auto unreadable = [&](qsizetype i) {
        // Item 0 would be passed over if it could be read, as the first call showed. Failing to
        // read it is different: that is a failure at index 0, and the sending ends there.
        return i == 0 ? HistoryResult<SendItem>(HistoryError{HistoryError::Kind::NotFound, {}})
                      : HistoryResult<SendItem>(items[i]);
    };
    const DownloadSender::Outcome unread = awaitTask(sender.send(items.size(), unreadable, onSent));
    QCOMPARE(unread.failure->index, qsizetype(0));
    QCOMPARE(std::get<HistoryError>(unread.failure->error).kind, HistoryError::Kind::NotFound);
}

// Runs the tests under a QCoreApplication, which gives the awaited tasks an event loop without
// needing a display. The moc file is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestWorkflows)
#include "test_workflows.moc"

// SPDX-License-Identifier: MIT
// A meter's runs in the history: which download continues which log, what
// is new in it, when each log started, how far each was sent, the meter's
// timeline with every record once, an older history brought up to runs, and
// a locked history that changes nothing.
#include "history/download_history.h"
#include "history/history_test_records.h"
#include "history/record_pack.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <set>

using namespace HistoryTestRecords;

namespace {
// The key that keep() files downloads under when a test names no other. The schema 3 test uses
// keys of its own, and the other-meter row appends a path to this one.
const QString kKey = kMeter.serial;
const QString kServer = QStringLiteral("influx http://lab:8086 joulix");

// A history in a fresh folder, open.
struct Fixture {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("history.sqlite"));
    // Declared after dir and path on purpose: members are built top down and destroyed bottom up,
    // so path can use dir, and the database is closed before the temporary folder is deleted.
    std::unique_ptr<DownloadHistory> history;

    Fixture() { reopen(); }
    void reopen() {
        // Closes the old handle before opening the file again, so what a test reads after reopen()
        // comes from the file and not from state held in memory. If the open fails, history stays
        // null, which is why the tests check f.history before using it.
        history.reset();
        auto opened = DownloadHistory::open(path);
        if (opened)
            history = std::move(opened.value());
        else
            qWarning() << HistoryErrors::describe(opened.error());
    }
    // Keeps a download the way most tests here need it: under a meter key, with the time it was
    // requested and, if given, the time of an erase before it. No start from a person is passed; a
    // test that needs one calls add() itself.
    HistoryResult<KeptDownload> keep(const EnergyRecords &records, const QDateTime &requestedAt,
                                     std::optional<QDateTime> erasedAt = std::nullopt, const QString &key = kKey) {
        // The download's own time is set three seconds after the request so that the two can't be
        // confused. Start times are expected to count from the request.
        return history->add(kMeter, SamplingInterval::Seconds1, requestedAt.addSecs(3), records,
                            KeepOptions{key, requestedAt, erasedAt, std::nullopt});
    }
};

// Takes the log by value, so the caller's log keeps its record and can still serve as the
// unchanged one in the same test.
EnergyRecords withRecord(EnergyRecords records, qsizetype index, const EnergyModel &record) {
    records[index] = record;
    return records;
}

QString describe(const HistoryError &error) { return HistoryErrors::describe(error); }
} // namespace

// Lets QVariant carry these types, which QTest::addColumn and QFETCH rely on. The macro has to
// stand at global scope, hence after the unnamed namespace.
Q_DECLARE_METATYPE(EnergyRecords)
Q_DECLARE_METATYPE(std::optional<QDateTime>)
Q_DECLARE_METATYPE(RunStart)

class TestHistoryRuns : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs slots by name: one ending in _data fills a table, and the slot of the same
    // name without it then runs once per row. Renaming one of a pair without the other breaks the
    // link.
    void continuesOrBeginsARun_data();
    void continuesOrBeginsARun();
    void newRecordsOfAGrowingRun();
    void theFirstRecordsGrowWithTheRun();
    void startOfARun_data();
    void startOfARun();
    void aFullFirstReadWaitsForItsStart();
    void marksNeverGoBack();
    void timelineJoinsRunsWithEveryRecordOnce();
    void schema3GainsRuns();
    void aLockedHistoryChangesNothing_data();
    void aLockedHistoryChangesNothing();
};

// Each row gives two downloads of a meter and says whether the second begins a run of its own and
// how many of its records are new. When it begins a run, all its records count as new, even those
// equal to records of the first.
void TestHistoryRuns::continuesOrBeginsARun_data() {
    QTest::addColumn<EnergyRecords>("first");
    QTest::addColumn<EnergyRecords>("second");
    // Matched literally in the test. Text it doesn't know is treated like the empty one, as if
    // nothing had happened between the two downloads.
    QTest::addColumn<QString>("between"); // what happened between the two
    QTest::addColumn<bool>("beganRun");
    QTest::addColumn<int>("newRecords");

    const EnergyRecords log = chargingLog(150);
    QTest::newRow("the same log, grown") << log.first(100) << log << "" << false << 50;
    QTest::newRow("read again, nothing new") << log << log << "" << false << 0;
    // With three records there are fewer than eight to compare, so the three must be enough to
    // join the downloads: 40 - 3 = 37 are new.
    QTest::newRow("a first download shorter than eight records")
        << log.first(3) << log.first(40) << "" << false << 37;
    QTest::newRow("erased: restarts at 0 with other values")
        << log << chargingLog(30, 0, 1, 9.0) << "" << true << 30;
    // Values alone don't make a continuation. The times count too: 0, 1, 2 in the first log
    // against 0, 2, 4 in the second.
    QTest::newRow("rate changed: the same values two seconds apart")
        << log.first(100) << chargingLog(150, 0, 2) << "" << true << 150;
    // Index 5 lies within the first eight records, and 0.0001 V is enough to tell the logs apart.
    // Without this a comparison with a tolerance would pass the other rows unnoticed.
    QTest::newRow("one first record differs in its last digit")
        << log.first(100)
        << withRecord(log, 5, meterRecord(log[5].voltage() + 0.0001, log[5].current(), float(log[5].energy()), 5))
        << "" << true << 150;
    // An idle meter logs the same record again and again: after an erase its
    // first records are those of the old log, but it holds fewer.
    QTest::newRow("erased while idle") << idleLog(300) << idleLog(120) << "" << true << 120;
    // From here on the records by themselves would say "same log": the second download starts with
    // the very 100 records of the first. What is known from outside them, an erase or another key,
    // has to win.
    QTest::newRow("erased by us, same first records") << log.first(100) << log << "erased by us" << true << 150;
    QTest::newRow("an erase recorded after the first") << log.first(100) << log << "erase recorded" << true << 150;
    QTest::newRow("another meter") << log.first(100) << log << "other meter" << true << 150;
}

// Keeps both downloads, then checks the answer of add() against what entry(), run(), runs() and
// runRecords() read back, so that the two can't drift apart.
void TestHistoryRuns::continuesOrBeginsARun() {
    QFETCH(EnergyRecords, first);
    QFETCH(EnergyRecords, second);
    QFETCH(QString, between);
    QFETCH(bool, beganRun);
    QFETCH(int, newRecords);
    Fixture f;
    QVERIFY(f.history);
    const auto one = f.keep(first, at(9, 0));
    QVERIFY2(one, qPrintable(one ? QString() : describe(one.error())));
    // The history is new, so there is no run to continue: the first download begins one and all
    // its records are new.
    QVERIFY(one.value().beganRun);
    QCOMPARE(one.value().newRecords, first.size());
    std::optional<QDateTime> erasedAt;
    QString key = kKey;
    // The two erase rows take different ways in. Here the time travels with the second download as
    // erasedAt; in the next branch recordErase() stores it on the first download before the second
    // arrives.
    if (between == QLatin1String("erased by us"))
        erasedAt = at(9, 30);
    else if (between == QLatin1String("erase recorded"))
        QVERIFY(f.history->recordErase(one.value().id, at(9, 30), 2));
    else if (between == QLatin1String("other meter"))
        key = kKey + QStringLiteral(" /dev/hidraw9");
    const auto two = f.keep(second, at(10, 0), erasedAt, key);
    QVERIFY2(two, qPrintable(two ? QString() : describe(two.error())));
    QCOMPARE(two.value().beganRun, beganRun);
    QCOMPARE(two.value().newRecords, qsizetype(newRecords));
    // Both directions at once: a continued run keeps its id, and a begun one must get a different
    // id.
    QCOMPARE(two.value().runId == one.value().runId, !beganRun);

    // The entries say the same, and the run lists its downloads.
    const HistoryEntry entry = f.history->entry(two.value().id).value();
    QCOMPARE(entry.runId, two.value().runId);
    QCOMPARE(entry.newRecords, qsizetype(newRecords));
    QCOMPARE(entry.meterKey, key);
    const HistoryRun run = f.history->run(two.value().runId).value();
    const QList<qint64> downloads =
        beganRun ? QList<qint64>{two.value().id} : QList<qint64>{one.value().id, two.value().id};
    // A begun run lists the second download alone; a continued one lists both, the first download
    // first.
    QCOMPARE(run.downloadIds, downloads);
    // Two runs are expected just when the second download began one under the same key. The run of
    // the other meter is filed under that meter's key, so kKey still has one.
    QCOMPARE(f.history->runs(kKey).value().size(), beganRun && key == kKey ? 2 : 1);
    // The run holds each record time once, the first download's record where
    // both held one.
    const EnergyRecords expected = beganRun ? second : (second.size() > first.size() ? second : first);
    // In the rows that continue a run both downloads are beginnings of one log, so the longer of
    // them is the whole run. In the others the run holds the second download alone.
    QVERIFY(identical(f.history->runRecords(run.id).value(), expected));
    QCOMPARE(run.lastTime, std::optional<std::int64_t>(expected.last().time()));
}

// Reads one growing log four times. New records are counted against all the run already holds:
// 100, then 250 - 100 = 150, then 0 for a read that brings nothing, then 400 - 250 = 150.
void TestHistoryRuns::newRecordsOfAGrowingRun() {
    Fixture f;
    QVERIFY(f.history);
    const EnergyRecords log = chargingLog(400);
    const QList<qsizetype> lengths{100, 250, 250, 400};
    const QList<qsizetype> fresh{100, 150, 0, 150};
    QList<qint64> ids;
    qint64 runId = 0;
    for (int i = 0; i < lengths.size(); ++i) {
        // The requests are ten minutes apart, from 9:00 to 9:30, so the downloads have a clear
        // order in time.
        const auto kept = f.keep(log.first(lengths[i]), at(9, 10 * i));
        QVERIFY(kept);
        QCOMPARE(kept.value().beganRun, i == 0);
        QCOMPARE(kept.value().newRecords, fresh[i]);
        if (i == 0)
            runId = kept.value().runId;
        QCOMPARE(kept.value().runId, runId);
        ids.append(kept.value().id);
    }
    const QList<HistoryRun> runs = f.history->runs(kKey).value();
    QCOMPARE(runs.size(), 1);
    // The third download added no record but is still kept and listed, so the run has four
    // downloads.
    QCOMPARE(runs[0].downloadIds, ids);
    QCOMPARE(runs[0].firstTime, std::optional<std::int64_t>(0));
    QCOMPARE(runs[0].lastTime, std::optional<std::int64_t>(399));
    QVERIFY(identical(f.history->runRecords(runId).value(), log));
    // Downloads stay whole.
    QVERIFY(identical(f.history->records(ids[1]).value(), log.first(250)));
    QCOMPARE(f.history->list().value().size(), 4);
}

// A run begun with three records is told by eight once it has them: a log
// that shares only its first three is another.
void TestHistoryRuns::theFirstRecordsGrowWithTheRun() {
    // Three downloads: 3 records, 40 records of the same log, then 100 records of a log that
    // differs at index 6. That index is past the first three but within the first eight, so the
    // third download would wrongly join if the run were still known by its first three.
    Fixture f;
    QVERIFY(f.history);
    const EnergyRecords log = chargingLog(100);
    const auto first = f.keep(log.first(3), at(9, 0));
    const auto grown = f.keep(log.first(40), at(9, 1));
    QVERIFY(first && grown);
    QCOMPARE(grown.value().runId, first.value().runId);
    // The time stays 6 and the voltage and energy are taken over; the current differs by 0.0001 A,
    // and that must be enough.
    const EnergyRecords other =
        withRecord(log, 6, meterRecord(log[6].voltage(), log[6].current() + 0.0001, float(log[6].energy()), 6));
    const auto third = f.keep(other, at(9, 2));
    QVERIFY(third);
    QVERIFY(third.value().beganRun);
    QCOMPARE(third.value().newRecords, other.size());
}

// Each row is a first download with what is known about its start, and the start and its source
// that the run must then show. An empty start goes with RunStart::Unknown.
void TestHistoryRuns::startOfARun_data() {
    QTest::addColumn<EnergyRecords>("records");
    QTest::addColumn<std::optional<QDateTime>>("erasedAt");
    QTest::addColumn<std::optional<QDateTime>>("personStart");
    QTest::addColumn<std::optional<QDateTime>>("start");
    QTest::addColumn<RunStart>("from");

    // The 250 ms are there to show that the start keeps its milliseconds: 9:00:00.250 less 99 s is
    // 8:58:21.250.
    const QDateTime requested = at(9, 0, 0, 250);
    // The latest record is not the last one: the start follows the latest.
    EnergyRecords outOfOrder = chargingLog(100);
    // Appended last but with time 40, while the latest time is 99. Taking the last record would
    // put the start 59 s too late.
    outOfOrder.append(meterRecord(5.0, 1.0, 1.0f, 40));
    QTest::newRow("estimated from the latest record time")
        << outOfOrder << std::optional<QDateTime>() << std::optional<QDateTime>()
        << std::optional<QDateTime>(requested.addSecs(-99)) << RunStart::Estimated;
    QTest::newRow("at our erase") << chargingLog(100) << std::optional<QDateTime>(at(8, 58, 20, 125))
                                  << std::optional<QDateTime>() << std::optional<QDateTime>(at(8, 58, 20, 125))
                                  << RunStart::Erase;
    QTest::newRow("as a person said") << chargingLog(100) << std::optional<QDateTime>()
                                      << std::optional<QDateTime>(at(7, 0)) << std::optional<QDateTime>(at(7, 0))
                                      << RunStart::Person;
    // A first read that holds kMeterCapacity records gives no estimate, however plain its record
    // times look. The next row shows that a known erase settles the start even then.
    QTest::newRow("read full: not known")
        << chargingLog(int(DownloadHistory::kMeterCapacity), 0, 4) << std::optional<QDateTime>()
        << std::optional<QDateTime>() << std::optional<QDateTime>() << RunStart::Unknown;
    QTest::newRow("read full after our erase")
        << chargingLog(int(DownloadHistory::kMeterCapacity), 0, 4) << std::optional<QDateTime>(at(6, 0))
        << std::optional<QDateTime>() << std::optional<QDateTime>(at(6, 0)) << RunStart::Erase;
    // An empty meter has no log yet: its run's start is estimated from the
    // first download that holds records.
    QTest::newRow("first read empty") << EnergyRecords{} << std::optional<QDateTime>() << std::optional<QDateTime>()
                                      << std::optional<QDateTime>() << RunStart::Unknown;
}

void TestHistoryRuns::startOfARun() {
    QFETCH(EnergyRecords, records);
    QFETCH(std::optional<QDateTime>, erasedAt);
    QFETCH(std::optional<QDateTime>, personStart);
    QFETCH(std::optional<QDateTime>, start);
    QFETCH(RunStart, from);
    Fixture f;
    QVERIFY(f.history);
    const QDateTime requested = at(9, 0, 0, 250);
    // Calls add() directly because keep() has no way to pass personStart. The download's time is 5
    // s after the request, so a start counted from the wrong one of the two would be off by 5 s.
    const auto first = f.history->add(kMeter, SamplingInterval::Seconds1, requested.addSecs(5), records,
                                      KeepOptions{kKey, requested, erasedAt, personStart});
    QVERIFY(first);
    // Used before and after the reopen. A failed QCOMPARE leaves the lambda at once, so run.start
    // is not read when the run has no start but the row expects one.
    const auto check = [&](const HistoryRun &run) {
        QCOMPARE(run.start.has_value(), start.has_value());
        if (start)
            QCOMPARE(run.start->toMSecsSinceEpoch(), start->toMSecsSinceEpoch());
        QCOMPARE(run.startFrom, from);
        QCOMPARE(run.startEstimated(), from == RunStart::Estimated);
    };
    check(f.history->run(first.value().runId).value());

    // Ten minutes later the meter has logged more; the start stays where
    // its first download put it, in the file too.
    EnergyRecords grown = records.isEmpty() ? chargingLog(30) : records;
    // A full log is read a second time unchanged, and an empty one has already become 30 records.
    // The rest grow by 60 records.
    if (records.size() < DownloadHistory::kMeterCapacity && !records.isEmpty()) {
        // Searched over all records because the last one need not be the latest. For the
        // out-of-order row this gives 99, so the added records run from 100 to 159 and don't
        // repeat a time.
        std::int64_t latest = 0;
        for (const EnergyModel &record : records)
            latest = std::max(latest, record.time());
        grown += chargingLog(60, int(latest) + 1);
    }
    // No erase is passed, so this download continues the run. An estimate made afresh from it
    // would give another start, which is what the check after the reopen would catch.
    const auto later = f.keep(grown, at(9, 10));
    QVERIFY(later);
    QCOMPARE(later.value().runId, first.value().runId);
    f.reopen();
    QVERIFY(f.history);
    // The run was begun by a download without records and gets its start from this second one: 30
    // records with times 0 to 29, requested at 9:10:00, give 9:09:31. The row's Unknown no longer
    // holds, hence the early return.
    if (records.isEmpty()) {
        const HistoryRun run = f.history->run(first.value().runId).value();
        QCOMPARE(run.startFrom, RunStart::Estimated);
        QCOMPARE(run.start->toMSecsSinceEpoch(), at(9, 10).addSecs(-29).toMSecsSinceEpoch());
        return;
    }
    check(f.history->run(first.value().runId).value());
}

// Without a start a run's records have no clock time, so the timeline must leave them out and say
// so, and take them in once a person gives the start.
void TestHistoryRuns::aFullFirstReadWaitsForItsStart() {
    Fixture f;
    QVERIFY(f.history);
    // A run before it, with a start, stays on the timeline throughout.
    const auto before = f.keep(chargingLog(100), at(8, 0));
    QVERIFY(before);
    // The values differ from those of the earlier log (12.0 is passed here), so this download
    // begins a run of its own instead of continuing the one from 8:00.
    const EnergyRecords full = chargingLog(int(DownloadHistory::kMeterCapacity), 0, 4, 12.0);
    const auto kept = f.keep(full, at(20, 0));
    QVERIFY(kept);
    QVERIFY(kept.value().beganRun);
    MeterTimeline timeline = f.history->timeline(kKey).value();
    QCOMPARE(timeline.records.size(), 100);
    // leftOut counts records, not runs; the runs concerned are named by id in runsWithoutStart.
    QCOMPARE(timeline.leftOut, full.size());
    QCOMPARE(timeline.runsWithoutStart, QList<qint64>{kept.value().runId});

    QCOMPARE(f.history->setRunStart(kept.value().runId, at(10, 0)).ok(), true);
    f.reopen();
    QVERIFY(f.history);
    const HistoryRun run = f.history->run(kept.value().runId).value();
    QCOMPARE(run.startFrom, RunStart::Person);
    QVERIFY(!run.startEstimated());
    timeline = f.history->timeline(kKey).value();
    QCOMPARE(timeline.leftOut, 0);
    QVERIFY(timeline.runsWithoutStart.isEmpty());
    QCOMPARE(timeline.records.size(), 100 + full.size());
    const TimedRecord &last = timeline.records.last();
    QCOMPARE(last.runId, kept.value().runId);
    // The clock time of a record is the start of its run plus the record's own time in seconds.
    QCOMPARE(last.time(), at(10, 0).addSecs(full.last().time()));
    QVERIFY(identical({last.record}, {full.last()}));
}

// A mark is the record time up to which a run was sent to one server, that time included.
// unsentRecords() returns what lies past it.
void TestHistoryRuns::marksNeverGoBack() {
    Fixture f;
    QVERIFY(f.history);
    const EnergyRecords log = chargingLog(300);
    const auto kept = f.keep(log.first(200), at(9, 0));
    QVERIFY(kept);
    const qint64 runId = kept.value().runId;
    // No mark is an empty optional, not 0: a mark of 0 would say that the record at time 0 had
    // been sent.
    QCOMPARE(f.history->sentUntil(runId, kServer).value(), std::optional<std::int64_t>());
    QVERIFY(identical(f.history->unsentRecords(runId, kServer).value(), log.first(200)));

    QVERIFY(f.history->markSentUntil(runId, kServer, 120));
    QVERIFY(f.history->markSentUntil(runId, kServer, 50)); // a late answer of an earlier batch
    // The mark of 50 came after that of 120 and reports success, but the higher one stands. Going
    // back would send records 51 to 120 a second time.
    QCOMPARE(f.history->sentUntil(runId, kServer).value(), std::optional<std::int64_t>(120));
    QCOMPARE(f.history->sentUntil(runId, QStringLiteral("another server")).value(), std::optional<std::int64_t>());

    // The meter logged on: what is unsent is past the mark, each once.
    QVERIFY(f.keep(log, at(9, 10)));
    f.reopen();
    QVERIFY(f.history);
    QCOMPARE(f.history->sentUntil(runId, kServer).value(), std::optional<std::int64_t>(120));
    // The log has one record per second from 0, so index and time agree: 0 to 120 are sent and
    // mid(121) leaves the 179 records from 121 to 299.
    QVERIFY(identical(f.history->unsentRecords(runId, kServer).value(), log.mid(121)));

    // A whole download sent the old way marks its run too.
    QVERIFY(f.history->markSent(kept.value().id, QStringLiteral("another server"), at(9, 20)));
    // The mark follows the download that was sent, not the run: that download holds 200 records
    // and ends at 199, though the run by now reaches 299.
    QCOMPARE(f.history->sentUntil(runId, QStringLiteral("another server")).value(),
             std::optional<std::int64_t>(199));

    QVERIFY(f.history->markSentUntil(runId, kServer, 299));
    QVERIFY(f.history->unsentRecords(runId, kServer).value().isEmpty());

    using Kind = HistoryError::Kind;
    // The history holds a single run, so this id belongs to none. Each call must refuse it with an
    // error and not with an empty answer.
    const qint64 none = runId + 100;
    QCOMPARE(f.history->markSentUntil(none, kServer, 1).error().kind, Kind::NoSuchRun);
    QCOMPARE(f.history->sentUntil(none, kServer).error().kind, Kind::NoSuchRun);
    QCOMPARE(f.history->unsentRecords(none, kServer).error().kind, Kind::NoSuchRun);
    QCOMPARE(f.history->setRunStart(none, at(1, 0)).error().kind, Kind::NoSuchRun);
    QCOMPARE(f.history->run(none).error().kind, Kind::NoSuchRun);
    // recordErase() takes the id of a download, not of a run, so its error is NotFound where the
    // others give NoSuchRun.
    QCOMPARE(f.history->recordErase(none, at(1, 0), 0).error().kind, Kind::NotFound);
    QVERIFY(describe(f.history->run(none).error()).startsWith(QStringLiteral("no such run in the history")));
}

void TestHistoryRuns::timelineJoinsRunsWithEveryRecordOnce() {
    Fixture f;
    QVERIFY(f.history);
    // Run 1 started at our erase at 8:00, read twice (the reads overlap);
    // erased again after the second; run 2 started at 10:00.
    const EnergyRecords one = chargingLog(200, 0, 2);
    // Two seconds apart like the first log, but with other values. It ends at 178 s, so run 2
    // covers 10:00:00 to 10:02:58.
    const EnergyRecords two = chargingLog(90, 0, 2, 9.0);
    // The first read holds 120 of the 200 records and carries the erase at 8:00, which becomes the
    // start of the run. The second read passes no erase and brings the other 80.
    const auto a = f.keep(one.first(120), at(8, 5), at(8, 0));
    const auto b = f.keep(one, at(8, 7));
    QVERIFY(a && b);
    QVERIFY(f.history->recordErase(b.value().id, at(10, 0), 1));
    const auto c = f.keep(two, at(10, 4), at(10, 0));
    QVERIFY(c);
    QVERIFY(c.value().beganRun);
    QCOMPARE(b.value().runId, a.value().runId);

    const MeterTimeline timeline = f.history->timeline(kKey).value();
    QCOMPARE(timeline.leftOut, 0);
    QCOMPARE(timeline.records.size(), one.size() + two.size());
    // Pairs of run and record time. The time alone would not do, since both runs count from 0.
    std::set<std::pair<qint64, std::int64_t>> seen;
    for (qsizetype i = 0; i < timeline.records.size(); ++i) {
        const TimedRecord &r = timeline.records[i];
        QVERIFY2(seen.emplace(r.runId, r.record.time()).second, "a record twice");
        // Strictly later, not just no earlier: two records at one clock time would fail as well.
        if (i > 0)
            QVERIFY(r.epochMs > timeline.records[i - 1].epochMs);
    }
    QCOMPARE(timeline.records.first().time(), at(8, 0));
    // Record 200 of run 1 has time 199 * 2 = 398 s, which is 8:06:38. The next entry on the
    // timeline is already run 2.
    QCOMPARE(timeline.records[one.size() - 1].time(), at(8, 0).addSecs(398));
    QCOMPARE(timeline.records[one.size()].time(), at(10, 0)); // the gap
    QCOMPARE(timeline.records[one.size()].runId, c.value().runId);
    QCOMPARE(f.history->entry(b.value().id).value().eraseAfter, std::optional<DownloadErase>({at(10, 0), 1}));

    // Bounds on clock time, both kept: the last minute of run 1 and the first
    // of run 2.
    const MeterTimeline window = f.history->timeline(kKey, at(8, 5, 39), at(10, 1)).value();
    // Run 1 gives the even times from 340 to 398, which are 30 records; the lower bound of 339 s
    // falls between two. Run 2 gives 0 to 60, which are 31, with the one exactly on the upper
    // bound included.
    QCOMPARE(window.records.size(), 30 + 31);
    QCOMPARE(window.records.first().time(), at(8, 5, 40));
    QCOMPARE(window.records.last().time(), at(10, 1));
    // An unknown key gives an empty timeline, not an error, unlike an unknown run or download id.
    QVERIFY(f.history->timeline(QStringLiteral("a meter never seen")).value().records.isEmpty());
}

// A history of the third schema, made with its own statements: every
// download stays, each is placed in a run oldest first (the meter told apart
// by its serial, else its path), and what was sent is marked.
void TestHistoryRuns::schema3GainsRuns() {
    // No Fixture here: its constructor opens a history at once, and this test has to write the old
    // tables into the file before DownloadHistory first sees it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v3.sqlite"));
    const EnergyRecords log = chargingLog(200);
    const EnergyRecords erased = chargingLog(50, 0, 1, 9.0);
    const EnergyRecords other = chargingLog(70, 0, 2);
    // Packs the records and writes them as an SQL blob literal, x'...' in hex, so that the bytes
    // can stand inside the statement text.
    const auto blob = [](const EnergyRecords &records) { return "x'" + RecordPack::pack(records).toHex() + "'"; };
    // Ids out of time order: the runs follow the times.
    const QByteArray sql =
        "CREATE TABLE downloads (id INTEGER PRIMARY KEY, time TEXT NOT NULL, product TEXT NOT NULL,"
        " serial TEXT NOT NULL, path TEXT NOT NULL, interval_s INTEGER NOT NULL,"
        " record_count INTEGER NOT NULL, first_time INTEGER NOT NULL, last_time INTEGER NOT NULL,"
        " records BLOB NOT NULL);"
        "CREATE INDEX downloads_by_time ON downloads(time);"
        "ALTER TABLE downloads ADD COLUMN name TEXT NOT NULL DEFAULT '';"
        "ALTER TABLE downloads ADD COLUMN start_time TEXT;"
        "CREATE TABLE sent (download_id INTEGER NOT NULL REFERENCES downloads(id) ON DELETE CASCADE,"
        " server TEXT NOT NULL, time TEXT NOT NULL, PRIMARY KEY (download_id, server));"
        "INSERT INTO downloads (id, time, product, serial, path, interval_s, record_count, first_time, last_time,"
        " records, name) VALUES"
        " (1, '2026-03-01T09:10:00+01:00', 'M', 'S1', '/dev/hidraw1', 1, 200, 0, 199, " +
        blob(log) + ", 'second'), (2, '2026-03-01T09:00:00+01:00', 'M', 'S1', '/dev/hidraw1', 1, 120, 0, 119, " +
        blob(log.first(120)) + ", ''), (3, '2026-03-01T09:20:00+01:00', 'M', 'S1', '/dev/hidraw2', 1, 50, 0, 49, " +
        blob(erased) + ", ''), (4, '2026-03-01T09:05:00+01:00', 'M', '', '/dev/hidraw7', 2, 70, 0, 138, " +
        blob(other) + ", '');"
        "UPDATE downloads SET start_time = '2026-03-01T07:00:00+01:00' WHERE id = 4;"
        "INSERT INTO sent VALUES (1, 'srv', '2026-03-01T09:11:00+01:00'), (2, 'srv', '2026-03-01T09:01:00+01:00');"
        "PRAGMA user_version = 3;";
    QVERIFY(runSql(path, sql.constData()));
    // Opening the file is what brings it up to the current schema. The calls below read the
    // result.
    auto opened = DownloadHistory::open(path);
    QVERIFY2(opened, qPrintable(opened ? QString() : describe(opened.error())));
    DownloadHistory &history = *opened.value();
    QCOMPARE(userVersion(path), DownloadHistory::kSchemaVersion);

    QCOMPARE(history.list().value().size(), 4);
    QVERIFY(identical(history.records(1).value(), log));
    QVERIFY(identical(history.records(2).value(), log.first(120)));
    QVERIFY(identical(history.records(3).value(), erased));
    QVERIFY(identical(history.records(4).value(), other));
    QCOMPARE(history.entry(1).value().name, QStringLiteral("second"));

    const QList<HistoryRun> runs = history.runs(QStringLiteral("S1")).value();
    QCOMPARE(runs.size(), 2);
    // Download 2 is the older one, at 9:00 against 9:10, and began the run, yet the list reads 1,
    // 2.
    QCOMPARE(runs[0].downloadIds, (QList<qint64>{1, 2}));
    QCOMPARE(runs[1].downloadIds, QList<qint64>{3});
    QCOMPARE(runs[0].startFrom, RunStart::Estimated);
    // Estimated from download 2, the oldest: 9:00:00 less its last record time of 119 s is
    // 8:58:01. Placing download 1 first would give 9:10:00 less 199 s, which is 9:06:41.
    QCOMPARE(runs[0].start->toMSecsSinceEpoch(),
             QDateTime::fromString(QStringLiteral("2026-03-01T09:00:00+01:00"), Qt::ISODate)
                 .addSecs(-119)
                 .toMSecsSinceEpoch());
    QCOMPARE(runs[0].lastTime, std::optional<std::int64_t>(199));
    // Counted in order of time: download 2 brings 120 records, download 1 adds 200 - 120 = 80, and
    // download 3 begins a run with its 50.
    QCOMPARE(history.entry(2).value().newRecords, 120);
    QCOMPARE(history.entry(1).value().newRecords, 80);
    QCOMPARE(history.entry(3).value().newRecords, 50);
    // Download 3 was read at another path but has the same serial, so it belongs to the same
    // meter. The path counts as the key just where the serial is empty, as for download 4.
    QCOMPARE(history.entry(1).value().meterKey, QStringLiteral("S1"));
    // Both downloads of the run were sent to this server, one up to 199 and one up to 119; the
    // further one gives the mark. Download 3 was not sent, so its run has none.
    QCOMPARE(history.sentUntil(runs[0].id, QStringLiteral("srv")).value(), std::optional<std::int64_t>(199));
    QCOMPARE(history.sentUntil(runs[1].id, QStringLiteral("srv")).value(), std::optional<std::int64_t>());

    const QList<HistoryRun> pathOnly = history.runs(QStringLiteral("/dev/hidraw7")).value();
    QCOMPARE(pathOnly.size(), 1);
    QCOMPARE(pathOnly[0].downloadIds, QList<qint64>{4});
    // A start_time in the old table is taken over as a start given by a person. The first record
    // has time 0, so the timeline begins exactly there.
    QCOMPARE(pathOnly[0].startFrom, RunStart::Person);
    QCOMPARE(history.timeline(QStringLiteral("/dev/hidraw7")).value().records.first().time(),
             QDateTime::fromString(QStringLiteral("2026-03-01T07:00:00+01:00"), Qt::ISODate));

    // The next download of the first meter continues its last run.
    const auto next = history.add(kMeter, SamplingInterval::Seconds1, at(9, 0),
                                  erased + chargingLog(10, 50, 1, 9.0), KeepOptions{QStringLiteral("S1"), at(9, 0), std::nullopt, std::nullopt});
    QVERIFY(next);
    // The meter passed is kMeter, but the key in KeepOptions is S1, and the key decides which runs
    // are looked at.
    QCOMPARE(next.value().runId, runs[1].id);
    QCOMPARE(next.value().newRecords, 10);
}

void TestHistoryRuns::aLockedHistoryChangesNothing_data() {
    QTest::addColumn<QString>("change");
    // Each text is both the name of the row and the value the test compares, so a new change needs
    // an entry here and a branch in the test.
    for (const char *change : {"keep a download", "keep after our erase", "record an erase", "set a run's start",
                               "mark a run sent", "mark a download sent"})
        QTest::newRow(change) << QString::fromLatin1(change);
}

void TestHistoryRuns::aLockedHistoryChangesNothing() {
    QFETCH(QString, change);
    Fixture f;
    QVERIFY(f.history);
    const EnergyRecords log = chargingLog(300);
    const auto kept = f.keep(log.first(100), at(9, 0));
    QVERIFY(kept);
    QVERIFY(f.history->markSentUntil(kept.value().runId, kServer, 40));
    // Taken before the lock, to be compared with what the file holds after the failed change.
    const QList<HistoryRun> runsBefore = f.history->runs(kKey).value();
    const HistoryEntry entryBefore = f.history->entry(kept.value().id).value();

    auto waiting = DownloadHistory::open(f.path, 200);
    // This second handle is opened before the lock is taken, so an error further down comes from
    // the change itself and not from opening the file.
    QVERIFY(waiting);
    DownloadHistory &history = *waiting.value();
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(f.path).constData(), &db), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first write. Until
    // the rollback no other connection can write to the file.
    QCOMPARE(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::optional<HistoryError> error;
    // A generic lambda because the calls return results with different value types. It keeps the
    // error, if there is one, for the checks after the lock is released.
    const auto failed = [&error](const auto &result) {
        if (!result)
            error = result.error();
    };
    const qint64 runId = kept.value().runId;
    if (change == QLatin1String("keep a download"))
        failed(history.add(kMeter, SamplingInterval::Seconds1, at(9, 5), log, KeepOptions{kKey, at(9, 5), std::nullopt, std::nullopt}));
    else if (change == QLatin1String("keep after our erase"))
        failed(history.add(kMeter, SamplingInterval::Seconds1, at(9, 5), log.first(10),
                           KeepOptions{kKey, at(9, 5), at(9, 4), std::nullopt}));
    else if (change == QLatin1String("record an erase"))
        failed(history.recordErase(kept.value().id, at(9, 4), 0));
    else if (change == QLatin1String("set a run's start"))
        failed(history.setRunStart(runId, at(6, 0)));
    else if (change == QLatin1String("mark a run sent"))
        failed(history.markSentUntil(runId, kServer, 99));
    else if (change == QLatin1String("mark a download sent"))
        failed(history.markSent(kept.value().id, QStringLiteral("another server"), at(9, 6)));
    // Releases the lock before anything is checked, so a failed check can't leave the file locked.
    // The transaction wrote nothing, so whatever differs afterwards was left by the change under
    // test.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    // Also fails for a row whose text matches no branch above, since no error is then recorded.
    QVERIFY2(error, "the failure was reported as success");
    QVERIFY2(error->kind == HistoryError::Kind::Locked, qPrintable(describe(*error)));
    f.reopen();
    QVERIFY(f.history);
    // For the two rows that keep a download, this and the size of the list show that neither a run
    // nor a download was left half written.
    QCOMPARE(f.history->runs(kKey).value(), runsBefore);
    QCOMPARE(f.history->list().value().size(), 1);
    const HistoryEntry entryAfter = f.history->entry(kept.value().id).value();
    QCOMPARE(entryAfter.eraseAfter, entryBefore.eraseAfter);
    QCOMPARE(entryAfter.sentTo, entryBefore.sentTo);
    // The mark set before the lock is still 40: the refused 99 did not get through, and the old
    // mark was not lost.
    QCOMPARE(f.history->sentUntil(runId, kServer).value(), std::optional<std::int64_t>(40));
    QCOMPARE(f.history->sentUntil(runId, QStringLiteral("another server")).value(), std::optional<std::int64_t>());
    // Once the lock is gone, the same change goes through: the next download
    // continues the run.
    const auto next = f.keep(log, at(9, 10));
    QVERIFY(next);
    // The run held 100 of the 300 records. A count other than 200 would mean that the failed
    // attempt had left records behind or lost some.
    QCOMPARE(next.value().newRecords, 200);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestHistoryRuns)
#include "test_history_runs.moc"

// SPDX-License-Identifier: MIT
// joulix-cli collect and timeline end to end, on a bench of simulated meters
// in their live mode: their state in a file every process shares (so a
// collector killed half-way leaves its meters as they were), their logs
// growing on a clock this test steps. After every fault the meter's timeline
// holds each record once, at one-second steps with no hole, and nothing that
// was not kept was erased.
#include "core/wall_clock.h"
#include "history/download_history.h"
#include "support/influx_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <csignal>
#include <sys/resource.h>

namespace {
constexpr qint64 kStartMs = 1'800'000'000'000; // the bench's clock when a case begins

// The simulated meters' control functions, from the library the collector loads.
struct SimControl {
    int (*useLive)(const char *) = nullptr;
    int (*plug)(const char *) = nullptr;
    int (*unplug)(const char *) = nullptr;
    int (*liveRecords)(const char *) = nullptr;
    long long (*logStartMs)(const char *) = nullptr;

    bool load() {
        static QLibrary library(qEnvironmentVariable("JOULIX_HIDAPI_LIBRARY"));
        if (!library.load())
            return false;
        useLive = reinterpret_cast<int (*)(const char *)>(library.resolve("joulix_sim_live_use"));
        plug = reinterpret_cast<int (*)(const char *)>(library.resolve("joulix_sim_plug"));
        unplug = reinterpret_cast<int (*)(const char *)>(library.resolve("joulix_sim_unplug"));
        liveRecords = reinterpret_cast<int (*)(const char *)>(library.resolve("joulix_sim_live_records"));
        logStartMs = reinterpret_cast<long long (*)(const char *)>(library.resolve("joulix_sim_live_log_start_ms"));
        return useLive && plug && unplug && liveRecords && logStartMs;
    }
};

const char *pathOf(int meter) {
    static const char *paths[] = {"/dev/hidraw-sim0", "/dev/hidraw-sim0-1", "/dev/hidraw-sim0-2", "/dev/hidraw-sim0-3"};
    return paths[meter];
}

struct Finished {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// One bench: its meters, clock, history and locks in a folder of its own.
class Bench {
public:
    // `meters` meters with serial numbers HO-0001…, each holding `records`
    // records at 1 s when the bench begins.
    bool begin(SimControl &sim, int meters, int records) {
        if (!_dir.isValid())
            return false;
        _clockMs = kStartMs;
        WallClock::writeClockFile(clockFile(), _clockMs);
        qputenv("JOULIX_CLOCK_FILE", clockFile().toUtf8());
        qputenv("JOULIX_SIM_METERS", QByteArray::number(meters));
        qputenv("JOULIX_SIM_RECORDS", QByteArray::number(records));
        qputenv("JOULIX_SIM_SERIALS", "HO-0001,HO-0002,HO-0003,HO-0004");
        return sim.useLive(_dir.filePath("meters").toUtf8().constData()) == meters;
    }

    QString clockFile() const { return _dir.filePath("clock"); }
    QString historyFile() const { return _dir.filePath("history.sqlite"); }
    qint64 clockMs() const { return _clockMs; }

    void step(int seconds) {
        _clockMs += qint64(seconds) * 1000;
        QVERIFY(WallClock::writeClockFile(clockFile(), _clockMs));
    }

    QProcessEnvironment environment(const QStringList &extra = {}) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("JOULIX_SIM_LIVE", _dir.filePath("meters"));
        env.insert("JOULIX_CLOCK_FILE", clockFile());
        env.insert("JOULIX_HISTORY_PATH", historyFile());
        env.insert("JOULIX_LOCK_DIR", _dir.filePath("locks"));
        env.insert("TZ", "UTC");
        for (const QString &pair : extra)
            env.insert(pair.section('=', 0, 0), pair.section('=', 1));
        return env;
    }

    // Starts joulix-cli; the caller waits for it.
    std::unique_ptr<QProcess> start(const QStringList &arguments, const QStringList &extraEnv = {},
                                    std::function<void()> childSetup = {}) const {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment(extraEnv));
        if (childSetup)
            process->setChildProcessModifier(childSetup);
        process->start(qEnvironmentVariable("JOULIX_CLI"), arguments);
        return process;
    }

    Finished run(const QStringList &arguments, const QStringList &extraEnv = {},
                 std::function<void()> childSetup = {}) const {
        const std::unique_ptr<QProcess> process = start(arguments, extraEnv, std::move(childSetup));
        Finished done;
        if (!process->waitForFinished(60000)) {
            process->kill();
            process->waitForFinished();
        }
        done.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
        done.out = process->readAllStandardOutput();
        done.err = process->readAllStandardError();
        return done;
    }

private:
    QTemporaryDir _dir;
    qint64 _clockMs = kStartMs;
};

// The events of a run with --json, in order.
QList<QJsonObject> eventsOf(const QByteArray &jsonLines) {
    QList<QJsonObject> events;
    for (const QByteArray &line : jsonLines.split('\n'))
        if (!line.trimmed().isEmpty())
            events << QJsonDocument::fromJson(line).object();
    return events;
}

QList<QJsonObject> eventsNamed(const QList<QJsonObject> &events, const QString &name, const QString &meter = {}) {
    QList<QJsonObject> found;
    for (const QJsonObject &e : events)
        if (e["event"].toString() == name && (meter.isEmpty() || e["meter"].toString() == meter))
            found << e;
    return found;
}

// The records the "sent" events say reached the server.
qint64 recordsSent(const QList<QJsonObject> &events) {
    qint64 sent = 0;
    for (const QJsonObject &e : eventsNamed(events, "sent"))
        sent += e["records"].toInteger();
    return sent;
}

// Reads lines of a running collector's standard output until `predicate`
// holds for one of its events (or the time is up).
bool waitForEvent(QProcess &process, QList<QJsonObject> &seen, const std::function<bool(const QJsonObject &)> &predicate,
                  int limitMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        process.waitForReadyRead(100);
        while (process.canReadLine()) {
            const QJsonObject event = QJsonDocument::fromJson(process.readLine()).object();
            seen << event;
            if (predicate(event))
                return true;
        }
        if (process.state() == QProcess::NotRunning && !process.canReadLine())
            return false;
    }
    return false;
}

// Checks that `key`'s timeline is every second from `firstMs` to `lastMs`,
// each once.
void verifyWholeTimeline(const QString &historyFile, const QString &key, qint64 firstMs, qint64 lastMs) {
    auto history = DownloadHistory::open(historyFile);
    QVERIFY(history);
    const HistoryResult<MeterTimeline> timeline = history.value()->timeline(key);
    QVERIFY(timeline);
    const QList<TimedRecord> &records = timeline.value().records;
    QCOMPARE(timeline.value().leftOut, 0);
    QVERIFY(!records.isEmpty());
    QCOMPARE(records.first().epochMs, firstMs);
    QCOMPARE(records.last().epochMs, lastMs);
    for (qsizetype i = 1; i < records.size(); ++i)
        QVERIFY2(records[i].epochMs - records[i - 1].epochMs == 1000,
                 qPrintable(QStringLiteral("%1: records %2 and %3 are %4 ms apart")
                                .arg(key)
                                .arg(i - 1)
                                .arg(i)
                                .arg(records[i].epochMs - records[i - 1].epochMs)));
    QCOMPARE(records.size(), (lastMs - firstMs) / 1000 + 1);
}

// The points the server holds of the measurement, every meter together.
qint64 pointsHeld(InfluxServer &server, const QString &database) {
    qint64 total = 0;
    for (const QJsonArray &row : server.rows("SELECT count(voltage) FROM joulix GROUP BY meter", database))
        total += row[1].toInteger();
    return total;
}

// What the server was sent, doubles included: its own count of points
// written since it started (-1 when it does not say).
qint64 pointsReceived(InfluxServer &server) {
    const InfluxServer::Answer stats = server.query("SHOW STATS FOR 'write'");
    const QJsonArray series = QJsonDocument::fromJson(stats.body)["results"][0]["series"].toArray();
    if (series.isEmpty())
        return -1;
    const QJsonArray columns = series[0]["columns"].toArray();
    const QJsonArray values = series[0]["values"][0].toArray();
    for (qsizetype i = 0; i < columns.size(); ++i)
        if (columns[i].toString() == "pointReq")
            return values[i].toInteger();
    return -1;
}

// Another program in the middle of a write to the history, for as long as
// it lives.
struct HistoryLock {
    sqlite3 *db = nullptr;
    explicit HistoryLock(const QString &path) {
        sqlite3_open(path.toUtf8().constData(), &db);
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
    ~HistoryLock() {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
};
} // namespace

class TestCollect : public QObject {
    Q_OBJECT
    SimControl _sim;

private slots:
    void initTestCase() {
        QVERIFY2(_sim.load(), "the simulated meter's live mode (JOULIX_HIDAPI_LIBRARY)");
        QVERIFY(!qEnvironmentVariable("JOULIX_CLI").isEmpty());
    }

    // Three turns of two meters, erased at two of them: each meter's runs
    // join into one timeline at one-second steps, with every record once.
    void turnsJoinIntoOneTimeline() {
        Bench bench;
        QVERIFY(bench.begin(_sim, 2, 100));
        const qint64 t0 = bench.clockMs();
        Finished first = bench.run({"collect", "--once", "--erase", "--json"});
        QCOMPARE(first.exitCode, 0);
        QList<QJsonObject> events = eventsOf(first.out);
        QCOMPARE(eventsNamed(events, "kept").size(), 2);
        QCOMPARE(eventsNamed(events, "erased").size(), 2);
        QCOMPARE(eventsNamed(events, "downloaded", "HO-0001").first()["records"].toInt(), 100);
        QCOMPARE(eventsNamed(events, "erased", "HO-0002").first()["gap"].toInt(), 0);
        QCOMPARE(_sim.liveRecords(pathOf(0)), 0);
        // The erase is a note on the timeline, where the record after the
        // download's last would be.
        const qint64 erasedDownload = eventsNamed(events, "erased", "HO-0001").first()["download"].toInteger();
        Finished notes = bench.run({"notes", QString::number(erasedDownload), "--json"});
        QCOMPARE(notes.exitCode, 0);
        const QJsonArray erasedNotes = QJsonDocument::fromJson(notes.out).array();
        QCOMPARE(erasedNotes.size(), 1);
        QCOMPARE(erasedNotes[0]["text"].toString(),
                 QStringLiteral("erased: gap %1 records").arg(eventsNamed(events, "erased", "HO-0001").first()["gap"].toInt()));
        QCOMPARE(erasedNotes[0]["at_s"].toInteger(), 101);

        bench.step(600);
        QCOMPARE(bench.run({"collect", "--once", "--erase"}).exitCode, 0);
        bench.step(300);
        Finished keepOnly = bench.run({"collect", "--once", "--json"});
        QCOMPARE(keepOnly.exitCode, 0);
        QCOMPARE(eventsNamed(eventsOf(keepOnly.out), "erased").size(), 0);
        bench.step(200);
        Finished continued = bench.run({"collect", "--once", "--erase", "--json"});
        QCOMPARE(continued.exitCode, 0);
        const QJsonObject downloaded = eventsNamed(eventsOf(continued.out), "downloaded", "HO-0001").first();
        QCOMPARE(downloaded["records"].toInt(), 500);
        QCOMPARE(downloaded["new"].toInt(), 200);

        // The first run's start is estimated (t0 less its 100 s); the later
        // ones start at their erases.
        for (const QString key : {"HO-0001", "HO-0002"})
            verifyWholeTimeline(bench.historyFile(), key, t0 - 99'000, t0 + 1'100'000);

        // The timeline as a file: one line per record, clock time first.
        const QString csv = QDir::temp().filePath("joulix-timeline-%1.csv").arg(QCoreApplication::applicationPid());
        Finished written = bench.run({"timeline", "-s", "HO-0002", "-t", "power,energy", "-o", csv});
        QCOMPARE(written.exitCode, 0);
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        file.close();
        QCOMPARE(lines.first(), QByteArray("Time,Power (W),Energy (J)"));
        QCOMPARE(lines.size(), 1 + 1200 + 1); // header, records, the last line's end
        QVERIFY2(lines[1].startsWith(QDateTime::fromMSecsSinceEpoch(t0 - 99'000, Qt::UTC)
                                         .toString(Qt::ISODate)
                                         .toLatin1()),
                 lines[1].constData());
        // And stats reads it back.
        Finished stats = bench.run({"stats", csv, "--json"});
        QFile::remove(csv);
        QCOMPARE(stats.exitCode, 0);
        const QJsonObject power = QJsonDocument::fromJson(stats.out)["columns"][0].toObject();
        QCOMPARE(power["records"].toInt(), 1200);
    }

    // A collector that keeps running: a meter plugged in later is collected
    // at once, a turn comes every --every of the clock, and SIGTERM ends it
    // with status 0.
    void aRunningCollectorFollowsPlugsAndTheClock() {
        Bench bench;
        QVERIFY(bench.begin(_sim, 2, 50));
        QCOMPARE(_sim.unplug(pathOf(1)), 0);
        const qint64 t0 = bench.clockMs();
        const std::unique_ptr<QProcess> collector = bench.start({"collect", "--every", "10m", "--erase", "--json"});
        QList<QJsonObject> seen;
        const auto keptOf = [](const QString &meter) {
            return [meter](const QJsonObject &e) { return e["event"] == "erased" && e["meter"] == meter; };
        };
        QVERIFY(waitForEvent(*collector, seen, keptOf("HO-0001")));
        bench.step(30);
        QCOMPARE(_sim.plug(pathOf(1)), 0);
        QVERIFY2(waitForEvent(*collector, seen, keptOf("HO-0002")), "a meter plugged in is collected at once");
        bench.step(600);
        QVERIFY(waitForEvent(*collector, seen, [](const QJsonObject &e) {
            return e["event"] == "downloaded" && e["meter"] == "HO-0001" && e["records"].toInt() == 630;
        }));
        QVERIFY(waitForEvent(*collector, seen, keptOf("HO-0001")));
        ::kill(pid_t(collector->processId()), SIGTERM);
        QVERIFY(collector->waitForFinished(20000));
        QCOMPARE(collector->exitStatus(), QProcess::NormalExit);
        QCOMPARE(collector->exitCode(), 0);
        verifyWholeTimeline(bench.historyFile(), "HO-0001", t0 - 49'000, t0 + 630'000);
        verifyWholeTimeline(bench.historyFile(), "HO-0002", t0 - 49'000, t0 + 630'000);
    }

    // Faults that end a collector half-way: afterwards one more collection
    // finds every record, once, and nothing was erased before it was kept.
    void aFaultLosesNothing_data() {
        QTest::addColumn<QStringList>("faultEnv");
        QTest::addColumn<QString>("killAfter"); // an event to SIGKILL the collector at; "": let it end
        QTest::addColumn<int>("faultExit");
        QTest::newRow("unplugged during the download") << QStringList{"JOULIX_SIM_UNPLUG_AFTER=5"} << "" << 4;
        QTest::newRow("killed during the download")
            << QStringList{"JOULIX_SIM_ANSWER_DELAY_US=20000"} << "found" << -1;
        QTest::newRow("killed between keeping and erasing")
            << QStringList{"JOULIX_SIM_HOLD_ERASE_MS=1500"} << "kept" << -1;
    }
    void aFaultLosesNothing() {
        QFETCH(QStringList, faultEnv);
        QFETCH(QString, killAfter);
        QFETCH(int, faultExit);
        Bench bench;
        QVERIFY(bench.begin(_sim, 1, 600));
        const qint64 t0 = bench.clockMs();
        const long long logStart = _sim.logStartMs(pathOf(0));
        const std::unique_ptr<QProcess> faulty = bench.start({"collect", "--once", "--erase", "--json"}, faultEnv);
        if (!killAfter.isEmpty()) {
            QList<QJsonObject> seen;
            QVERIFY(waitForEvent(*faulty, seen, [&](const QJsonObject &e) { return e["event"] == killAfter; }));
            if (killAfter == "found")
                QTest::qWait(300); // in the middle of the download
            faulty->kill();
        }
        QVERIFY(faulty->waitForFinished(30000));
        if (killAfter.isEmpty())
            QCOMPARE(faulty->exitCode(), faultExit);
        // The meter was not erased: its log began where it did.
        QCOMPARE(_sim.logStartMs(pathOf(0)), logStart);

        bench.step(60);
        Finished again = bench.run({"collect", "--once", "--erase", "--json"});
        QVERIFY2(again.exitCode == 0, (again.out + again.err).constData());
        QCOMPARE(eventsNamed(eventsOf(again.out), "erased").size(), 1);
        verifyWholeTimeline(bench.historyFile(), "HO-0001", t0 - 599'000, t0 + 60'000);
    }

    // The history cannot take a download (another program holds it, the
    // disk fills up half-way through four meters): a meter whose download
    // was not kept is not erased, and the collector says so.
    void aHistoryThatCannotKeepErasesNothing_data() {
        QTest::addColumn<bool>("fullDisk");
        QTest::addColumn<int>("meters");
        QTest::newRow("locked by another program") << false << 1;
        QTest::newRow("the disk fills up") << true << 4;
    }
    void aHistoryThatCannotKeepErasesNothing() {
        QFETCH(bool, fullDisk);
        QFETCH(int, meters);
        Bench bench;
        QVERIFY(bench.begin(_sim, meters, 2500));
        QCOMPARE(bench.run({"history"}).exitCode, 0); // the database exists
        Finished refused;
        if (fullDisk) {
            // Room for the history's shared-memory file (32 KiB) and a few
            // pages of its log, not for four full meters.
            refused = bench.run({"collect", "--once", "--erase", "--json"}, {}, [] {
                const rlimit limit{32768, 32768};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        } else {
            HistoryLock lock(bench.historyFile());
            refused = bench.run({"collect", "--once", "--erase", "--json"});
        }
        const QList<QJsonObject> events = eventsOf(refused.out);
        QVERIFY2(!eventsNamed(events, "not_kept").isEmpty(), refused.out + refused.err);
        QCOMPARE(refused.exitCode, 8);
        for (int meter = 0; meter < meters; ++meter) {
            const QString key = QStringLiteral("HO-000%1").arg(meter + 1);
            const bool kept = !eventsNamed(events, "kept", key).isEmpty();
            QCOMPARE(kept, eventsNamed(events, "not_kept", key).isEmpty());
            QCOMPARE(eventsNamed(events, "erased", key).size(), kept ? 1 : 0);
            QCOMPARE(_sim.liveRecords(pathOf(meter)), kept ? 0 : 2500);
        }
    }

    // A meter that filled before it was collected: its last record's time
    // is told where the run's start is known; a meter first read full has no
    // start, and its timeline leaves it out.
    void aFullMeterIsToldWhenItFilled() {
        Bench bench;
        QVERIFY(bench.begin(_sim, 2, 100));
        const qint64 t0 = bench.clockMs();
        // The first meter is collected once, so its start is known.
        QCOMPARE(bench.run({"collect", "--once", "-s", "HO-0001"}).exitCode, 0);
        bench.step(3000);
        Finished full = bench.run({"collect", "--once", "--json"});
        QCOMPARE(full.exitCode, 0);
        const QList<QJsonObject> events = eventsOf(full.out);
        const QList<QJsonObject> filled = eventsNamed(events, "full");
        QCOMPARE(filled.size(), 2);
        const QJsonObject known = eventsNamed(events, "full", "HO-0001").first();
        QCOMPARE(known["records"].toInt(), 2500);
        QCOMPARE(QDateTime::fromString(known["last_record"].toString(), Qt::ISODate).toMSecsSinceEpoch(),
                 t0 - 100'000 + 2'500'000);
        QVERIFY(!eventsNamed(events, "full", "HO-0002").first().contains("last_record"));
        verifyWholeTimeline(bench.historyFile(), "HO-0001", t0 - 99'000, t0 - 100'000 + 2'500'000);
        auto history = DownloadHistory::open(bench.historyFile());
        QVERIFY(history);
        const HistoryResult<MeterTimeline> unknown = history.value()->timeline("HO-0002");
        QVERIFY(unknown);
        QCOMPARE(unknown.value().leftOut, 2500);
        QVERIFY(unknown.value().records.isEmpty());
    }

    // Four meters side by side, one lost: the other three are kept and
    // erased, the lost one is neither, and --once says a meter was lost.
    void fourMetersOneLost() {
        Bench bench;
        QVERIFY(bench.begin(_sim, 4, 200));
        Finished done = bench.run({"collect", "--once", "--erase", "--json"}, {"JOULIX_SIM_UNPLUG_AFTER=3"});
        QCOMPARE(done.exitCode, 4);
        const QList<QJsonObject> events = eventsOf(done.out);
        QCOMPARE(eventsNamed(events, "lost").size(), 1);
        QCOMPARE(eventsNamed(events, "lost").first()["meter"].toString(), QString("HO-0001"));
        QCOMPARE(eventsNamed(events, "erased").size(), 3);
        QCOMPARE(_sim.liveRecords(pathOf(0)), 200);
        for (int meter = 1; meter < 4; ++meter)
            QCOMPARE(_sim.liveRecords(pathOf(meter)), 0);
    }

    // A meter held by another process is skipped (in_use) and left alone.
    void aMeterInUseIsSkipped() {
        Bench bench;
        QVERIFY(bench.begin(_sim, 1, 600));
        const std::unique_ptr<QProcess> holder =
            bench.start({"collect", "--once", "--json"}, {"JOULIX_SIM_ANSWER_DELAY_US=50000"});
        QList<QJsonObject> seen;
        QVERIFY(waitForEvent(*holder, seen, [](const QJsonObject &e) { return e["event"] == "found"; }));
        QTest::qWait(200);
        Finished second = bench.run({"collect", "--once", "--erase", "--json"});
        QCOMPARE(eventsNamed(eventsOf(second.out), "in_use").size(), 1);
        QCOMPARE(second.exitCode, 4);
        QVERIFY(holder->waitForFinished(30000));
        QCOMPARE(holder->exitCode(), 0);
        QCOMPARE(_sim.liveRecords(pathOf(0)), 600);
    }

    // The server is down for an hour of the bench's clock: the records wait
    // and then arrive, each exactly once, counted by what the server
    // received; a collector killed while it sends, and restarted, sends at
    // most the one batch it had not marked.
    void everyRecordReachesTheServerOnce() {
        QTemporaryDir serverFolder;
        InfluxServer server(serverFolder.path());
        if (const QString problem = server.start(false); !problem.isEmpty())
            QSKIP(qPrintable(problem));
        QVERIFY(server.createDatabase("bench"));
        server.stop();
        Bench bench;
        QVERIFY(bench.begin(_sim, 2, 600));
        const QStringList push{"--push", "--url", server.url().toString(), "--db", "bench"};
        Finished down = bench.run(QStringList{"collect", "--once", "--erase", "--json"} + push);
        QCOMPARE(down.exitCode, 0); // kept and erased: sending never holds those back
        QCOMPARE(eventsNamed(eventsOf(down.out), "server_down").size(), 1);
        QCOMPARE(eventsNamed(eventsOf(down.out), "erased").size(), 2);

        QVERIFY(server.start(false).isEmpty());
        bench.step(3600);
        Finished back = bench.run(QStringList{"collect", "--once", "--erase", "--json"} + push);
        QCOMPARE(back.exitCode, 0);
        const QList<QJsonObject> events = eventsOf(back.out);
        const qint64 sent = recordsSent(events);
        QCOMPARE(sent, 2 * (600 + 2500)); // the hour filled each meter: 2500 records after the erase

        // Nothing new: a third run sends nothing.
        Finished idle = bench.run(QStringList{"collect", "--once", "--json"} + push);
        QCOMPARE(eventsNamed(eventsOf(idle.out), "sent").size(), 0);

        QCOMPARE(pointsHeld(server, "bench"), 2 * (600 + 2500));
        // The collector's notes went too, each once: a meter's two erases and
        // its full read.
        const QList<QJsonArray> notes = server.rows("SELECT count(\"text\") FROM joulix_note", "bench");
        const qint64 notesHeld = notes.isEmpty() ? 0 : notes.first()[1].toInteger();
        QCOMPARE(notesHeld, 2 * 3);
        QCOMPARE(pointsReceived(server), 2 * (600 + 2500) + notesHeld);
    }

    // A server that refuses large requests (413) gets smaller batches, and
    // every record still arrives once.
    void batchesTooLargeForTheServerAreSplit() {
        QTemporaryDir serverFolder;
        InfluxServer server(serverFolder.path());
        if (const QString problem = server.start(false, "  max-body-size = 60000"); !problem.isEmpty())
            QSKIP(qPrintable(problem));
        QVERIFY(server.createDatabase("bench"));
        Bench bench;
        QVERIFY(bench.begin(_sim, 1, 2400)); // not full: its start is known
        // -t: only these fields go.
        Finished done = bench.run({"collect", "--once", "--json", "-t", "power,energy", "--push", "--url",
                                   server.url().toString(), "--db", "bench"});
        QCOMPARE(done.exitCode, 0);
        const QList<QJsonObject> events = eventsOf(done.out);
        QVERIFY2(eventsNamed(events, "server_down").isEmpty(), done.out);
        const qint64 sent = recordsSent(events);
        QCOMPARE(sent, 2400);
        QStringList columns;
        const QList<QJsonArray> rows = server.rows("SELECT count(*) FROM joulix", "bench", &columns);
        QVERIFY(!rows.isEmpty());
        QCOMPARE(columns, (QStringList{"time", "count_energy", "count_power"}));
        QCOMPARE(rows.first()[1].toInteger(), 2400);
        QCOMPARE(rows.first()[2].toInteger(), 2400);
    }

    // A collector killed while it sends, and started again, sends every
    // record; the server is sent at most the one batch whose mark was not
    // yet written a second time.
    void aCollectorKilledWhileSendingSendsAtMostOneBatchTwice() {
        QTemporaryDir serverFolder;
        InfluxServer server(serverFolder.path());
        // Small requests: many batches per run.
        if (const QString problem = server.start(false, "  max-body-size = 60000"); !problem.isEmpty())
            QSKIP(qPrintable(problem));
        QVERIFY(server.createDatabase("bench"));
        Bench bench;
        QVERIFY(bench.begin(_sim, 4, 2400));
        const QStringList push{"--push", "--url", server.url().toString(), "--db", "bench"};
        const std::unique_ptr<QProcess> first = bench.start(QStringList{"collect", "--once", "--json"} + push);
        QList<QJsonObject> seen;
        QVERIFY(waitForEvent(*first, seen, [](const QJsonObject &e) { return e["event"] == "sent"; }));
        first->kill();
        QVERIFY(first->waitForFinished(10000));
        Finished again = bench.run(QStringList{"collect", "--once", "--json"} + push);
        QCOMPARE(again.exitCode, 0);
        const qint64 held = pointsHeld(server, "bench");
        QCOMPARE(held, 4 * 2400);
        const qint64 received = pointsReceived(server);
        // 413s carry no points; the largest batch the server took is well
        // under 2400 lines.
        QVERIFY2(received >= held && received - held < 2400,
                 qPrintable(QStringLiteral("%1 points received for %2").arg(received).arg(held)));
    }
};

QTEST_GUILESS_MAIN(TestCollect)
#include "test_collect.moc"

// SPDX-License-Identifier: MIT
// Downloads into InfluxDB: the line protocol itself, and the sending checked
// against a real server (Debian's influxd 1.x) that the test starts, fills
// through joulix-cli and the sender, and reads back with InfluxQL.
#include "export/influx_lines.h"
#include "influx/influx_sender.h"
#include "model/csv_reader.h"
#include "model/csv_text.h"
#include "model/data_types.h"
#include "operation/logic_on_simulated_meter.h"
#include "secrets/desktop_secret_store.h"
#include "support/influx_server.h"
#include "support/secret_service.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {
EnergyRecords recordsFor(int count) {
    EnergyRecords records;
    for (int t = 1; t <= count; ++t)
        records << EnergyModel::fromDeviceData(5.0 + 0.01 * (t % 7), 0.25 + 0.001 * t, 1.5 * t, t);
    return records;
}

// Sends and waits on the event loop (waitFor needs a result it can make empty).
InfluxStatus sendAndWait(InfluxSender &sender, const QList<QByteArray> &batches) {
    // Empty until the coroutine assigns it, which spares the result type a default value.
    std::optional<InfluxStatus> outcome;
    // The lambda holds its captures by reference and lives to the end of this full expression.
    // Because waitFor blocks within it, the coroutine never outlives the lambda or the locals it
    // uses.
    QCoro::waitFor([&]() -> QCoro::Task<> { outcome = co_await sender.send(batches); }());
    // Reading the optional is valid here because waitFor returns only after the coroutine has run
    // to its end.
    return *outcome;
}

// What one run of joulix-cli left behind. The -1 stays when the program did not start or did not
// finish in time, so a comparison with an expected exit status fails then too.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
} // namespace

// Qt Test calls the private slots in the order they are declared, and a slot with a _data partner
// once for each row. One server serves the whole class, so the cases that write to it each use a
// database name of their own. The command line's history file is removed after every case and row.
class TestInflux : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void tagValues_data();
    void tagValues();
    void linesOfADownload();
    void fieldsReadBackAsTheSameNumber();
    void noteLines_data();
    void noteLines();
    void notesGoInTheBatchOfTheirRecord();
    void aPushSendsANoteOnce();
    void grafanaFindsTheNotes();

    void retryPauses_data();
    void retryPauses();
    void downloadPushEqualsTheCsv();
    void sendingFailuresAreTyped_data();
    void sendingFailuresAreTyped();
    void aServerThatIsDownLeavesDownloadsPending();
    void aServerStoppedMidwayKeepsWhatItTook();
    void awkwardNamesArriveAsThemselves_data();
    void awkwardNamesArriveAsThemselves();
    void theWindowSendsItsSeries();
    void theCommandLineTakesThePasswordTheWindowKept();

private:
    // Each entry of environment is one NAME=value string, applied on top of the inherited
    // variables.
    Run cli(const QStringList &arguments, const QStringList &environment = {});
    // The kept downloads as history --json lists them.
    QJsonArray history();
    // The password is not part of a target; it is handed over separately, so a case can pair the
    // same target with a right or a wrong one.
    InfluxTarget target(const QString &database) const;
    InfluxStatus sendLines(const InfluxTarget &to, const QList<QByteArray> &batches, const QString &password,
                           InfluxSender::Retries retries = {});
    // Points in the measurement joulix that have a power field. Notes live in another measurement
    // and do not count.
    qint64 count(const QString &database, const QString &where = {});

    // Declared before the server: members are destroyed in reverse order, so the folder that holds
    // the server's data outlasts the server object.
    std::unique_ptr<QTemporaryDir> _folder;
    std::unique_ptr<InfluxServer> _server;
    // The history database that cli() names in JOULIX_HISTORY_PATH, so the runs of one case share
    // their downloads and the user's own history is left alone.
    QString _history;
};

void TestInflux::initTestCase() {
    // The server's data in the build folder, gone with the test.
    _folder = std::make_unique<QTemporaryDir>(QDir::currentPath() + QStringLiteral("/influx-XXXXXX"));
    // A failure in this slot makes Qt Test skip the cases, so none of them meets an unset server
    // or folder.
    QVERIFY(_folder->isValid());
    _server = std::make_unique<InfluxServer>(_folder->path());
    // An empty string means the server came up; otherwise it holds the reason, which the check
    // below prints.
    const QString why = _server->start(true);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    _history = _folder->filePath(QStringLiteral("history.sqlite"));
}

void TestInflux::cleanupTestCase() {
    // The server goes here, while the folder with its data still exists.
    _server.reset();
}

// Each case starts with no kept download.
void TestInflux::cleanup() {
    // SQLite's write-ahead log and its shared-memory index belong to the database, so they go with
    // it. Starting from no file also makes the first download of a case number 1, which the cases
    // that push or annotate "1" count on. Removing a file that does not exist merely returns
    // false.
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(_history + QLatin1String(suffix));
}

Run TestInflux::cli(const QStringList &arguments, const QStringList &environment) {
    QProcess process;
    // The child starts from the caller's environment, so it still finds what it needs from the
    // session, such as the bus of a secret store.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("JOULIX_HISTORY_PATH"), _history);
    // A password or token set in the developer's shell would otherwise reach the program and
    // change the cases that expect none. The removal comes before the case's own pairs are added,
    // so a case can still set either one.
    env.remove(QStringLiteral("JOULIX_INFLUX_PASSWORD"));
    env.remove(QStringLiteral("JOULIX_INFLUX_TOKEN"));
    // Only the first equals sign divides the pair: "A=b=c" sets A to "b=c", so a value may contain
    // the sign itself.
    for (const QString &pair : environment)
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    process.setProcessEnvironment(env);
    // JOULIX_CLI holds the path of the program under test. Without it nothing starts, and the
    // caller gets the default Run with exit status -1.
    process.start(qEnvironmentVariable("JOULIX_CLI"), arguments);
    // The two minutes are a ceiling for a run that hangs; a normal run returns as soon as the
    // program ends.
    if (!process.waitForStarted() || !process.waitForFinished(120000)) {
        process.kill();
        // Waits for the killed process to be gone before the QProcess object is destroyed.
        process.waitForFinished();
        return {};
    }
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

QJsonArray TestInflux::history() {
    // Goes through the program rather than the database file, so it checks what a user would see.
    // A failed run or output that is not JSON gives an empty array, which the size checks of the
    // callers then report.
    return QJsonDocument::fromJson(cli({"history", "--json"}).out).array();
}

InfluxTarget TestInflux::target(const QString &database) const {
    InfluxTarget to;
    // Asked of the server on each call rather than kept, so the target names the address the
    // server has now.
    to.server = _server->url();
    to.database = database;
    to.user = QString::fromLatin1(InfluxServer::kAdmin);
    return to;
}

InfluxStatus TestInflux::sendLines(const InfluxTarget &to, const QList<QByteArray> &batches, const QString &password,
                                   InfluxSender::Retries retries) {
    // Drives the sender directly, without the command line or a history, so what was sent before
    // has no say in what goes now: every batch is posted.
    InfluxSender sender(to, password);
    sender.setRetries(retries);
    return sendAndWait(sender, batches);
}

qint64 TestInflux::count(const QString &database, const QString &where) {
    // The condition is appended as it stands, so it has to begin with a space.
    const auto rows = _server->rows(QStringLiteral("SELECT count(power) FROM joulix") + where, database);
    // InfluxQL returns no row at all, rather than a zero, when no point matches, hence the test
    // for empty. In a row the time comes first, so the count is at index 1.
    return rows.isEmpty() ? 0 : rows.first().at(1).toInteger();
}

// --- the line protocol ------------------------------------------------------------

void TestInflux::tagValues_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("plain") << "JX0001" << QByteArray("JX0001");
    QTest::newRow("spaces") << "Joulix Energy Meter" << QByteArray("Joulix\\ Energy\\ Meter");
    QTest::newRow("comma and equals") << "a,b=c" << QByteArray("a\\,b\\=c");
    QTest::newRow("quotes stay") << "say \"hi\"" << QByteArray("say\\ \"hi\"");
    // A raw line break would end the line and leave the rest to be read as another point, so it
    // becomes an escaped space; the tab below is treated the same way.
    QTest::newRow("line break") << "two\nlines" << QByteArray("two\\ lines");
    QTest::newRow("tab") << "a\tb" << QByteArray("a\\ b");
    QTest::newRow("backslash inside") << "C:\\meters" << QByteArray("C:\\meters");
    // A lone backslash at the end would escape the comma or space that follows the value. An
    // escaped space is put after it instead: the value's backslash, then a backslash and a space.
    QTest::newRow("backslash at the end") << "ends\\" << QByteArray("ends\\\\ ");
    QTest::newRow("unicode") << "Zähler ⚡" << QString("Zähler\\ ⚡").toUtf8();
}

void TestInflux::tagValues() {
    QFETCH(QString, value);
    QFETCH(QByteArray, written);
    QCOMPARE(InfluxLines::escapeTag(value), written);
}

void TestInflux::linesOfADownload() {
    // Arguments are voltage, current, energy and seconds; the power in the expected lines is the
    // product, 5.12 × 0.5 = 2.56 and 5.1 × 0.25 = 1.275.
    const EnergyRecords records{EnergyModel::fromDeviceData(5.12, 0.5, 12.5, 0),
                                EnergyModel::fromDeviceData(5.1, 0.25, 13.75, 4)};
    // This moment is 1797501600 seconds after the epoch, so the record at second 4 gets
    // 1797501604.
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-12-17T10:00:00Z"), Qt::ISODate);
    // The order is meter, product, series. The series is the empty one here, so no series tag may
    // appear in the lines.
    const InfluxLines::Tags tags{QStringLiteral("JX0001"), QStringLiteral("Joulix Energy Meter"), QString()};
    // An empty tag is left out; the time is the start plus the record's seconds.
    QCOMPARE(InfluxLines::lines(records, tags, start),
             QByteArray("joulix,meter=JX0001,product=Joulix\\ Energy\\ Meter voltage=5.12,current=0.5,power=2.56,"
                        "energy=12.5 1797501600\n"
                        "joulix,meter=JX0001,product=Joulix\\ Energy\\ Meter voltage=5.1,current=0.25,power=1.275,"
                        "energy=13.75 1797501604\n"));
    // Batches hold at most their number of lines, and together every line.
    const EnergyRecords many = recordsFor(12);
    const QList<QByteArray> batches = InfluxLines::batches(many, tags, start, 5);
    // Twelve records at five to a batch make batches of 5, 5 and 2 lines.
    QCOMPARE(batches.size(), 3);
    QCOMPARE(batches[0].count('\n'), 5);
    QCOMPARE(batches[2].count('\n'), 2);
    // Cutting into batches may neither drop, reorder nor alter a line: joined again they equal the
    // uncut text byte for byte.
    QCOMPARE(batches.join(), InfluxLines::lines(many, tags, start));
    // No records and no notes give no batch at all, rather than one empty batch that would be
    // posted for nothing.
    QVERIFY(InfluxLines::batches({}, tags, start, 5).isEmpty());
}

void TestInflux::fieldsReadBackAsTheSameNumber() {
    // The values cover a sum with no short decimal form, a very small one, a large one with a
    // fraction, a negative one and a whole one.
    for (double v : {5.12, 0.1 + 0.2, 1e-7, 123456789.125, -0.0042, 3.0})
        QCOMPARE(InfluxLines::fieldValue(v).toDouble(), v);
    // A bare 3 is still a float in the line protocol, since integers carry a trailing i. The field
    // therefore keeps one type whether or not a reading happens to be whole, and InfluxDB refuses
    // a point whose field type conflicts with the stored one.
    QCOMPARE(InfluxLines::fieldValue(3.0), QByteArray("3"));
}

// String fields follow other rules than tags: only the quote and the backslash are escaped, while
// commas, equals signs and spaces stand as they are inside the quotes.
void TestInflux::noteLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("plain") << "charger B" << QByteArray("\"charger B\"");
    QTest::newRow("quotes") << "say \"hi\"" << QByteArray("\"say \\\"hi\\\"\"");
    // The last backslash must be doubled as well, or it would escape the closing quote and the
    // string would run on.
    QTest::newRow("backslashes") << "C:\\logs\\" << QByteArray("\"C:\\\\logs\\\\\"");
    QTest::newRow("commas, equals and spaces stay") << "a, b=c" << QByteArray("\"a, b=c\"");
    // The carriage return and the line feed are replaced one by one, which is why two spaces stand
    // in the result.
    QTest::newRow("line breaks become spaces") << "two\r\nlines" << QByteArray("\"two  lines\"");
    QTest::newRow("unicode") << "Zähler ⚡" << QString("\"Zähler ⚡\"").toUtf8();
}

// A note's line: the meter and series tags of the points, its text as a
// string field, a range's end in milliseconds as an integer, and the time
// of its start as the points have theirs.
void TestInflux::noteLines() {
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-12-17T10:00:00Z"), Qt::ISODate);
    // The product is set here although the expected lines lack it: a note's line carries only the
    // meter and the series.
    const InfluxLines::Tags tags{QStringLiteral("JX0001"), QStringLiteral("Joulix Energy Meter"), QStringLiteral("Run 1")};
    DataNote note;
    // Thirty seconds after the start: 1797501600 + 30 = 1797501630, the time at the end of the
    // expected line.
    note.atS = 30;
    note.text = text;
    QCOMPARE(InfluxLines::stringField(text), field);
    // A note without an end has no end field, rather than one with a zero.
    QCOMPARE(InfluxLines::noteLine(note, tags, start),
             "joulix_note,meter=JX0001,series=Run\\ 1 text=" + field + " 1797501630\n");
    // The end is (1797501600 + 90) × 1000 = 1797501690000. It is in milliseconds with the integer
    // suffix, while the line's own time stays in seconds.
    note.endS = 90;
    QCOMPARE(InfluxLines::noteLine(note, tags, start),
             "joulix_note,meter=JX0001,series=Run\\ 1 text=" + field + ",end=1797501690000i 1797501630\n");
}

// A note goes with the batch that holds the record at or after it, else
// with the last; with no records, in a batch of its own.
void TestInflux::notesGoInTheBatchOfTheirRecord() {
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-12-17T10:00:00Z"), Qt::ISODate);
    const InfluxLines::Tags tags{QStringLiteral("JX0001"), QString(), QStringLiteral("s")};
    const EnergyRecords records = recordsFor(12); // seconds 1 to 12, batches 1-5, 6-10, 11-12
    // Builds a note for a single moment, with no end set.
    const auto noteAt = [](std::int64_t at, const char *text) {
        DataNote note;
        note.atS = at;
        note.text = QString::fromLatin1(text);
        return note;
    };
    // The limits are the point here. Second 0 precedes every record and goes with the first; 5 is
    // the last record of the first batch and stays in it; 6 opens the second; 99 lies after every
    // record and falls to the last.
    const QList<QByteArray> batches =
        InfluxLines::batches(records, tags, start, 5, {noteAt(0, "before"), noteAt(5, "at 5"), noteAt(6, "at 6"),
                                                       noteAt(99, "after")});
    QCOMPARE(batches.size(), 3);
    QVERIFY(batches[0].contains("\"before\"") && batches[0].contains("\"at 5\""));
    QVERIFY(batches[1].contains("\"at 6\""));
    QVERIFY(batches[2].contains("\"after\""));
    // Twelve records and four notes, so each note is written exactly once. Sixteen lines in three
    // batches also show that notes do not count towards the limit of five.
    QCOMPARE(batches[0].count('\n') + batches[1].count('\n') + batches[2].count('\n'), 16);
    const QList<QByteArray> alone = InfluxLines::batches({}, tags, start, 5, {noteAt(3, "alone")});
    // Without the note the same call gives no batch, so notes alone are enough to make one.
    QCOMPARE(alone, QList<QByteArray>{InfluxLines::noteLine(noteAt(3, "alone"), tags, start)});
}

// --- a real server ---------------------------------------------------------------

// A note reaches the server with its download, and a second push does not
// send it again; a note added later goes on its own.
void TestInflux::aPushSendsANoteOnce() {
    QVERIFY(_server->createDatabase(QStringLiteral("noted")));
    // The simulated meter inside the program takes its number of records from this variable, which
    // fixes the point counts expected below.
    const QStringList environment{QStringLiteral("JOULIX_SIM_RECORDS=40"),
                                  QStringLiteral("JOULIX_INFLUX_PASSWORD=%1").arg(InfluxServer::kAdminPassword)};
    // Keeps the download in the history without sending it. It is the first one of this case and
    // so has the number 1 used from here on.
    QCOMPARE(cli({"download", "-q", "-o", _folder->filePath(QStringLiteral("n.csv"))}, environment).exitCode, 0);
    QCOMPARE(cli({"note", "1", "--from", "5", "--to", "12", "charger \"B\""}).exitCode, 0);
    const QStringList push{"push", "1", "--url", _server->url().toString(), "--db", "noted", "--user",
                           InfluxServer::kAdmin};
    // Notes are counted in their own measurement, so this number and count() move independently of
    // each other.
    const auto notesOnServer = [this] {
        const auto rows = _server->rows(QStringLiteral("SELECT count(\"text\") FROM joulix_note"), QStringLiteral("noted"));
        return rows.isEmpty() ? 0 : rows.first().at(1).toInteger();
    };
    const Run first = cli(push, environment);
    QVERIFY2(first.exitCode == 0, first.err.constData());
    // The message gives points and notes separately, which tells a full sending from one that only
    // carries a note.
    QVERIFY2(first.err.contains("sent download 1 (40 points, 1 note)"), first.err.constData());
    QCOMPARE(notesOnServer(), 1);
    QCOMPARE(count(QStringLiteral("noted")), 40);

    const Run second = cli(push, environment);
    QVERIFY2(second.exitCode == 0, second.err.constData());
    // The second push succeeds but stays silent about sending. The note's line would overwrite
    // itself on the server, so the count alone could not tell a repeated sending; the message
    // does.
    QVERIFY2(!second.err.contains("sent download"), second.err.constData());
    QCOMPARE(notesOnServer(), 1);

    // Added after the points have gone, so the next push has 0 points and 1 note to send, and the
    // server's points stay at 40.
    QCOMPARE(cli({"note", "1", "--at", "30", "later"}).exitCode, 0);
    const Run third = cli(push, environment);
    QVERIFY2(third.err.contains("sent download 1 (0 points, 1 note)"), third.err.constData());
    QCOMPARE(notesOnServer(), 2);
    QCOMPARE(count(QStringLiteral("noted")), 40);
    QVERIFY(!cli(push, environment).err.contains("sent download"));
}

// The annotation query the README gives Grafana, run as Grafana runs it
// (its time filter and the dashboard's meter filled in), finds a note sent
// from the window with its text and its end.
void TestInflux::grafanaFindsTheNotes() {
    // Takes the query from the README itself, so a change there that no longer fits the stored
    // notes fails here.
    QFile readme(QStringLiteral(JOULIX_SOURCE_DIR "/README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = readme.readAll().split('\n');
    const qsizetype marker = lines.indexOf(QByteArray("<!-- grafana-notes-query: the tests run this line against influxd -->"));
    // The query is expected two lines below the marker, after the opening of the code block, so
    // both lines must exist before they are read.
    QVERIFY(marker >= 0 && marker + 2 < lines.size());
    QCOMPARE(lines[marker + 1], QByteArray("```sql"));
    const QString annotation = QString::fromUtf8(lines[marker + 2]);
    // Replacing text that is not there does nothing, so a query that lost a placeholder would run
    // unfiltered; this check comes first.
    QVERIFY2(annotation.contains(QLatin1String("$timeFilter")) && annotation.contains(QLatin1String("'$meter'")),
             qPrintable(annotation));

    QVERIFY(_server->createDatabase(QStringLiteral("grafana")));
    LogicOnSimulatedMeter window;
    window.start();
    OperationLogic &logic = *window.logic;
    // The log has to be in the meter before the selection further down starts the download.
    window.sim().loadLog(SimControl::kMeterPath, 60, 1);
    // The scan fills the device list that the connection below takes its first entry from, so the
    // two run in this order, each awaited to its end.
    QCoro::waitFor(logic.scanDevices());
    QCoro::waitFor(logic.connectDevice(window.usb->deviceList().first()));
    logic.handleDataTypeSelection(Quantity::Power, QStringLiteral("Bench"), 0xFFF44336);
    // The selection returns before the download is done. The series appears in the state once the
    // records have arrived, so the event loop runs until then, for at most 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(logic.state.seriesCount(), 1, 20000);
    const ChartSeriesPtr series = logic.state.seriesList().first();
    // A range from second 10 to second 20 of the log; its text has quotes, a comma and spaces to
    // go through the escaping.
    QVERIFY(logic.notes().add(series, 10, 20, QStringLiteral("load \"B\", 2 A")));

    QList<InfluxController::Item> items = logic.influx().chartItems();
    QCOMPARE(items.size(), 1);
    // The note is added before the items are built, as an item carries the notes its series has at
    // that moment.
    QCOMPARE(items[0].notes.size(), 1);
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-12-17T07:00:00Z"), Qt::ISODate);
    // A fixed start in place of the estimated one lets the expected times be computed exactly.
    items[0].start = start;
    items[0].startChanged = true;
    const InfluxTarget to = target(QStringLiteral("grafana"));
    const QString password = QString::fromLatin1(InfluxServer::kAdminPassword);
    std::optional<InfluxStatus> sent;
    QCoro::waitFor([&]() -> QCoro::Task<> { sent = co_await logic.influx().send(to, password, items); }());
    // The outer test says the coroutine finished, the inner one that the sending succeeded.
    QVERIFY(sent && *sent);

    // As Grafana fills it in for a dashboard over that morning.
    QString query = annotation;
    // Grafana puts a time range in milliseconds here. The hour from the start includes the note at
    // its tenth second.
    query.replace(QLatin1String("$timeFilter"),
                  QStringLiteral("time >= %1ms and time <= %2ms")
                      .arg(start.toMSecsSinceEpoch())
                      .arg(start.addSecs(3600).toMSecsSinceEpoch()));
    // Only the name is replaced; the quotes around it are part of the query, so it becomes the
    // string 'JX0001'.
    query.replace(QLatin1String("$meter"), QLatin1String("JX0001"));
    QStringList columns;
    const QList<QJsonArray> rows = _server->rows(query, QStringLiteral("grafana"), &columns);
    QCOMPARE(columns, (QStringList{"time", "text", "end"}));
    QCOMPARE(rows.size(), 1);
    const qint64 noteS = start.toSecsSinceEpoch() + 10;
    QCOMPARE(rows[0].at(0).toInteger(), noteS);
    QCOMPARE(rows[0].at(1).toString(), QStringLiteral("load \"B\", 2 A"));
    // The end is 10 seconds after the note's start, in milliseconds, while the time column is read
    // in seconds.
    QCOMPARE(rows[0].at(2).toInteger(), (noteS + 10) * 1000);
    // Another meter's dashboard does not show it.
    query = annotation;
    // Everything since the epoch is allowed, so only the meter's name can keep the note out.
    query.replace(QLatin1String("$timeFilter"), QStringLiteral("time >= 0ms"));
    query.replace(QLatin1String("$meter"), QLatin1String("JX0002"));
    // InfluxDB leaves the series key out of its answer when nothing matches.
    QVERIFY(_server->query(query, QStringLiteral("grafana")).body.contains("\"series\"") == false);
    window.stop();
}


// joulix-cli download --push: the file first, the download kept, then every
// record at the server with the four fields the CSV has; sent again, the
// same points.
void TestInflux::downloadPushEqualsTheCsv() {
    QVERIFY(_server->createDatabase(QStringLiteral("bench")));
    const QString csvPath = _folder->filePath(QStringLiteral("run.csv"));
    const QStringList password{QStringLiteral("JOULIX_INFLUX_PASSWORD=%1").arg(InfluxServer::kAdminPassword),
                               QStringLiteral("JOULIX_SIM_RECORDS=300")};
    // The types are asked for in the order energy, power, voltage, current. The query and the
    // order array below repeat it, since the comparison pairs them by position.
    const Run run = cli({"download", "-t", "energy,power,voltage,current", "-n", "Bench 1", "-o", csvPath,
                         "--start", "2026-12-17T08:00:00Z", "--push", "--url", _server->url().toString(), "--db",
                         "bench", "--user", InfluxServer::kAdmin},
                        password);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(run.err.contains("sent download"));

    QFile csvFile(csvPath);
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    const CsvReader::Result csv = CsvReader::parse(csvFile.readAll());
    QVERIFY(csv);
    QStringList columns;
    // The word series is an InfluxQL keyword, so as a tag name it needs the double quotes.
    const QList<QJsonArray> points = _server->rows(
        QStringLiteral("SELECT energy, power, voltage, current, meter, product, \"series\" FROM joulix"),
        QStringLiteral("bench"), &columns);
    QCOMPARE(columns, (QStringList{"time", "energy", "power", "voltage", "current", "meter", "product", "series"}));
    const QList<CsvSeriesData> &series = csv.series;
    QCOMPARE(series.size(), 4);
    QCOMPARE(points.size(), series[0].data.size());
    const qint64 start = QDateTime::fromString(QStringLiteral("2026-12-17T08:00:00Z"), Qt::ISODate).toSecsSinceEpoch();
    const Quantity order[] = {Quantity::Energy, Quantity::Power, Quantity::Voltage, Quantity::Current};
    // InfluxDB returns points in ascending time, the order of the CSV's records, so index i means
    // the same record on both sides.
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QJsonArray &point = points[i];
        // The server holds clock time and the CSV seconds since the log's start, so the start is
        // taken off first.
        QCOMPARE(point[0].toInteger() - start, series[0].data[i].time());
        for (int f = 0; f < 4; ++f) {
            // Written at full precision, each reads as the CSV's text.
            QByteArray sent, inCsv;
            // Column 0 is the time, so type f sits at f + 1. Both sides go through the CSV's own
            // formatting, because the file holds rounded values and the server the full ones.
            CsvText::appendValue(sent, order[f], point[f + 1].toDouble());
            CsvText::appendValue(inCsv, order[f], DataTypes::info(order[f]).valueOf(series[f].data[i]));
            QCOMPARE(sent, inCsv);
        }
        QCOMPARE(point[5].toString(), QStringLiteral("JX0001"));
        QCOMPARE(point[6].toString(), QStringLiteral("Joulix Energy Meter"));
        QCOMPARE(point[7].toString(), QStringLiteral("Bench 1"));
    }

    // The history knows the start and the server.
    const QJsonArray kept = history();
    QCOMPARE(kept.size(), 1);
    const QJsonObject download = kept[0].toObject();
    QCOMPARE(download[QStringLiteral("name")].toString(), QStringLiteral("Bench 1"));
    QCOMPARE(QDateTime::fromString(download[QStringLiteral("start")].toString(), Qt::ISODate).toSecsSinceEpoch(), start);
    // The start was given with --start, so it is not marked as an estimate.
    QCOMPARE(download[QStringLiteral("start_estimated")].toBool(), false);
    const QString key = target(QStringLiteral("bench")).key();
    // The mark is the target's key, by which a later push recognises the server and database it
    // has already served.
    QCOMPARE(download[QStringLiteral("sent_to")].toArray(), QJsonArray{key});

    // Sent again: nothing doubled.
    const QString id = QString::number(download[QStringLiteral("id")].toInteger());
    const Run again = cli({"push", id, "--url", _server->url().toString(), "--db", "bench", "--user",
                           InfluxServer::kAdmin},
                          password);
    QVERIFY2(again.exitCode == 0, again.err.constData());
    // InfluxDB identifies a point by measurement, tags and time, so a repeated point would replace
    // itself; the count holds whether or not the push sent lines.
    QCOMPARE(count(QStringLiteral("bench")), qint64(points.size()));
    // Nothing pending for that server.
    const Run pending = cli({"push", "--pending", "--url", _server->url().toString(), "--db", "bench", "--user",
                             InfluxServer::kAdmin},
                            password);
    // Having nothing to send is a success, not an error.
    QCOMPARE(pending.exitCode, 0);
    QVERIFY(pending.err.contains("every kept download has been sent"));
}

// The exit statuses are distinct so that a script can tell the cases apart: 12 for a refused
// login, 13 for a missing database, 2 for wrong usage and 9 for a server out of reach.
void TestInflux::sendingFailuresAreTyped_data() {
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("password"); // "-": none in the environment
    QTest::addColumn<bool>("serverUp");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::newRow("a wrong password") << "bench2" << "wrong" << true << 12 << "refused the login";
    QTest::newRow("no such database") << "nowhere" << QString::fromLatin1(InfluxServer::kAdminPassword) << true << 13
                                      << "does not exist";
    // The message has to name the variable, so the user learns where a password can be given.
    QTest::newRow("no password given") << "bench2" << "-" << true << 2 << "JOULIX_INFLUX_PASSWORD";
    QTest::newRow("nothing listening") << "bench2" << QString::fromLatin1(InfluxServer::kAdminPassword) << false << 9
                                       << "cannot be reached";
}

// Each failure has its own exit status and words, and the download stays
// kept and pending: nothing is reported as sent.
void TestInflux::sendingFailuresAreTyped() {
    QFETCH(QString, database);
    QFETCH(QString, password);
    QFETCH(bool, serverUp);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    // Runs again for each row; creating a database that exists already changes nothing in
    // InfluxDB.
    QVERIFY(_server->createDatabase(QStringLiteral("bench2")));
    QUrl url = _server->url();
    if (!serverUp) {
        // Asks the system for a free port and gives it back when the object leaves this block, so
        // the address is well formed but nobody answers there. The real server keeps running for
        // the counts below.
        QTcpServer unused;
        QVERIFY(unused.listen(QHostAddress::LocalHost, 0));
        url.setPort(unused.serverPort());
    }
    QStringList environment{QStringLiteral("JOULIX_SIM_RECORDS=50")};
    // When it is left out the program finds no password in its environment, as cli() takes an
    // inherited one away.
    if (password != QLatin1String("-"))
        environment << QStringLiteral("JOULIX_INFLUX_PASSWORD=") + password;
    const QString csvPath = _folder->filePath(QStringLiteral("failed.csv"));
    const Run run = cli({"download", "-o", csvPath, "--push", "--url", url.toString(), "--db", database, "--user",
                         InfluxServer::kAdmin},
                        environment);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(says.toUtf8()), run.err.constData());
    QVERIFY(!run.err.contains(InfluxServer::kAdminPassword)); // no secret in a message
    // The file was written and the download kept before the sending.
    QVERIFY(QFileInfo(csvPath).size() > 0);
    const QJsonArray kept = history();
    QCOMPARE(kept.size(), 1);
    QVERIFY(kept[0].toObject()[QStringLiteral("sent_to")].toArray().isEmpty());
    // Read from the server itself, to confirm that no part of the download got through under any
    // of the failures.
    QCOMPARE(count(QStringLiteral("bench2")), 0);
}

// A server that is down: the kept downloads stay pending, and --pending sends
// them once it is back, each once.
void TestInflux::aServerThatIsDownLeavesDownloadsPending() {
    QVERIFY(_server->createDatabase(QStringLiteral("bench3")));
    const QStringList environment{QStringLiteral("JOULIX_SIM_RECORDS=40"),
                                  QStringLiteral("JOULIX_INFLUX_PASSWORD=%1").arg(InfluxServer::kAdminPassword)};
    QCOMPARE(cli({"download", "-o", _folder->filePath(QStringLiteral("a.csv"))}, environment).exitCode, 0);
    QCOMPARE(cli({"download", "-o", _folder->filePath(QStringLiteral("b.csv"))}, environment).exitCode, 0);
    // The address is taken while the server runs and used again after its restart, so the server
    // has to come back at the same one.
    const QStringList push{"push", "--pending", "--url", _server->url().toString(), "--db", "bench3", "--user",
                           InfluxServer::kAdmin};
    _server->stop();
    const Run down = cli(push, environment);
    // Started again before the checks, because a failed check leaves the function at once and the
    // later cases would then find no server.
    const QString why = _server->start(true);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(down.exitCode, 9);
    // Both downloads count as unsent, although the same unreachable server is the cause for each.
    QVERIFY2(down.err.contains("2 downloads are not sent"), down.err.constData());
    for (const QJsonValue &d : history())
        QVERIFY(d.toObject()[QStringLiteral("sent_to")].toArray().isEmpty());

    const Run back = cli(push, environment);
    QVERIFY2(back.exitCode == 0, back.err.constData());
    // Two downloads of one meter's log: the second holds the same records,
    // which the server has once the first is sent, so it sends nothing, and
    // both count as sent.
    QCOMPARE(back.err.count("sent download"), 1);
    QCOMPARE(back.err.count("already has its records"), 1);
    QCOMPARE(count(QStringLiteral("bench3")), 40);
    for (const QJsonValue &d : history())
        QCOMPARE(d.toObject()[QStringLiteral("sent_to")].toArray().size(), 1);
    // A third push finds both downloads marked and leaves the points at 40.
    const Run nothingLeft = cli(push, environment);
    QCOMPARE(nothingLeft.exitCode, 0);
    QCOMPARE(count(QStringLiteral("bench3")), 40);
    // --again sends them whole, under their own names.
    QStringList again{"push", "--again", "--url", _server->url().toString(), "--db", "bench3", "--user",
                      InfluxServer::kAdmin};
    for (const QJsonValue &d : history())
        again << QString::number(d.toObject()[QStringLiteral("id")].toInteger());
    QCOMPARE(cli(again, environment).exitCode, 0);
    QCOMPARE(count(QStringLiteral("bench3")), 80);
}

// The server goes away after the first batch: the sending says so, and what
// the server took is there once it is back; a second sending of all adds
// nothing twice.
void TestInflux::aServerStoppedMidwayKeepsWhatItTook() {
    QVERIFY(_server->createDatabase(QStringLiteral("bench4")));
    const InfluxTarget to = target(QStringLiteral("bench4"));
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-12-17T09:00:00Z"), Qt::ISODate);
    // 500 records in batches of 100 make five, so four are still to go when the server stops.
    const QList<QByteArray> batches =
        InfluxLines::batches(recordsFor(500), {QStringLiteral("JX9"), QString(), QStringLiteral("run")}, start, 100);
    QCOMPARE(batches.size(), 5);
    InfluxSender sender(to, QString::fromLatin1(InfluxServer::kAdminPassword));
    // Short settings, since the server does not return while this sending lasts and each further
    // try only delays the expected failure. They have to be set before send().
    sender.setRetries({2, std::chrono::milliseconds(100), std::chrono::milliseconds(5000)});
    // A lambda connected without a context object runs directly inside the emission, so the server
    // is stopped before the sender goes on from the first batch.
    QObject::connect(&sender, &InfluxSender::batchSent, [&](int sent, int) {
        if (sent == 1)
            _server->stop();
    });
    const InfluxStatus stopped = sendAndWait(sender, batches);
    QVERIFY(!stopped);
    QCOMPARE(stopped.error().kind, InfluxError::Kind::Unreachable);
    const QString why = _server->start(true);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // Exactly the first batch: what the server confirmed survives its restart, and none of the
    // later batches arrived.
    QCOMPARE(count(QStringLiteral("bench4")), 100);
    // All five batches go again. The first 100 points have the same tags and times as before and
    // replace themselves, so the total is 500 and not 600.
    QVERIFY(sendLines(to, batches, QString::fromLatin1(InfluxServer::kAdminPassword)));
    QCOMPARE(count(QStringLiteral("bench4")), 500);
}

void TestInflux::awkwardNamesArriveAsThemselves_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored");
    // These names must come back unchanged, including the leading and trailing spaces and the one
    // that looks like a spreadsheet formula.
    for (const char *plain : {"Run 1", "a,b", "x=y", "say \"hi\"", "it's", "C:\\meters\\one", "=SUM(A1)", "Zähler ⚡",
                              "  spaced  "})
        QTest::newRow(plain) << QString::fromUtf8(plain) << QString::fromUtf8(plain);
    QTest::newRow("line break") << "two\nlines" << "two lines";
    // The protocol cannot end a tag value with a backslash: a space follows it.
    QTest::newRow("backslash at the end") << "ends\\" << "ends\\ ";
}

void TestInflux::awkwardNamesArriveAsThemselves() {
    QFETCH(QString, name);
    QFETCH(QString, stored);
    const QString database = QStringLiteral("names");
    QVERIFY(_server->createDatabase(database));
    // The rows of this case share one database. Without the drop, points from earlier names would
    // remain under their own tags and the query would return more than three rows.
    QVERIFY(_server->query(QStringLiteral("DROP SERIES FROM joulix"), database).status == 200);
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-12-17T09:00:00Z"), Qt::ISODate);
    // The same name serves as meter, product and series, so one sending checks all three tags.
    const InfluxStatus sent =
        sendLines(target(database), InfluxLines::batches(recordsFor(3), {name, name, name}, start, 100),
                  QString::fromLatin1(InfluxServer::kAdminPassword));
    // The error is only looked at when there is one; on success an empty text is passed.
    QVERIFY2(sent, sent ? "" : qPrintable(InfluxErrors::describe(sent.error())));
    // The power is selected along with the tags because InfluxQL returns nothing for a query that
    // names tags alone.
    const auto rows = _server->rows(QStringLiteral("SELECT power, meter, product, \"series\" FROM joulix"), database);
    QCOMPARE(rows.size(), 3);
    for (const QJsonArray &row : rows)
        for (int tag = 2; tag <= 4; ++tag)
            QCOMPARE(row[tag].toString(), stored);
}

// The window's controller: the chart's series, from a real download, go to the
// server; the history learns where they went and when the log started; the
// server settings are remembered, the password only in the secret store.
void TestInflux::theWindowSendsItsSeries() {
    QVERIFY(_server->createDatabase(QStringLiteral("window")));
    LogicOnSimulatedMeter window;
    window.start();
    OperationLogic &logic = *window.logic;
    window.sim().loadLog(SimControl::kMeterPath, 120, 1);
    QCoro::waitFor(logic.scanDevices());
    QVERIFY(!window.usb->deviceList().isEmpty());
    QCoro::waitFor(logic.connectDevice(window.usb->deviceList().first()));
    // The comma and spaces in the name have to survive the way to the tag.
    logic.handleDataTypeSelection(Quantity::Power, QStringLiteral("Bench, run 1"), 0xFFF44336);
    QTRY_COMPARE_WITH_TIMEOUT(logic.state.seriesCount(), 1, 20000);

    InfluxController &influx = logic.influx();
    QList<InfluxController::Item> items = influx.chartItems();
    QCOMPARE(items.size(), 1);
    // Before the user says anything, the start is an estimate. The history number shows that the
    // download was kept, and the marks checked below are stored under it.
    QVERIFY(items[0].start.isValid() && items[0].startEstimated && items[0].historyId);
    QCOMPARE(items[0].tags.series, QStringLiteral("Bench, run 1"));
    QCOMPARE(items[0].tags.meter, QStringLiteral("JX0001"));
    const qint64 id = *items[0].historyId;
    // The user says when the log started.
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-12-17T07:00:00Z"), Qt::ISODate);
    items[0].start = start;
    // Tells the controller that the start comes from the user and is to be kept in the history and
    // the chart, not just used for the points.
    items[0].startChanged = true;

    const InfluxTarget to = target(QStringLiteral("window"));
    influx.saveTarget(to);
    const QString password = QString::fromLatin1(InfluxServer::kAdminPassword);
    // Written to the secret store under the target's key, while the target itself goes to the
    // settings file read further down.
    QVERIFY(QCoro::waitFor(influx.secrets().write(to.secretKey(), password)));
    std::optional<InfluxStatus> sent;
    // Sends to the target read back from the settings, so saving and loading are checked on the
    // way.
    QCoro::waitFor([&]() -> QCoro::Task<> { sent = co_await influx.send(influx.savedTarget(), password, items); }());
    QVERIFY(sent && *sent);
    QCOMPARE(window.platform->notifications.last().title, QStringLiteral("Success"));
    QCOMPARE(window.platform->notifications.last().message,
             QStringLiteral("Sent 1 series (120 points) to %1").arg(to.key()));
    QCOMPARE(count(QStringLiteral("window")), 120);
    const auto first = _server->rows(QStringLiteral("SELECT power FROM joulix ORDER BY time LIMIT 1"),
                                     QStringLiteral("window"));
    // The earliest point lies at the user's start plus the first record's own seconds, which shows
    // that the estimate was not used.
    QCOMPARE(first.value(0).at(0).toInteger(), start.toSecsSinceEpoch() + items[0].records.first().time());
    const HistoryResult<HistoryEntry> entry = logic.history().entry(id);
    QVERIFY(entry);
    QCOMPARE(entry.value().sentTo, QStringList{to.key()});
    QCOMPARE(entry.value().start.toSecsSinceEpoch(), start.toSecsSinceEpoch());
    QVERIFY(!entry.value().startEstimated);
    // The chart's series reads its clock time from that start too.
    QCOMPARE(logic.state.seriesList().first()->origin().start, start);
    QVERIFY(!logic.state.seriesList().first()->origin().startEstimated);
    // The settings name the server, never the password.
    QFile settings(logic.history().settingsPath());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray remembered = settings.readAll();
    // The address proves that the target was saved in this file, so the check for the password
    // below is not passed by an empty one.
    QVERIFY(remembered.contains("127.0.0.1"));
    QVERIFY(!remembered.contains(InfluxServer::kAdminPassword));

    // Down: one error notification, nothing said to be sent; a start the
    // user set just before is kept all the same.
    _server->stop();
    // One minute later, so the history and the chart can be told apart from the state after the
    // first sending.
    const QDateTime later = start.addSecs(60);
    items[0].start = later;
    QCoro::waitFor([&]() -> QCoro::Task<> { sent = co_await influx.send(to, password, items); }());
    const QString why = _server->start(true);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // The coroutine finished and reports a failure, rather than not having run.
    QVERIFY(sent && !*sent);
    QCOMPARE(sent->error().kind, InfluxError::Kind::Unreachable);
    QCOMPARE(window.platform->notifications.last().title, QStringLiteral("Error"));
    QVERIFY2(window.platform->notifications.last().message.contains(QStringLiteral("cannot be reached")),
             qPrintable(window.platform->notifications.last().message));
    // The flag has to fall after a failure too, or the controller would go on looking busy.
    QVERIFY(!influx.sending());
    QCOMPARE(count(QStringLiteral("window")), 120);
    QCOMPARE(logic.history().entry(id).value().start.toSecsSinceEpoch(), later.toSecsSinceEpoch());
    // The mark from the first sending stays; a later failure does not take it away.
    QCOMPARE(logic.history().entry(id).value().sentTo, QStringList{to.key()});
    QCOMPARE(logic.state.seriesList().first()->origin().start, later);

    // Sent again as it is: the server has every point (the history's marks,
    // which joulix-cli and the collector keep too), so nothing goes.
    items[0].startChanged = false;
    QCoro::waitFor([&]() -> QCoro::Task<> { sent = co_await influx.send(to, password, items); }());
    QVERIFY(sent && *sent);
    QCOMPARE(window.platform->notifications.last().message,
             QStringLiteral("Nothing new to send: %1 has every point already").arg(to.key()));
    // The start was moved by a minute in between, yet no points were written at the moved times,
    // so the count is unchanged.
    QCOMPARE(count(QStringLiteral("window")), 120);
    window.stop();
}

// The password the window keeps in the desktop's secret store serves
// joulix-cli too; the environment, when set, comes first; a user the store
// knows nothing of gets the usage error, and nothing is sent.
void TestInflux::theCommandLineTakesThePasswordTheWindowKept() {
    // The service has to run before the store is made and before the program looks for a password.
    SecretService secretService(_folder->filePath(QStringLiteral("keyring")));
    const QString why = secretService.start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY(_server->createDatabase(QStringLiteral("keyring")));
    const InfluxTarget to = target(QStringLiteral("keyring"));
    const std::unique_ptr<SecretStore> store = makeDesktopSecretStore();
    QVERIFY(store->available());
    // Stored under the target's key. The program has to arrive at the same key from --url, --db
    // and --user alone.
    QVERIFY(QCoro::waitFor(store->write(to.secretKey(), QString::fromLatin1(InfluxServer::kAdminPassword))));

    const QStringList push{"download", "-o", _folder->filePath(QStringLiteral("keyring.csv")), "--push", "--url",
                           to.server.toString(), "--db", to.database, "--user", to.user};
    // No password in the environment, so success here means that it came from the store.
    const Run fromTheStore = cli(push, {QStringLiteral("JOULIX_SIM_RECORDS=30")});
    QVERIFY2(fromTheStore.exitCode == 0, fromTheStore.err.constData());
    QCOMPARE(count(QStringLiteral("keyring")), 30);

    // The environment's password comes before the store's.
    QVERIFY(QCoro::waitFor(store->write(to.secretKey(), QStringLiteral("stale"))));
    // Downloaded without --push, so it is kept and waits for the two pushes below.
    QCOMPARE(cli({"download", "-o", _folder->filePath(QStringLiteral("keyring2.csv"))},
                 {QStringLiteral("JOULIX_SIM_RECORDS=20")})
                 .exitCode,
             0);
    const QStringList pending{"push", "--pending", "--url", to.server.toString(), "--db", to.database, "--user",
                              to.user};
    QCOMPARE(cli(pending).exitCode, 12); // the store's stale password
    const Run overridden =
        cli(pending, {QStringLiteral("JOULIX_INFLUX_PASSWORD=%1").arg(InfluxServer::kAdminPassword)});
    QVERIFY2(overridden.exitCode == 0, overridden.err.constData());
    // The 30 points sent at first and the 20 of the second download; the refused run in between
    // added none.
    QCOMPARE(count(QStringLiteral("keyring")), 50);

    // A user the store has nothing for.
    const Run unknown = cli({"push", "1", "--url", to.server.toString(), "--db", to.database, "--user", "nobody"});
    QCOMPARE(unknown.exitCode, 2);
    QVERIFY2(unknown.err.contains("secret store"), unknown.err.constData());
    QCOMPARE(count(QStringLiteral("keyring")), 50);
}

// Provides main() with a Qt application object, which the event loop needs for the processes,
// sockets and coroutines above. The definitions after it are still part of the class.
QTEST_MAIN(TestInflux)
// When a sending is tried again, and after how long: the server's
// Retry-After where it gives one, the doubling pause for what may pass by
// itself, never for what sending again cannot mend.
void TestInflux::retryPauses_data() {
    using Kind = InfluxError::Kind;
    // The kind travels through the table as a plain int and is turned back into the enum by
    // retryPauses().
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("retryAfter"); // -1: none given
    QTest::addColumn<int>("pauseMs");    // -1: not tried again
    // The server asks for 3 seconds, which is more than the 500 ms pause, so 3000 ms applies.
    QTest::newRow("429 with Retry-After") << int(Kind::ServerFailed) << 429 << 3 << 3000;
    // Zero seconds is a given value, unlike -1, but it is shorter than the pause; the longer of
    // the two wins, so 500 ms.
    QTest::newRow("429 asking less than the pause") << int(Kind::ServerFailed) << 429 << 0 << 500;
    QTest::newRow("503 with Retry-After") << int(Kind::ServerFailed) << 503 << 2 << 2000;
    QTest::newRow("500") << int(Kind::ServerFailed) << 500 << -1 << 500;
    // A wait this long is not taken on: the sending gives up instead of holding the caller for an
    // hour.
    QTest::newRow("a Retry-After of an hour") << int(Kind::ServerFailed) << 503 << 3600 << -1;
    // Status 0 here and in the next row: no HTTP answer arrived, so the kind alone decides.
    QTest::newRow("no connection") << int(Kind::Unreachable) << 0 << -1 << 500;
    QTest::newRow("timed out") << int(Kind::TimedOut) << 0 << -1 << 500;
    // From here on the server has answered and refused. The same request would get the same
    // answer, so no pause is returned.
    QTest::newRow("400 bad lines") << int(Kind::Rejected) << 400 << -1 << -1;
    QTest::newRow("413 too large") << int(Kind::Rejected) << 413 << -1 << -1;
    QTest::newRow("422 unprocessable") << int(Kind::Rejected) << 422 << -1 << -1;
    QTest::newRow("401 login") << int(Kind::LoginRefused) << 401 << -1 << -1;
    QTest::newRow("404 no database") << int(Kind::DatabaseMissing) << 404 << -1 << -1;
}

void TestInflux::retryPauses() {
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(int, retryAfter);
    QFETCH(int, pauseMs);
    InfluxError error{InfluxError::Kind(kind), QString(), status};
    // Left unset for -1, so that "none given" stays different from a Retry-After of zero.
    if (retryAfter >= 0)
        error.retryAfterS = retryAfter;
    // The 500 ms is the pause the caller would make by itself, and the rows above are worked out
    // from it.
    const std::optional<std::chrono::milliseconds> pause =
        InfluxErrors::retryPause(error, std::chrono::milliseconds(500));
    QCOMPARE(pause.has_value(), pauseMs >= 0);
    // The line above has already failed if only one side has a pause, so the lengths are compared
    // only where there is one.
    if (pause)
        QCOMPARE(int(pause->count()), pauseMs);
}

#include "test_influx.moc"

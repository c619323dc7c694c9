// SPDX-License-Identifier: MIT
// joulix-cli: its command line, and the real executable against the simulated meter.
#include "cli/cli_options.h"
#include "model/record_filter.h"
#include "meter/meter_directory.h"
#include "model/csv_text.h"
#include "operation/operation_logic.h"
#include "support/file_test_util.h"
#include "support/sigrok_zip.h"

#include "meter/await_task.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {
using namespace FileTestUtil;

// The program named by `variable`, or the one of that name beside this test
// (as the Windows test folder holds them).
QString program(const char *variable, const QString &name) {
    // The environment variable wins over the folder of the test, and an empty value counts as
    // unset, so a build tree can point to executables that lie elsewhere. The path is not checked
    // here; a wrong one shows up later as a failed process start.
    const QString chosen = qEnvironmentVariable(variable);
    if (!chosen.isEmpty())
        return chosen;
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name + QStringLiteral(".exe");
#else
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
#endif
}
QString cliProgram() {
    return program("JOULIX_CLI", QStringLiteral("joulix-cli"));
}
QString appProgram() {
    return program("JOULIX_APP", QStringLiteral("joulix"));
}

// A folder, and a file in a folder that cannot exist.
#ifdef Q_OS_WIN
const QString kFolder = QStringLiteral("C:/windows");
// The folder named here must stay missing, since the tests need the open to fail with an output
// error.
const QString kUnwritableFile = QStringLiteral("C:/nonexistent-joulix/none.csv");
#else
const QString kFolder = QStringLiteral("/tmp");
// /proc takes no new folders, even from root, so the open fails whichever user runs the tests.
const QString kUnwritableFile = QStringLiteral("/proc/joulix/none.csv");
#endif
// What a child process left behind. The default, -1 with empty buffers, is also what runCli
// returns when the program did not start or had to be killed; the tests expect statuses of 0 or
// more, so such a run fails their checks instead of passing for a result.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs joulix-cli with extra environment variables (the simulated meter of the
// child process is shaped through JOULIX_SIM_*), standard output optionally
// sent to a file, and optionally under a largest-file-size limit.
Run runCli(const QStringList &arguments, const QStringList &environment = {}, int interruptAfterMs = -1,
           const QString &stdoutFile = {}, int fileSizeLimit = -1) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The pair is split at its first '=' only, so a value may hold further '=' signs, and a name
    // given without '=' gets an empty value. Inserting replaces an inherited variable of the same
    // name; a caller can't remove one this way.
    for (const QString &pair : environment)
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    process.setProcessEnvironment(env);
    // Must be set before the start. The output then goes straight to the file, so Run::out stays
    // empty and a test has to judge by the status and standard error.
    if (!stdoutFile.isEmpty())
        process.setStandardOutputFile(stdoutFile);
    // prlimit sets the largest file size and then turns into the given program, so the process ID,
    // exit status and pipes are those of joulix-cli itself. The "--" ends prlimit's own options;
    // without it, arguments such as -o could be taken as its own.
    const auto start = [&] {
        if (fileSizeLimit >= 0)
            process.start("prlimit",
                          QStringList{QStringLiteral("--fsize=%1").arg(fileSizeLimit), "--", cliProgram()} + arguments);
        else
            process.start(cliProgram(), arguments);
        return process.waitForStarted();
    };
    // Wine, busy starting its own services, now and then fails a process
    // start outright; that is the test machine's trouble, not the tool's.
    bool started = start();
    // One start was made above, so attempts 1 and 2 bring the total to three at most, with half a
    // second between them. A program that is really missing therefore costs about one second
    // before the test fails.
    for (int attempt = 1; !started && attempt < 3; ++attempt) {
        qWarning("could not start %s (%s); trying again", qPrintable(cliProgram()), qPrintable(process.errorString()));
        QTest::qWait(500);
        started = start();
    }
    // The default Run goes back here, so the caller fails on its status check, and the warning in
    // the test log tells why.
    if (!started) {
        qWarning("could not start %s: %s", qPrintable(cliProgram()), qPrintable(process.errorString()));
        return {};
    }
    // The delay counts from the start of the process, not from the start of a download, so the
    // caller must choose a workload that is still running by then. Zero interrupts at once; a
    // negative value, the default, sends nothing.
    if (interruptAfterMs >= 0) {
        QTest::qWait(interruptAfterMs);
#ifdef Q_OS_WIN
        // No SIGINT can be sent here, so the process is ended outright and gets no chance to
        // report an interruption.
        process.kill();
#else
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
#endif
    }
    // While it waits, QProcess also drains both pipes, so a child that writes more than a pipe
    // holds, such as a CSV of 70 KiB, does not block on its output.
    if (!process.waitForFinished(60000)) {
        qWarning("%s %s did not end within 60 s", qPrintable(cliProgram()), qPrintable(arguments.join(' ')));
        // The second wait collects the killed child before the QProcess goes out of scope. What it
        // had written is dropped on purpose: a partial output must not reach a comparison.
        process.kill();
        process.waitForFinished();
        return {};
    }
    // Read only after the process has ended, so both buffers are complete. A crash still returns
    // what was written, with the warning below to explain a strange exit code.
    Run run{process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    if (process.exitStatus() == QProcess::CrashExit)
        qWarning("%s %s crashed (exit code %d): %s", qPrintable(cliProgram()), qPrintable(arguments.join(' ')),
                 run.exitCode, run.err.constData());
    return run;
}

// Checks UTF-16 units from 0x3000 to 0x9FFF, which takes in CJK punctuation, kana and the unified
// ideographs. Characters outside the basic plane come as surrogates from 0xD800 up and are not
// found, nor are the full-width forms at 0xFF00. The error tests use it to insist that messages
// are free of such text.
bool hasHanCharacters(const QByteArray &utf8) {
    for (const QChar c : QString::fromUtf8(utf8))
        if (c.unicode() >= 0x3000 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

// What the window exports for a power series named "Power" downloaded from the
// same simulated meter at the given sample rate.
void windowCsv(const QString &rate, QByteArray &csv) {
    // This meter runs inside the test process, unlike those of runCli. The function sets no
    // simulator variables, so what it downloads depends on the environment the test itself was
    // started with.
    MeterDirectory usb;
    EnergyRecords received;
    // Each signal replaces the earlier set instead of adding to it, so the last one before the end
    // of the download is what counts.
    QObject::connect(&usb, &MeterDirectory::recordsDecoded, &usb, [&](const EnergyRecords &records) { received = records; });
    // The spy has to exist before the acquisition starts; a download that ended before it was
    // connected would leave its count at zero and the wait below would time out.
    QSignalSpy ended(&usb, &MeterDirectory::downloadEnded);
    // Each step is awaited because the next one builds on it: the scan fills deviceList(), whose
    // first entry is taken without a check, and the acquisition needs the connection.
    awaitTask(usb.scanDevices());
    awaitTask(usb.connectDevice(usb.deviceList().first()));
    awaitTask(usb.startDataAcquisition());
    // On a timeout this macro returns from windowCsv alone, not from the calling test, and csv
    // stays empty. Callers must therefore check that they got something before they compare.
    QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), 20000);
    // Records may arrive before the download is over, so the end is awaited too; disconnecting
    // earlier could cut the set short.
    QTRY_VERIFY_WITH_TIMEOUT(ended.count() >= 1, 20000);
    awaitTask(usb.disconnectDevice());
    // The records are filtered first and then thinned to the interval. The result of fromText is
    // dereferenced unchecked, so rate must be a text it accepts, such as "1", "2" or "4".
    const EnergyRecords kept =
        SamplingIntervals::keepOnInterval(RecordFilter::filter(received), *SamplingIntervals::fromText(rate));
    csv = CsvText::buildMultipleSeriesCsv({CsvSeriesData{Quantity::Power, QStringLiteral("Power"), kept}}).toUtf8();
}
} // namespace

// Each private slot is a test; Qt Test runs a slot ending in _data first, to fill the rows for the
// slot of the same name, and then calls that slot once per row. The class has no fields, so tests
// share nothing through it: whatever must persist between two runs of the program sits in a
// temporary folder of the test that needs it.
class TestCli : public QObject {
    Q_OBJECT
private slots:
    void parseErrors_data();
    void parsePush();
    void parseErrors();
    void parseDownload();
    void argumentForms_data();
    void argumentForms();
    void defaultColumnNames();
    void help();
    void listMeters();
    void listWithoutMeters();
    void downloadMatchesWindowExport();
    void downloadAtRateTwoDropsOddTimes();
    void downloadSeveralTypesToFile();
    void outputFormat_data();
    void outputFormat();
    void downloadAsSigrokSession();
    void statsOfAFile_data();
    void statsOfAFile();
    void downloadsAreKeptInTheHistory();
    void historyExport_data();
    void historyExport();
    void anUnusableHistoryCostsAWarningOnly();
    void notesRoundTrip();
    void noteErrors_data();
    void noteErrors();
    void demoFindsBundledMeter();
    void exitStatuses_data();
    void exitStatuses();
    void aFailedDownloadLeavesTheOutputAlone_data();
    void aFailedDownloadLeavesTheOutputAlone();
    void interruptWritesNothing();
    void listJson();
    void standardOutputFailure_data();
    void standardOutputFailure();
    void outputToDevice();
    void fullDiskKeepsOutputFile_data();
    void fullDiskKeepsOutputFile();
    void errorsNameTheRealCause_data();
    void errorsNameTheRealCause();
    void progressCountsLikeSummary();
    void quietAndVerbose();
    void windowAppInformationalOptions();
    void eraseAsksOnATerminal_data();
    void eraseAsksOnATerminal();
    void commandsReachOnlyTheNamedMeter_data();
    void commandsReachOnlyTheNamedMeter();
    void aLongLogIsKeptWhole();
    void downloadAllWritesAFilePerMeter_data();
    void downloadAllWritesAFilePerMeter();
};

// Command lines the parser must refuse. They go to Cli::parse directly, with no process and no
// meter, so a row can name devices and servers that do not exist.
void TestCli::parseErrors_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no command") << QStringList{};
    QTest::newRow("unknown command") << QStringList{"fetch"};
    // The interval 3 is refused, while 1, 2 and 4 are accepted elsewhere in these tests.
    QTest::newRow("bad rate") << QStringList{"download", "--rate", "3"};
    // One unknown word spoils the whole list, even though "power" before it is valid.
    QTest::newRow("bad type") << QStringList{"download", "--type", "power,watts"};
    QTest::newRow("option without value") << QStringList{"download", "-o"};
    QTest::newRow("set-rate without value") << QStringList{"set-rate"};
    // The meter receives 5 for an erase and the interval itself, such as 2 or 4, for set-rate, as
    // the rows of commandsReachOnlyTheNamedMeter show. A 5 let through as an interval would
    // therefore clear the memory without the question that erase asks.
    QTest::newRow("set-rate 5 would erase") << QStringList{"set-rate", "5"};
    QTest::newRow("erase takes no type") << QStringList{"erase", "--type", "power"};
    // Without --type a download has one column, power, so the second name has nothing to label.
    QTest::newRow("more names than types") << QStringList{"download", "--name", "a,b"};
    // The two spellings name one option, so a repeat has to be noticed by option and not by text.
    // The next two rows do the same with a separate and a glued value.
    QTest::newRow("repeated output") << QStringList{"download", "-o", "a.csv", "--output=b.csv"};
    QTest::newRow("repeated device") << QStringList{"set-rate", "-d", "/dev/a", "--device", "/dev/b", "2"};
    QTest::newRow("repeated type") << QStringList{"download", "--type=power", "-tenergy"};
    QTest::newRow("unknown option") << QStringList{"download", "--fast"};
    QTest::newRow("json is for list") << QStringList{"download", "--json"};
    QTest::newRow("yes is for erase") << QStringList{"set-rate", "--yes", "2"};
    // The two contradict each other, and both stand before the command, so the check can't depend
    // on where the options are placed.
    QTest::newRow("quiet and verbose") << QStringList{"-q", "-v", "list"};
    QTest::newRow("set-rate two values") << QStringList{"set-rate", "2", "4"};
    QTest::newRow("list takes no value") << QStringList{"list", "now"};
    QTest::newRow("unknown format") << QStringList{"download", "--format", "zip"};
    QTest::newRow("format is for download") << QStringList{"list", "--format", "csv"};
    QTest::newRow("--all without --output-dir") << QStringList{"download", "--all"};
    // --all takes its meters and its file names from what is plugged in, so naming a single device
    // or a single output along with it is refused. The folder is given here, which leaves the
    // device as the only fault.
    QTest::newRow("--all with --device") << QStringList{"download", "--all", "--output-dir", "/tmp", "-d", "/dev/a"};
    QTest::newRow("--all with --output") << QStringList{"download", "--all", "--output-dir", "/tmp", "-o", "a.csv"};
    QTest::newRow("--output-dir without --all") << QStringList{"download", "--output-dir", "/tmp"};
    // A value that is present but empty is refused as well, so that an empty shell variable does
    // not turn into an erase with no serial asked for.
    QTest::newRow("--serial without a value") << QStringList{"erase", "--serial="};
    QTest::newRow("--all is for download") << QStringList{"erase", "--all"};
    // Sending to InfluxDB.
    const QString url = QStringLiteral("http://127.0.0.1:8086");
    // Each of the push rows breaks one rule and is complete otherwise, so the refusal can't come
    // from a different fault. Keep it so when adding one: a row without both --url and a target,
    // for example, would no longer show which of them was missed.
    QTest::newRow("push names nothing") << QStringList{"push", "--url", url, "--db", "a"};
    QTest::newRow("push IDs and --pending") << QStringList{"push", "3", "--pending", "--url", url, "--db", "a"};
    QTest::newRow("push a bad ID") << QStringList{"push", "x", "--url", url, "--db", "a"};
    QTest::newRow("push without --url") << QStringList{"push", "--pending", "--db", "a"};
    QTest::newRow("push to no database") << QStringList{"push", "--pending", "--url", url};
    // A database and an organisation with a bucket are two kinds of target, with different
    // addresses and logins; parsePush shows both. Giving both leaves the target undecided.
    QTest::newRow("push to a database and a bucket")
        << QStringList{"push", "--pending", "--url", url, "--db", "a", "--org", "o", "--bucket", "b"};
    QTest::newRow("a bucket without its organisation") << QStringList{"push", "--pending", "--url", url, "--bucket", "b"};
    QTest::newRow("push to ftp") << QStringList{"push", "--pending", "--url", "ftp://h/", "--db", "a"};
    // The login belongs in its own options, so credentials inside the address are refused, even
    // though the URL is well formed.
    QTest::newRow("a password in the URL")
        << QStringList{"push", "--pending", "--url", "http://u:secret@h:8086", "--db", "a"};
    QTest::newRow("--url without --push") << QStringList{"download", "--url", url, "--db", "a"};
    // The two options exclude each other even with a valid target.
    QTest::newRow("--push with --no-history") << QStringList{"download", "--push", "--no-history", "--url", url, "--db", "a"};
    QTest::newRow("--start that is no time") << QStringList{"download", "--start", "yesterday"};
    QTest::newRow("--pending is for push") << QStringList{"download", "--pending"};
}

// Spellings that must all mean the same. A row that gives no device expects an empty path, and one
// that gives no rate expects "1", so the rows pin those defaults as well.
void TestCli::argumentForms_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("rate");
    QTest::newRow("separate values") << QStringList{"download", "-o", "x.csv", "-d", "/dev/h1", "-r", "2"} << "x.csv"
                                     << "/dev/h1"
                                     << "2";
    QTest::newRow("long with =") << QStringList{"download", "--output=x.csv", "--device=/dev/h1", "--rate=4"} << "x.csv"
                                 << "/dev/h1"
                                 << "4";
    // A short option takes the rest of its word as the value: "-ox.csv" gives "x.csv" and "-r2"
    // gives "2".
    QTest::newRow("short glued") << QStringList{"download", "-ox.csv", "-d/dev/h1", "-r2"} << "x.csv"
                                 << "/dev/h1"
                                 << "2";
    // A lone "-" is a value here, the name for standard output, and must not be read as the start
    // of another option.
    QTest::newRow("long separate") << QStringList{"download", "--output", "-", "--device", "/dev/h1"} << "-"
                                   << "/dev/h1"
                                   << "1";
    // "-q" and "--demo" take no value, so the word that follows them is still found as the
    // command.
    QTest::newRow("options before the command") << QStringList{"-q", "--demo", "download", "-o", "y.csv"} << "y.csv"
                                                << ""
                                                << "1";
    // Only the first '=' separates name and value: "--output=a=b.csv" leaves "a=b.csv".
    QTest::newRow("value with = inside") << QStringList{"download", "--output=a=b.csv"} << "a=b.csv"
                                         << ""
                                         << "1";
}

void TestCli::argumentForms() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    QFETCH(QString, device);
    QFETCH(QString, rate);
    // The result holds either options or an error text. The check comes before the first
    // dereference, and prints the parser's own message if a row is refused.
    const auto parsed = Cli::parse(arguments);
    QVERIFY2(parsed.options, qPrintable(parsed.error));
    QCOMPARE(parsed.options->command, Cli::Command::Download);
    QCOMPARE(parsed.options->output, output);
    QCOMPARE(parsed.options->devicePath, device);
    // The interval is compared as text, so the rows can state it as a user would type it.
    QCOMPARE(SamplingIntervals::toText(parsed.options->rate), rate);

    // set-rate and erase take --device too, in every form.
    for (const QStringList &form :
         {QStringList{"set-rate", "--device", "/dev/h2", "4"}, QStringList{"set-rate", "4", "--device=/dev/h2"},
          QStringList{"-d/dev/h2", "set-rate", "4"}}) {
        // These checks do not use the row's data and simply repeat for each row. The three forms
        // put the value 4 after the device option, before it, and after an option that precedes
        // the command.
        const auto setRate = Cli::parse(form);
        QVERIFY2(setRate.options, qPrintable(setRate.error));
        QCOMPARE(setRate.options->devicePath, QStringLiteral("/dev/h2"));
        QCOMPARE(setRate.options->samplingInterval, SamplingInterval::Seconds4);
    }
    const auto erase = Cli::parse({"erase", "-y", "--device=/dev/h3"});
    QVERIFY(erase.options && erase.options->yes);
    QCOMPARE(erase.options->devicePath, QStringLiteral("/dev/h3"));
    // A version request needs no command, although an empty command line is an error. In the next
    // check it stands after "list" and replaces that command.
    QCOMPARE(Cli::parse({"-V"}).options->command, Cli::Command::Version);
    QCOMPARE(Cli::parse({"list", "--version"}).options->command, Cli::Command::Version);
    QVERIFY(Cli::parse({"--verbose", "list"}).options->verbose);
    QVERIFY(Cli::parse({"list", "--quiet"}).options->quiet);
    QVERIFY(Cli::parse({"list", "--json"}).options->json);
}

// The error must be a single line, because the program reports a usage error as one line on
// standard error, which exitStatuses checks on the real executable.
void TestCli::parseErrors() {
    QFETCH(QStringList, arguments);
    const auto parsed = Cli::parse(arguments);
    QVERIFY(!parsed.options);
    QVERIFY(!parsed.error.isEmpty());
    QVERIFY(!parsed.error.contains('\n'));
}

// Where push sends: the IDs, the target and its write address, with names
// that hold URL syntax sent as themselves.
void TestCli::parsePush() {
    const auto v2 = Cli::parse({"push", "3", "4", "--url", "https://db.lab:8086/influx/", "--org", "lab & co", "--bucket",
                                "a=b+c"});
    // The base address ends in a slash and has a path of its own; the result must keep "/influx"
    // and join "api/v2/write" with one slash. In the query "lab & co" becomes "lab%20%26%20co" and
    // "a=b+c" becomes "a%3Db%2Bc": a bare '&' would begin another parameter and a bare '+' is
    // commonly read as a space.
    QVERIFY2(v2.options, qPrintable(v2.error));
    QCOMPARE(v2.options->command, Cli::Command::Push);
    QCOMPARE(v2.options->pushIds, (QList<qint64>{3, 4}));
    // An organisation with a bucket selects the token login, a database the user and password
    // login further down. The secret is passed to authorization() and is not part of the command
    // line.
    QVERIFY(v2.options->influx.usesToken());
    QCOMPARE(v2.options->influx.writeUrl().toString(QUrl::FullyEncoded),
             QStringLiteral("https://db.lab:8086/influx/api/v2/write?org=lab%20%26%20co&bucket=a%3Db%2Bc&precision=s"));
    QCOMPARE(v2.options->influx.authorization(QStringLiteral("t0k")), QByteArray("Token t0k"));

    const auto v1 = Cli::parse({"download", "--push", "--url", "http://h:8086", "--db", "bench", "--user", "me",
                                "--start", "2026-12-17T09:30:00+01:00"});
    // The same target options serve a download with --push. A database leads to the "/write"
    // address, with the database as a query parameter and the user left out of it.
    QVERIFY2(v1.options, qPrintable(v1.error));
    QVERIFY(v1.options->push);
    QCOMPARE(v1.options->influx.writeUrl().toString(QUrl::FullyEncoded),
             QStringLiteral("http://h:8086/write?db=bench&precision=s"));
    // HTTP basic authentication: the scheme name, then the base64 form of "me:pw".
    QCOMPARE(v1.options->influx.authorization(QStringLiteral("pw")), "Basic " + QByteArray("me:pw").toBase64());
    // The key names the target by address and database; the user "me" given above does not show in
    // it.
    QCOMPARE(v1.options->influx.key(), QStringLiteral("http://h:8086 db=bench"));
    // The offset in --start counts: 09:30 at +01:00 is 08:30 UTC. Comparing in UTC keeps the test
    // independent of the machine's time zone.
    QCOMPARE(v1.options->start->toUTC(), QDateTime(QDate(2026, 12, 17), QTime(8, 30), Qt::UTC));
    const auto pending = Cli::parse({"push", "--pending", "--url", "http://h:8086", "--db", "bench"});
    QVERIFY(pending.options && pending.options->pending);
    QVERIFY(pending.options->influx.authorization(QString()).isEmpty()); // no user: no login
    QVERIFY(Cli::parse({"download", "-f", "influx"}).options->influxLines);
}

void TestCli::parseDownload() {
    const auto parsed = Cli::parse({"--demo", "download", "--device", "/dev/hidraw3", "--type", "energy,power",
                                    "--rate", "4", "--name", "Run A", "-o", "out.csv"});
    QVERIFY(parsed.options);
    const Cli::Options &o = *parsed.options;
    QVERIFY(o.demo);
    QCOMPARE(o.command, Cli::Command::Download);
    QCOMPARE(o.devicePath, QStringLiteral("/dev/hidraw3"));
    // The order given is kept, energy before power, because it becomes the order of the columns.
    QCOMPARE(o.types, (QList<Quantity>{Quantity::Energy, Quantity::Power}));
    QCOMPARE(o.rate, SamplingInterval::Seconds4);
    QCOMPARE(o.names, (QStringList{"Run A"}));
    QCOMPARE(o.output, QStringLiteral("out.csv"));
    // With no options the download goes to standard output, shown as "-", and holds power alone.
    QCOMPARE(Cli::parse({"download"}).options->output, QStringLiteral("-"));
    QCOMPARE(Cli::parse({"download"}).options->types, (QList<Quantity>{Quantity::Power}));
}

void TestCli::defaultColumnNames() {
    const Quantity P = Quantity::Power, E = Quantity::Energy;
    // A type that comes again gets a number, so the third column is "Power 2" and no two headers
    // are alike.
    QCOMPARE(Cli::columnNames({P, E, P}, {}), (QStringList{"Power", "Energy", "Power 2"}));
    // Names are handed out from the left, and the columns beyond them fall back to the name of
    // their type.
    QCOMPARE(Cli::columnNames({P, E}, {"Run A"}), (QStringList{"Run A", "Energy"}));
    // A name of blanks counts as not given; it would otherwise leave a column with no visible
    // header.
    QCOMPARE(Cli::columnNames({P}, {"  "}), (QStringList{"Power"}));
}

// Runs the real executable, so this covers both the help texts and their way to standard output
// with status 0.
void TestCli::help() {
    const Run general = runCli({"--help"});
    QCOMPARE(general.exitCode, 0);
    QVERIFY(general.out.contains("Usage: joulix-cli"));
    for (const char *command : {"list", "download", "set-rate", "erase"}) {
        const Run r = runCli({command, "--help"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QByteArray("joulix-cli [--demo] ") + command), r.out.constData());
    }
    QVERIFY(runCli({"download", "--help"}).out.contains("--type"));
    // The spaces around each number matter: "  1 " can't be satisfied by the entry for 130, nor by
    // a digit inside a sentence.
    for (const char *status : {"  0 ", "  1 ", "  2 ", "  3 ", "  4 ", "  5 ", "  6 ", "  7 ", "  130 "})
        QVERIFY2(general.out.contains(status), status);
    const Run version = runCli({"--version"});
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.out.startsWith("joulix-cli "));
}

void TestCli::listMeters() {
    const Run r = runCli({"list"}, {"JOULIX_SIM_METERS=2"});
    QCOMPARE(r.exitCode, 0);
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    // One header line and one line per meter, with fields divided by tabs since product names
    // contain spaces.
    QCOMPARE(lines.size(), 1 + 2);
    QCOMPARE(lines[0], QByteArray("PATH\tID\tPRODUCT\tMANUFACTURER\tSERIAL"));
    QCOMPARE(lines[1], QByteArray("/dev/hidraw-sim0\t1234:5678\tJoulix Energy Meter\tJoulix\tJX0001"));
}

// Finding no meter is a valid answer for list, so the status is 0 and not even the header is
// printed. A download in the same situation ends with 3.
void TestCli::listWithoutMeters() {
    const Run r = runCli({"list"}, {"JOULIX_SIM_METERS=0"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.isEmpty());
}

void TestCli::downloadMatchesWindowExport() {
    // The count is given to the child process only. The comparison below holds as long as the
    // meter inside this process yields the same 300 records, as windowCsv passes no count on.
    const Run r = runCli({"download"}, {"JOULIX_SIM_RECORDS=300"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.startsWith("Time (s),Power (W)\n"));
    QByteArray expected;
    windowCsv("1", expected);
    // Catches a timeout inside windowCsv, which returns with the buffer empty and does not end
    // this test by itself.
    QVERIFY(!expected.isEmpty());
    // Compared byte for byte, so number format, column name and line ends have to agree too.
    QCOMPARE(r.out, expected);
    QVERIFY(r.err.contains("downloaded 300 records"));
}

void TestCli::downloadAtRateTwoDropsOddTimes() {
    // The 40 records fall on seconds 1 to 40. An interval of 2 s keeps the even ones, which gives
    // the 20 kept and 20 left out in the summary.
    const Run r = runCli({"download", "--rate", "2"}, {"JOULIX_SIM_RECORDS=40"});
    QCOMPARE(r.exitCode, 0);
    // The summary says what the interval filter left out.
    QVERIFY2(r.err.contains("downloaded 40 records from /dev/hidraw-sim0 in ") &&
                 r.err.contains("; 20 kept (left out: 20 off the 2 s interval); wrote standard output"),
             r.err.constData());
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 1 + 41); // header, then seconds 0..40
    // lines[0] is the header and lines[1] is second 0, so second k is at k + 1. Second 3 is kept
    // as a row with an empty field after the comma, and second 4 has a value: thinning empties
    // fields but removes no rows.
    for (int k = 1; k <= 40; ++k) {
        const QString value = QString::fromUtf8(lines[k + 1]).section(',', 1);
        QVERIFY2((k % 2 == 0) == !value.isEmpty(), lines[k + 1].constData());
    }
}

void TestCli::downloadSeveralTypesToFile() {
    QTemporaryDir dir;
    const QString file = dir.filePath("run.csv");
    const Run r =
        runCli({"download", "--type", "voltage,current", "--name", "Bus", "-o", file}, {"JOULIX_SIM_RECORDS=20"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.isEmpty());
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray csv = written.readAll();
    QVERIFY(csv.startsWith("Time (s),Bus (V),Current (A)\n"));
    // One header and the rows for seconds 0 to 20 make 22 line ends, the last line having one as
    // well.
    QCOMPARE(csv.count('\n'), 1 + 21);
}

// Which format a download takes: --format if given, otherwise the extension of the output,
// otherwise CSV.
void TestCli::outputFormat_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<ExportFormat>("format");
    QTest::newRow("standard output") << QStringList{"download"} << ExportFormat::Csv;
    QTest::newRow(".csv") << QStringList{"download", "-o", "run.csv"} << ExportFormat::Csv;
    QTest::newRow(".sr") << QStringList{"download", "-o", "run.sr"} << ExportFormat::Sigrok;
    // The extension is matched without regard to case.
    QTest::newRow(".SR") << QStringList{"download", "-o", "RUN.SR"} << ExportFormat::Sigrok;
    QTest::newRow("no extension") << QStringList{"download", "-o", "run"} << ExportFormat::Csv;
    // Only the last part of the path counts; the folder "a.sr" must not turn a file without
    // extension into a session.
    QTest::newRow(".sr in a folder's name") << QStringList{"download", "-o", "a.sr/run"} << ExportFormat::Csv;
    QTest::newRow("--format wins over .sr")
        << QStringList{"download", "-o", "run.sr", "--format", "csv"} << ExportFormat::Csv;
    QTest::newRow("--format sr to a .csv")
        << QStringList{"download", "--format=sr", "-o", "run.csv"} << ExportFormat::Sigrok;
    // Standard output has no name to go by, so --format is the way to get a session there.
    QTest::newRow("-f sr to standard output") << QStringList{"download", "-fsr"} << ExportFormat::Sigrok;
}

void TestCli::outputFormat() {
    QFETCH(QStringList, arguments);
    QFETCH(ExportFormat, format);
    const auto parsed = Cli::parse(arguments);
    QVERIFY2(parsed.options, qPrintable(parsed.error));
    QCOMPARE(parsed.options->format, format);
}

// The .sr file holds, second by second, the values the CSV download writes;
// Debian's sigrok-cli reads them back.
void TestCli::downloadAsSigrokSession() {
    QTemporaryDir dir;
    // Shared by both runs, so the CSV and the session differ in nothing but the format. They are
    // two separate downloads, and the comparison relies on the simulated meter giving the same
    // records both times.
    const QStringList common{"download", "--rate", "2", "--type", "power,voltage", "--name", "Run A"};
    const QStringList environment{"JOULIX_SIM_RECORDS=40"};
    const Run csv = runCli(common, environment);
    QVERIFY2(csv.exitCode == 0, csv.err.constData());
    const QString file = dir.filePath("run.sr");
    const Run sr = runCli(common + QStringList{"-o", file}, environment);
    QVERIFY2(sr.exitCode == 0, sr.err.constData());
    QVERIFY(sr.out.isEmpty());
    QVERIFY(sr.err.contains("wrote " + file.toUtf8()));
    // These four bytes are the signature of a zip archive's first local file header.
    QVERIFY(readFile(file).startsWith("PK\x03\x04")); // a zip archive

#ifndef _WIN32
    QProcess sigrok;
    sigrok.start(QStringLiteral("sigrok-cli"),
                 {QStringLiteral("-i"), file, QStringLiteral("-O"), QStringLiteral("csv")});
    // A missing sigrok-cli ends up here too, since waiting on a process that never started fails;
    // hence the hint in the message.
    QVERIFY2(sigrok.waitForFinished(30000), "sigrok-cli did not run (Debian's sigrok-cli must be installed)");
    QCOMPARE(sigrok.exitCode(), 0);
    // Its CSV rows follow a header of one unit per channel (every session
    // channel reads as "V DC"); the lines before it are its own notes.
    QList<QByteArray> read = sigrok.readAllStandardOutput().split('\n');
    // Power and voltage make two channels, hence two units in the header. A change to the types in
    // the shared arguments has to be followed here.
    const qsizetype header = read.indexOf("V DC,V DC");
    QVERIFY(header >= 0);
    read = read.mid(header + 1);
    // Splitting leaves an empty piece after the last line end, which would spoil the row count
    // below.
    read.removeAll(QByteArray());
    QList<QByteArray> written = csv.out.trimmed().split('\n');
    written.removeFirst(); // the header
    QCOMPARE(read.size(), written.size());
    for (qsizetype k = 0; k < written.size(); ++k) {
        const QList<QByteArray> want = written[k].split(',');
        const QList<QByteArray> got = read[k].split(',');
        // A CSV row has the time and two values, a session row the two values only. Channel c
        // therefore belongs to CSV field c + 1.
        QCOMPARE(got.size(), want.size() - 1); // no time column
        for (qsizetype c = 0; c < got.size(); ++c) {
            const QByteArray &field = want[c + 1];
            // At the 2 s interval odd seconds have empty CSV fields. A session has a fixed sample
            // rate and can't leave one out, so it holds not-a-number there.
            if (field.isEmpty()) {
                QCOMPARE(got[c], QByteArray("nan"));
                continue;
            }
            const float expected = field.toFloat();
            // The tolerance is relative, about 5e-6 for a reading of 5. An expected value of zero
            // leaves none and must match exactly.
            QVERIFY2(qAbs(got[c].toFloat() - expected) <= qAbs(expected) * 1e-6f,
                     qPrintable(QStringLiteral("second %1: %2 against %3").arg(k).arg(got[c], field)));
        }
    }
#endif
}

// joulix-cli stats on a small log: the figures, as JSON and as the table the
// statistics' Copy gives, and the failures with their statuses.
void TestCli::statsOfAFile_data() {
    QTest::addColumn<QStringList>("arguments"); // FILE stands for the log
    QTest::addColumn<int>("exitCode");
    // name=value pairs of the JSON's columns, or the table's lines; for a
    // failure, the start of the message
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("every column, as JSON") << QStringList{"stats", "FILE", "--json"} << 0
                                           << QStringList{"0 name=P, \"1\"",
                                                          "0 type=power",
                                                          "0 records=4",
                                                          "0 duration_s=3",
                                                          "0 min=2",
                                                          "0 mean=" + QString::number(13 / 3.0, 'g', 17),
                                                          "0 uncovered_s=0",
                                                          "4 uncovered_s=0",
                                                          "0 max=6",
                                                          "0 energy_j=13",
                                                          "0 energy_wh=" + QString::number(13 / 3600.0, 'g', 17),
                                                          "1 type=energy",
                                                          "1 energy_j=12",
                                                          "1 mean_power_w=4",
                                                          "2 charge_mah=1.25",
                                                          "2 unit=A",
                                                          "3 min=5",
                                                          "3 max=5.1",
                                                          "3 records=4"};
    // From 0.5 s to 2 s leaves the records at seconds 1 and 2; nothing is interpolated at 0.5. P
    // gives (4 + 6)/2 = 5 J, E 106 - 102 = 4 J, and I (1 + 2)/2 = 1.5 A s.
    QTest::newRow("a range, as JSON") << QStringList{"stats", "FILE", "--json", "--from", "0.5", "--to=2"} << 0
                                      << QStringList{"0 records=2", "0 energy_j=5", "1 energy_j=4", "1 mean_power_w=4",
                                                     "2 charge_mah=" + QString::number(1.5 / 3.6, 'g', 17)};
    // One record spans no time, so a mean power would divide by zero and is null instead. The
    // minimum of a column without records is null as well, while its count is a plain 0.
    QTest::newRow("a column without records in the range")
        << QStringList{"stats", "FILE", "--json", "--from", "3"} << 0
        << QStringList{"0 records=1", "0 duration_s=0", "1 mean_power_w=null", "4 records=0", "4 min=null"};
    // The table prints 10 significant digits where the JSON prints 17, enough to restore a double.
    // Charge and mean power do not apply to a power series, so its line ends in two empty cells.
    QTest::newRow("as the Copy's table")
        << QStringList{"stats", "FILE"} << 0
        << QStringList{"Series\tType\tUnit\tRecords\tDuration (s)\tMin\tMean\tMax\tEnergy (J)\tEnergy "
                       "(Wh)\tCharge (mAh)\tMean power (W)",
                       "P, \"1\"\tpower\tW\t4\t3\t2\t" + QString::number(13 / 3.0, 'g', 10) + "\t6\t13\t" +
                           QString::number(13 / 3600.0, 'g', 10) + "\t\t"};
    // A log with no records from 3 s to 20 s: the figures count the 4 s the
    // records cover.
    QTest::newRow("a log with a gap, as JSON")
        << QStringList{"stats", "FILE.gaps", "--json"} << 0
        << QStringList{"0 records=6",      "0 duration_s=4",   "0 uncovered_s=17",
                       "0 mean=1.375",     "0 energy_j=5.5",   "1 energy_j=16",
                       "1 mean_power_w=4", "1 uncovered_s=17", "2 charge_mah=" + QString::number(5.5 / 3.6, 'g', 17),
                       "4 records=0",      "4 uncovered_s=0"};
    // The column without records has no line in the table, though the JSON lists it. After a blank
    // line come the notes on time left out. E's mean of 79 is the trapezoid sum 101 + 104 + 109 +
    // 2 = 316 over the 4 covered seconds.
    QTest::newRow("a log with a gap, as the Copy's table")
        << QStringList{"stats", "FILE.gaps"} << 0
        << QStringList{"Series\tType\tUnit\tRecords\tDuration (s)\tMin\tMean\tMax\tEnergy (J)\tEnergy "
                       "(Wh)\tCharge (mAh)\tMean power (W)",
                       "P\tpower\tW\t6\t4\t0\t1.375\t3\t5.5\t" + QString::number(5.5 / 3600.0, 'g', 10) + "\t\t",
                       "E\tenergy\tJ\t6\t4\t0\t79\t112\t16\t" + QString::number(16 / 3600.0, 'g', 10) + "\t\t4",
                       "I\tcurrent\tA\t6\t4\t1\t1.375\t2\t\t\t" + QString::number(5.5 / 3.6, 'g', 10) + "\t",
                       "U\tvoltage\tV\t6\t4\t5\t5\t5\t\t\t\t",
                       "",
                       "P\tover 4 s of records; 17 s without records left out",
                       "E\tover 4 s of records; 17 s without records left out",
                       "I\tover 4 s of records; 17 s without records left out",
                       "U\tover 4 s of records; 17 s without records left out",
                       ""};
    // The file itself can be read, so this is the status for no records, 6, and not 8 as in the
    // rows for unreadable files.
    QTest::newRow("a range without records") << QStringList{"stats", "FILE", "--from", "10", "--to", "20"} << 6
                                             << QStringList{"joulix-cli: FILE holds no records from 10 s to 20 s"};
    // The message ends before the cause, whose wording comes from the system and is not fixed
    // here.
    QTest::newRow("a missing file") << QStringList{"stats", "FILE.missing"} << 8
                                    << QStringList{"joulix-cli: cannot read FILE.missing: "};
    // Any text file may be named by mistake, so the message has to give the place where reading
    // stopped.
    QTest::newRow("not a CSV of ours") << QStringList{"stats", "FILE.other"} << 8
                                       << QStringList{"joulix-cli: cannot read FILE.other: line 1, column 1: "};
    QTest::newRow("--from after --to") << QStringList{"stats", "FILE", "--from", "5", "--to", "1"} << 2
                                       << QStringList{"joulix-cli: --from 5 is after --to 1"};
    // Usage errors end with 2 and are found before any file matters; the row below gives a stats
    // option to another command.
    QTest::newRow("no file") << QStringList{"stats"} << 2 << QStringList{"joulix-cli: stats needs a CSV file"};
    QTest::newRow("--from is for stats") << QStringList{"download", "--from", "5"} << 2
                                         << QStringList{"joulix-cli: --from does not apply to download"};
}

void TestCli::statsOfAFile() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QString log = dir.filePath("log.csv");
    // An empty fourth column: its series has no record at all.
    writeFile(log, "Time (s),\"P, \"\"1\"\" (W)\",E (J),I (A),U (V),Empty (W)\n"
                   "0,2,100,1,5,\n1,4,102,1,5,\n2,6,106,2,5.1,\n3,4,112,2,5,\n");
    // A line in a different format entirely, which fails at its very first field.
    writeFile(log + ".other", "root:x:0:0\n");
    // Seconds 3 and 20 are neighbours with 17 s between them. P gives 0 + 1.5 + 3 J before the gap
    // and 1 J after it, 5.5 J over 4 s, a mean of 1.375 W. E falls from 112 to 0 across the gap;
    // each stretch is counted alone, 12 + 4 = 16 J, so that fall does not enter.
    writeFile(log + ".gaps", "Time (s),P (W),E (J),I (A),U (V),Empty (W)\n"
                             "0,0,100,1,5,\n1,0,102,1,5,\n2,3,106,2,5,\n3,3,112,2,5,\n20,1,0,1,5,\n21,1,4,1,5,\n");
    // The rows are made before the temporary folder exists, so they carry the word FILE. The
    // replacement works inside a string too: "FILE.gaps" becomes the log's path with ".gaps" after
    // it.
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("FILE"), log);
    for (QString &line : expected)
        line.replace(QStringLiteral("FILE"), log);
    const Run r = runCli(arguments);
    QVERIFY2(r.exitCode == exitCode, r.err.constData());
    // A failure must leave standard output empty, so that a script reading it does not take half a
    // result for a whole one.
    if (exitCode != 0) {
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.startsWith(expected.first().toUtf8()), r.err.constData());
        return;
    }
    if (!arguments.contains("--json")) {
        const QStringList lines = QString::fromUtf8(r.out).split('\n');
        // Only the lines a row lists are compared; further output is not looked at. value() gives
        // an empty string past the end, so an output that is too short fails on a mismatch and not
        // on an index.
        for (qsizetype i = 0; i < expected.size(); ++i)
            QCOMPARE(lines.value(i), expected[i]);
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(r.out, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    const QJsonArray columns = document.object().value("columns").toArray();
    // Both logs have five columns, and the one without records is still counted.
    QCOMPARE(columns.size(), 5);
    for (const QString &pair : expected) {
        // The row text '0 name=P, "1"' is taken apart as index 0, key "name" and value 'P, "1"'.
        // The index ends at the first space and the key at the first '=', so the value may hold
        // spaces and commas.
        const int index = pair.section(' ', 0, 0).toInt();
        const QString key = pair.section(' ', 1).section('=', 0, 0);
        const QString want = pair.section('=', 1);
        const QJsonValue value = columns[index].toObject().value(key);
        // Undefined means that the key is missing, which is a fault; null is a proper answer for a
        // figure that can't be worked out, and passes on to be compared as "null".
        QVERIFY2(!value.isUndefined(), qPrintable(pair));
        const QString got = value.isNull()     ? QStringLiteral("null")
                            : value.isDouble() ? QString::number(value.toDouble(), 'g', 17)
                                               : value.toString();
        // The fuzzy comparison allows for the last digits of a calculated double. It is of no use
        // against zero, but a zero matches as the text "0" already.
        QVERIFY2(got == want || (value.isDouble() && qFuzzyCompare(value.toDouble(), want.toDouble())),
                 qPrintable(pair + QStringLiteral(" but got ") + got));
    }
}

// Every download is kept unless --no-history; the history lists them, newest
// first, and exports one exactly as the download wrote it.
void TestCli::downloadsAreKeptInTheHistory() {
    QTemporaryDir data;
    // A history of its own for this test, in a folder that is new, so IDs start at 1. Each run
    // that is to share it must be given this variable.
    const QString home = QStringLiteral("JOULIX_HISTORY_PATH=") + data.filePath("joulix/history.sqlite");
    const Run first = runCli({"download", "--type", "power,voltage"}, {"JOULIX_SIM_RECORDS=120", home});
    QVERIFY2(first.exitCode == 0, first.err.constData());
    QVERIFY(first.err.contains("; history download 1\n"));
    // The run without history must not use up an ID either: the next one kept is download 2.
    const Run unkept = runCli({"download", "--no-history"}, {"JOULIX_SIM_RECORDS=30", home});
    QCOMPARE(unkept.exitCode, 0);
    QVERIFY(!unkept.err.contains("history"));
    // --quiet drops the report but not the keeping, which the two entries below confirm.
    const Run second = runCli({"download", "-q"}, {"JOULIX_SIM_RECORDS=40", home});
    QCOMPARE(second.exitCode, 0);

    const Run list = runCli({"history", "--json"}, {home});
    QVERIFY2(list.exitCode == 0, list.err.constData());
    const QJsonArray downloads = QJsonDocument::fromJson(list.out).array();
    QCOMPARE(downloads.size(), 2);
    // Newest first: entry 0 is the 40-record download with ID 2, entry 1 the one with 120 records.
    const QJsonObject newest = downloads[0].toObject();
    QCOMPARE(newest.value("id").toInteger(), 2);
    QCOMPARE(newest.value("records").toInteger(), 40);
    QCOMPARE(downloads[1].toObject().value("records").toInteger(), 120);
    QCOMPARE(newest.value("product").toString(), QStringLiteral("Joulix Energy Meter"));
    QCOMPARE(newest.value("serial").toString(), QStringLiteral("JX0001"));
    QCOMPARE(newest.value("interval_s").toInteger(), 1);
    const QDateTime time = QDateTime::fromString(newest.value("time").toString(), Qt::ISODate);
    QVERIFY(time.isValid());
    // Ten minutes of slack leave room for a slow machine and still catch a time that is off by a
    // whole time zone.
    QVERIFY(qAbs(time.secsTo(QDateTime::currentDateTime())) < 600);

    const Run table = runCli({"history"}, {home});
    QCOMPARE(table.exitCode, 0);
    const QList<QByteArray> lines = table.out.trimmed().split('\n');
    // The header and two downloads; the one made with --no-history must not appear.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].startsWith("ID\tTime\tMeter"));
    QVERIFY(lines[1].startsWith("2\t"));

    // Exported, the first is the CSV its download wrote.
    const Run exported = runCli({"history", "export", "1", "--type", "power,voltage"}, {home});
    QVERIFY2(exported.exitCode == 0, exported.err.constData());
    // The types are named again in the export, in the order of the download. Left out, the
    // comparison would be with a different set of columns.
    QCOMPARE(exported.out, first.out);
}

void TestCli::historyExport_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // the start of standard error; "" on success
    QTest::newRow("a sigrok session") << QStringList{"history", "export", "1", "-o", "FOLDER/run.sr"} << 0 << "";
    QTest::newRow("at rate 2") << QStringList{"history", "export", "1", "-r", "2", "-o", "FOLDER/run.csv"} << 0 << "";
    // An ID that is well formed but unknown is a failure to read the history, status 8; the
    // malformed ones below are usage errors, status 2.
    QTest::newRow("no such download") << QStringList{"history", "export", "7"} << 8
                                      << "joulix-cli: cannot read download 7 of the history: no such download";
    QTest::newRow("no ID") << QStringList{"history", "export"} << 2
                           << "joulix-cli: history export takes one download ID";
    QTest::newRow("a bad ID") << QStringList{"history", "export", "x1"} << 2 << "joulix-cli: invalid download ID 'x1'";
    QTest::newRow("an unknown word") << QStringList{"history", "show"} << 2
                                     << "joulix-cli: unknown history command 'show'";
    QTest::newRow("--type without export")
        << QStringList{"history", "--type", "power"} << 2 << "joulix-cli: --type is for history export";
    QTest::newRow("--no-history is for download")
        << QStringList{"history", "--no-history"} << 2 << "joulix-cli: --no-history does not apply to history";
}

void TestCli::historyExport() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir data;
    const QString home = QStringLiteral("JOULIX_HISTORY_PATH=") + data.filePath("joulix/history.sqlite");
    // Fills the new history with one download, whose ID is 1, the one the successful rows export.
    QCOMPARE(runCli({"download", "-q"}, {"JOULIX_SIM_RECORDS=20", home}).exitCode, 0);
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("FOLDER"), data.path());
    const Run r = runCli(arguments, {home});
    QVERIFY2(r.exitCode == exitCode, r.err.constData());
    if (exitCode != 0) {
        QVERIFY2(r.err.startsWith(message.toUtf8()), r.err.constData());
        return;
    }
    // Rows that succeed must contain "-o": if it were absent, indexOf would give -1 and the first
    // word of the command would be taken for the file.
    const qsizetype output = arguments.indexOf("-o") + 1;
    const QString file = arguments[output];
    const QByteArray exported = readFile(file);
    // The same file as the download writes from the meter (a sigrok
    // session's archive stamps its entries with the time: the same entries).
    QStringList direct = QStringList{"download", "-q", "--no-history"} + arguments.mid(3);
    // The comparison file gets a prefix but keeps its extension, as the extension decides the
    // format. The arguments after "history export 1" are reused, so an option such as "-r 2"
    // applies to both files.
    const QString directFile = QFileInfo(file).absolutePath() + "/direct-" + QFileInfo(file).fileName();
    direct[direct.indexOf("-o") + 1] = directFile;
    // The same record count as the stored download, this time straight from the meter and without
    // an entry in a history.
    QCOMPARE(runCli(direct, {"JOULIX_SIM_RECORDS=20"}).exitCode, 0);
    const QByteArray downloaded = readFile(directFile);
    if (file.endsWith(".sr")) {
        // The archives are compared entry by entry, names first and then contents, since the
        // stored times differ between two runs.
        const SigrokZip::ZipContents fromHistory = SigrokZip::readZip(file);
        const SigrokZip::ZipContents fromMeter = SigrokZip::readZip(directFile);
        // Both must have opened before their lists are indexed.
        QVERIFY(fromHistory.opened && fromMeter.opened);
        QCOMPARE(fromHistory.names, (QStringList{"version", "metadata", "analog-1-1-1"}));
        QCOMPARE(fromHistory.names, fromMeter.names);
        for (qsizetype i = 0; i < fromMeter.bytes.size(); ++i)
            QVERIFY2(fromHistory.bytes[i] == fromMeter.bytes[i], qPrintable(fromMeter.names[i]));
        // The 20 records are seconds 1 to 20; the grid starts at second 0.
        QCOMPARE(SigrokZip::channelSamples(fromHistory, 1).size(), std::size_t(21));
    } else {
        QVERIFY(exported.startsWith("Time (s),Power (W)\n"));
        QCOMPARE(exported, downloaded);
    }
}

// A note added by joulix-cli note reads back from notes, notes --json and
// history --json with its text as written.
void TestCli::notesRoundTrip() {
    QTemporaryDir data;
    const QString home = QStringLiteral("JOULIX_HISTORY_PATH=") + data.filePath("joulix/history.sqlite");
    QCOMPARE(runCli({"download", "-q"}, {"JOULIX_SIM_RECORDS=20", home}).exitCode, 0);
    // A text with a comma, quotes, a no-break space, a line break and an umlaut, so a fault in
    // quoting or encoding at any stage would change it.
    const QString text = QStringLiteral("load \"B\", 2\u00a0A\nLadeger\u00e4t");
    const Run range = runCli({"note", "1", "--from", "4", "--to", "9", text}, {home});
    QVERIFY2(range.exitCode == 0, range.err.constData());
    QCOMPARE(range.err, QByteArray("note 1 added to download 1\n"));
    // The options may stand before the ID. This note is added second but lies at second 2, ahead
    // of the range from 4 to 9, so listing by time and listing by ID give different orders.
    const Run at = runCli({"note", "--at=2", "1", "plugged in"}, {home});
    QVERIFY2(at.exitCode == 0, at.err.constData());

    const Run listed = runCli({"notes", "1"}, {home});
    QVERIFY2(listed.exitCode == 0, listed.err.constData());
    // One line a note, by time; a line break in a text is a space.
    QCOMPARE(QString::fromUtf8(listed.out),
             QStringLiteral("2\tplugged in\n4-9\tload \"B\", 2\u00a0A Ladeger\u00e4t\n"));

    const Run json = runCli({"notes", "1", "--json"}, {home});
    QVERIFY2(json.exitCode == 0, json.err.constData());
    const QJsonArray notes = QJsonDocument::fromJson(json.out).array();
    QCOMPARE(notes.size(), 2);
    QCOMPARE(notes[0].toObject().value("at_s").toInteger(), 2);
    // A note on a single moment has no end. The key is still present, with null, so a reader can
    // rely on the same keys in each entry.
    QVERIFY(notes[0].toObject().value("end_s").isNull());
    QVERIFY(notes[0].toObject().contains("end_s"));
    const QJsonObject second = notes[1].toObject();
    // ID 1 in second place shows that the order is by time and that the IDs remain those given on
    // adding.
    QCOMPARE(second.value("id").toInteger(), 1);
    QCOMPARE(second.value("at_s").toInteger(), 4);
    QCOMPARE(second.value("end_s").toInteger(), 9);
    // The JSON keeps the line break that the plain listing turns into a space.
    QCOMPARE(second.value("text").toString(), text);
    const QDateTime created = QDateTime::fromString(second.value("created").toString(), Qt::ISODate);
    QVERIFY(qAbs(created.secsTo(QDateTime::currentDateTime())) < 600);

    const Run history = runCli({"history", "--json"}, {home});
    QVERIFY2(history.exitCode == 0, history.err.constData());
    // The history holds the same array as notes --json, so the two outputs must agree in each key
    // and in the order.
    QCOMPARE(QJsonDocument::fromJson(history.out).array()[0].toObject().value("notes").toArray(), notes);
}

// Rows with status 2 are refused for how they are written, those with 8 because the history has no
// such download.
void TestCli::noteErrors_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // the start of standard error
    const QString usage = QStringLiteral("joulix-cli: note takes --at S, or --from S --to S");
    QTest::newRow("neither --at nor a range") << QStringList{"note", "1", "x"} << 2 << usage;
    QTest::newRow("--at and a range") << QStringList{"note", "1", "--at", "1", "--from", "1", "--to", "2", "x"} << 2
                                      << usage;
    QTest::newRow("--from without --to") << QStringList{"note", "1", "--from", "1", "x"} << 2
                                         << "joulix-cli: a range takes both --from S and --to S";
    // Written with '=', so that "-3" arrives as the value of --at and not as an option of its own.
    QTest::newRow("a negative time") << QStringList{"note", "1", "--at=-3", "x"} << 2
                                     << "joulix-cli: --at takes whole seconds of the download, 0 or more";
    QTest::newRow("a time that is no number") << QStringList{"note", "1", "--to", "5s", "--from", "1", "x"} << 2
                                              << "joulix-cli: --to takes whole seconds of the download";
    QTest::newRow("--from after --to") << QStringList{"note", "1", "--from", "9", "--to", "4", "x"} << 2
                                       << "joulix-cli: --from 9 is after --to 4";
    QTest::newRow("no text") << QStringList{"note", "1", "--at", "1"} << 2
                             << "joulix-cli: note takes a download ID and one text";
    // A text of blanks alone counts as no text and gives the same message as leaving it out.
    QTest::newRow("an empty text") << QStringList{"note", "1", "--at", "1", " "} << 2
                                   << "joulix-cli: note takes a download ID and one text";
    QTest::newRow("a bad ID") << QStringList{"note", "x1", "--at", "1", "x"} << 2
                              << "joulix-cli: invalid download ID 'x1'";
    QTest::newRow("--at is for note") << QStringList{"notes", "1", "--at", "1"} << 2
                                      << "joulix-cli: --at does not apply to notes";
    QTest::newRow("--json is for notes") << QStringList{"note", "1", "--at", "1", "x", "--json"} << 2
                                         << "joulix-cli: --json does not apply to note";
    // An unknown download, as history export and push say it.
    QTest::newRow("note on no such download") << QStringList{"note", "7", "--at", "1", "x"} << 8
                                              << "joulix-cli: cannot read download 7 of the history: no such download";
    QTest::newRow("notes of no such download") << QStringList{"notes", "7"} << 8
                                               << "joulix-cli: cannot read download 7 of the history: no such download";
}

void TestCli::noteErrors() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir data;
    const QString home = QStringLiteral("JOULIX_HISTORY_PATH=") + data.filePath("joulix/history.sqlite");
    // Download 1 has to exist, or the rows that name it could fail for want of a download and not
    // for their own fault.
    QCOMPARE(runCli({"download", "-q"}, {"JOULIX_SIM_RECORDS=20", home}).exitCode, 0);
    const Run r = runCli(arguments, {home});
    QVERIFY2(r.exitCode == exitCode, r.err.constData());
    QVERIFY2(r.err.startsWith(message.toUtf8()), r.err.constData());
    // Nothing was kept.
    const Run listed = runCli({"notes", "1"}, {home});
    // Status 0 with nothing printed: a download without notes is no error, and the refused command
    // left no trace.
    QCOMPARE(listed.exitCode, 0);
    QCOMPARE(listed.out, QByteArray());
}

// A history that cannot be opened or written never fails the download: one
// warning, the file written, status 0.
void TestCli::anUnusableHistoryCostsAWarningOnly() {
    QTemporaryDir data;
    // A plain file takes the name of the folder the history needs, so the database can't be
    // created by any user, root included.
    writeFile(data.filePath("joulix"), "a file where the history's folder should be");
    QTemporaryDir out;
    const QString file = out.filePath("run.csv");
    const Run r = runCli({"download", "-o", file}, {"JOULIX_SIM_RECORDS=20", "JOULIX_HISTORY_PATH=" + data.filePath("joulix/history.sqlite")});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // Exactly one, so the failure is not reported a second time at a later step of the same
    // download.
    QCOMPARE(r.err.count("warning"), 1);
    QVERIFY(r.err.contains("joulix-cli: warning: the download is not kept in the history: the history database cannot "
                           "be opened"));
    QVERIFY(readFile(file).startsWith("Time (s),Power (W)\n"));
    // The same bad path is an error for the history command, with status 8, as there is nothing
    // else it could deliver.
    const Run list = runCli({"history"}, {"JOULIX_HISTORY_PATH=" + data.filePath("joulix/history.sqlite")});
    QCOMPARE(list.exitCode, 8);
}

void TestCli::demoFindsBundledMeter() {
    // No library variable: --demo must find the simulated meter beside the executable.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // runCli can only add or replace variables, so this test builds its process by hand to take
    // one away.
    env.remove("JOULIX_HIDAPI_LIBRARY");
    process.setProcessEnvironment(env);
    process.start(cliProgram(), {"--demo", "list"});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    // The line end in front shows that the meter stands on a line of its own below the header.
    QVERIFY(process.readAllStandardOutput().contains("\n/dev/hidraw-sim0\t1234:5678"));
}

// The table of statuses on the real program: 1 without a HID library, 2 for usage, 3 for no
// matching meter, 5 for output that can't be written, 0 for success. Scripts rely on these
// numbers, so a change to one changes the interface.
void TestCli::exitStatuses_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("usage") << QStringList{"download", "--rate", "3"} << QStringList{} << 2;
    QTest::newRow("no meter") << QStringList{"download"} << QStringList{"JOULIX_SIM_METERS=0"} << 3;
    // --yes is given, so the missing meter is the only thing that can stop the erase.
    QTest::newRow("no meter at path") << QStringList{"erase", "--yes", "--device", "/dev/hidraw9"} << QStringList{}
                                      << 3;
    QTest::newRow("set-rate, no meter at path")
        << QStringList{"set-rate", "--device=/dev/hidraw9", "2"} << QStringList{} << 3;
    QTest::newRow("no HID library, list")
        << QStringList{"list"} << QStringList{"JOULIX_HIDAPI_LIBRARY=/nonexistent/libhidapi.so"} << 1;
    QTest::newRow("no HID library, erase")
        << QStringList{"erase", "-y"} << QStringList{"JOULIX_HIDAPI_LIBRARY=/nonexistent/libhidapi.so"} << 1;
    // Standard input of the child is a pipe from this test, so nobody can be asked, and the erase
    // is refused instead of going ahead. eraseAsksOnATerminal covers the case with a terminal.
    QTest::newRow("erase without a terminal or --yes") << QStringList{"erase"} << QStringList{} << 2;
    QTest::newRow("repeated option") << QStringList{"download", "-oa.csv", "-ob.csv"} << QStringList{} << 2;
    QTest::newRow("output is a folder") << QStringList{"download", "-o", kFolder} << QStringList{} << 5;
    QTest::newRow("unwritable file") << QStringList{"download", "-o", kUnwritableFile}
                                     << QStringList{"JOULIX_SIM_RECORDS=10"} << 5;
    QTest::newRow("set-rate") << QStringList{"set-rate", "2"} << QStringList{} << 0;
    QTest::newRow("set-rate --device") << QStringList{"set-rate", "--device", "/dev/hidraw-sim0", "2"} << QStringList{}
                                       << 0;
    // The second simulated meter's path is the first one's with "-1" added.
    QTest::newRow("set-rate --device on the second meter")
        << QStringList{"set-rate", "-d/dev/hidraw-sim0-1", "4"} << QStringList{"JOULIX_SIM_METERS=2"} << 0;
    QTest::newRow("erase --yes") << QStringList{"erase", "--yes"} << QStringList{} << 0;
    QTest::newRow("erase --device") << QStringList{"erase", "-y", "--device=/dev/hidraw-sim0"} << QStringList{} << 0;
}

void TestCli::exitStatuses() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(int, exitCode);
    const Run r = runCli(arguments, environment);
    QCOMPARE(r.exitCode, exitCode);
    // A successful row checks the status only, as its output differs from command to command.
    if (exitCode != 0) {
        QCOMPARE(r.err.count('\n'), 1); // one clear line
        QVERIFY(r.err.startsWith("joulix-cli: "));
        QVERIFY2(!hasHanCharacters(r.err), r.err.constData());
        QVERIFY(r.out.isEmpty());
    }
}

// A download that fails, to a file or to standard output: its own exit
// status, one line that names the cause, and the output as it was (an
// earlier file untouched and alone in its folder, nothing on standard output).
void TestCli::aFailedDownloadLeavesTheOutputAlone_data() {
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // the start of the one error line
    // The message stops where the cause begins, and the rest may vary.
    QTest::newRow("meter unplugged mid-download")
        << QStringList{"JOULIX_SIM_RECORDS=2500", "JOULIX_SIM_UNPLUG_AFTER=20"} << 4
        << "joulix-cli: the meter was lost during the download: Failed to receive input report. Error: ";
    // A meter without records has a status of its own, 6, which tells a script that the connection
    // worked.
    QTest::newRow("empty meter") << QStringList{"JOULIX_SIM_RECORDS=0"} << 6 << "joulix-cli: the meter holds no records";
    QTest::newRow("no HID library") << QStringList{"JOULIX_HIDAPI_LIBRARY=/nonexistent/libhidapi.so"} << 1
                                    << "joulix-cli: cannot list HID devices: hidapi library not available";
}

void TestCli::aFailedDownloadLeavesTheOutputAlone() {
    QFETCH(QStringList, environment);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString file = dir.filePath("run.csv");
    // An earlier result that must outlive the failure.
    writeFile(file, "earlier\n");
    // The second pass writes to standard output, yet the file is checked there too, so the folder
    // has to be unchanged after both.
    for (const bool toFile : {true, false}) {
        const Run r = runCli(toFile ? QStringList{"download", "-o", file} : QStringList{"download"}, environment);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.startsWith(message.toUtf8()), r.err.constData());
        QCOMPARE(r.err.count('\n'), 1); // one clear line
        // The size of the message plus one allows for the closing line end; anything larger means
        // that more text follows the expected start.
        QVERIFY(r.err.size() > message.toUtf8().size() + 1); // a cause or what was kept follows
        QVERIFY2(!hasHanCharacters(r.err), r.err.constData());
        QVERIFY(!r.err.contains("Unknown error"));
        QVERIFY(r.out.isEmpty());
        QCOMPARE(readFile(file), QByteArray("earlier\n"));
        // Also finds a temporary file left beside the target.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"run.csv"});
    }
}

void TestCli::interruptWritesNothing() {
#ifdef Q_OS_WIN
    QSKIP("Ctrl+C reaches only a program in the same console on Windows; no signal can be sent from here");
#endif
    // 2500 records have to keep the meter busy for longer than the 1500 ms before the signal. If
    // the simulated meter is made faster, one of the two numbers must follow, or the download is
    // over first and ends with 0.
    const Run r = runCli({"download"}, {"JOULIX_SIM_RECORDS=2500"}, 1500);
    // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by Ctrl+C.
    QCOMPARE(r.exitCode, 130);
    QVERIFY(r.out.isEmpty());
    QVERIFY(r.err.contains("interrupted"));
}

void TestCli::listJson() {
    const Run r = runCli({"list", "--json"}, {"JOULIX_SIM_METERS=2"});
    QCOMPARE(r.exitCode, 0);
    QJsonParseError error{};
    const QJsonArray meters = QJsonDocument::fromJson(r.out, &error).array();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(meters.size(), 2);
    const QJsonObject first = meters[0].toObject();
    QCOMPARE(first["path"].toString(), QStringLiteral("/dev/hidraw-sim0"));
    // The IDs are numbers in the JSON, whereas the table prints them as hexadecimal text,
    // "1234:5678".
    QCOMPARE(first["vendor_id"].toInt(), 0x1234);
    QCOMPARE(first["product_id"].toInt(), 0x5678);
    QCOMPARE(first["product"].toString(), QStringLiteral("Joulix Energy Meter"));
    QCOMPARE(first["manufacturer"].toString(), QStringLiteral("Joulix"));
    QVERIFY(first.contains("serial"));
    // No meters still gives valid JSON, an empty array, where the plain list prints nothing.
    QCOMPARE(runCli({"list", "--json"}, {"JOULIX_SIM_METERS=0"}).out.trimmed(), QByteArray("[\n]"));
}

void TestCli::standardOutputFailure_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("download") << QStringList{"download"};
    QTest::newRow("list") << QStringList{"list"};
    QTest::newRow("list --json") << QStringList{"list", "--json"};
    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("download --help") << QStringList{"download", "--help"};
    QTest::newRow("--version") << QStringList{"--version"};
    // The same full device reached by a file name, so writing through -o has to notice the failure
    // just as the plain output does.
    QTest::newRow("download -o /dev/stdout") << QStringList{"download", "-o", "/dev/stdout"};
}

void TestCli::standardOutputFailure() {
    QFETCH(QStringList, arguments);
#ifdef Q_OS_WIN
    QSKIP("Windows has no always-full device like /dev/full");
#endif
    // Every write to /dev/full fails with "no space left on device". Such an error may surface
    // only when buffered output is flushed, so a program that does not check at the end would
    // return 0 here.
    const Run r = runCli(arguments, {"JOULIX_SIM_RECORDS=30"}, -1, "/dev/full");
    QCOMPARE(r.exitCode, 5);
    const QByteArray last = r.err.trimmed().split('\n').last(); // after any progress
    QVERIFY2(last.startsWith("joulix-cli: cannot write "), r.err.constData());
    QVERIFY2(last.endsWith(": No space left on device"), r.err.constData());
    // Progress lines do not carry the program's name, so this counts the error messages alone.
    QCOMPARE(r.err.count("joulix-cli:"), 1);
    QVERIFY(!r.err.contains("wrote"));
}

void TestCli::outputToDevice() {
#ifdef Q_OS_WIN
    QSKIP("Windows has no /dev/stdout");
#endif
    // A device (here the pipe behind /dev/stdout) is written straight through,
    // never replaced by a temporary file.
    const Run r = runCli({"download", "--output=/dev/stdout"}, {"JOULIX_SIM_RECORDS=40"});
    QCOMPARE(r.exitCode, 0);
    // The CSV arrives through the pipe in Run::out, although the program was given a path.
    QVERIFY(r.out.startsWith("Time (s),Power (W)\n"));
    QCOMPARE(r.out.count('\n'), 1 + 41);
}

void TestCli::fullDiskKeepsOutputFile_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("records");
    // Both outputs are larger than the 1024 bytes the child may write to a file, one by a little
    // and the other by far.
    QTest::newRow("small") << QStringList{"download"} << "300";                                         // about 2 KiB
    QTest::newRow("large") << QStringList{"download", "--type=energy,power,voltage,current"} << "2500"; // 70 KiB
}

void TestCli::fullDiskKeepsOutputFile() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, records);
#ifdef Q_OS_WIN
    QSKIP("Windows has no per-process file size limit (prlimit) to stand in for a full disk");
#endif
    QTemporaryDir dir;
    const QString file = dir.filePath("run.csv");
    // The 40 lines come to 1110 bytes, which is past the child's limit as well: a program that had
    // truncated this file could not even have written it back.
    QByteArray old;
    for (int i = 0; i < 40; ++i)
        old += "line " + QByteArray::number(i) + " of the earlier file\n";
    writeFile(file, old);
    // The limit of 1024 bytes applies to regular files, so the messages through the pipe are not
    // affected. Going past it gives "File too large" in place of a full disk's message, but takes
    // the same path through a failed write.
    const Run r = runCli(arguments + QStringList{"-o", file}, {"JOULIX_SIM_RECORDS=" + records}, -1, {}, 1024);
    QCOMPARE(r.exitCode, 5);
    QVERIFY2(r.err.contains("cannot write " + file.toUtf8() + ": File too large"), r.err.constData());
    QVERIFY(!r.err.contains("wrote"));
    QCOMPARE(readFile(file), old);
    // The unfinished output must be cleared away, not left beside the earlier file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"run.csv"});
}

void TestCli::errorsNameTheRealCause_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("message"); // the cause follows it
    QTest::newRow("no HID library") << QStringList{"list"}
                                    << QStringList{"JOULIX_HIDAPI_LIBRARY=/nonexistent/libhidapi.so"}
                                    << "joulix-cli: cannot list HID devices: hidapi library not available";
    // Only the beginning of the system's wording is fixed, "Is a", the rest being its own.
    QTest::newRow("folder") << QStringList{"download", "--output=/tmp"} << QStringList{}
                            << "joulix-cli: cannot write /tmp: Is a";
    QTest::newRow("missing folder") << QStringList{"download", "-o/nonexistent/dir/run.csv"} << QStringList{}
                                    << "joulix-cli: cannot write /nonexistent/dir/run.csv: ";
}

void TestCli::errorsNameTheRealCause() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QString, message);
    const Run r = runCli(arguments, environment);
    // Any failure will do here; the exact statuses are checked by exitStatuses. What matters is
    // that a specific cause follows the message.
    QVERIFY(r.exitCode != 0);
    QVERIFY2(r.err.startsWith(message.toUtf8()), r.err.constData());
    QCOMPARE(r.err.count('\n'), 1);
    QVERIFY(r.err.size() > message.toUtf8().size() + 1); // a cause follows
    QVERIFY2(!hasHanCharacters(r.err), r.err.constData());
    QVERIFY(!r.err.contains("Unknown error"));
}

void TestCli::progressCountsLikeSummary() {
    const Run r = runCli({"download"}, {"JOULIX_SIM_RECORDS=300"});
    QCOMPARE(r.exitCode, 0);
    const QList<QByteArray> lines = r.err.trimmed().split('\n');
    QVERIFY(lines.size() >= 2);
    // The summary comes last, so the line before it is the final progress report. It must already
    // show all 300 records, or the two would seem to disagree.
    const QByteArray lastProgress = lines[lines.size() - 2];
    QVERIFY2(lastProgress.startsWith("received ") && lastProgress.endsWith(", 300 records"), lastProgress.constData());
    QVERIFY(lines.last().startsWith("downloaded 300 records"));
}

void TestCli::quietAndVerbose() {
    const Run quiet = runCli({"-q", "download"}, {"JOULIX_SIM_RECORDS=120"});
    QCOMPARE(quiet.exitCode, 0);
    // Neither progress nor summary, while the data on standard output stays as it is without -q.
    QVERIFY(quiet.err.isEmpty());
    QVERIFY(quiet.out.startsWith("Time (s),Power (W)\n"));
    const Run verbose = runCli({"list", "--verbose"});
    QCOMPARE(verbose.exitCode, 0);
    // The log goes to standard error, so the list on standard output can still be read by a
    // script, as the next check confirms.
    QVERIFY2(verbose.err.contains(" - "), verbose.err.constData()); // the meter link's own log lines
    QVERIFY(verbose.out.startsWith("PATH\t"));
    // Without --verbose, a missing library is told once, in the tool's own line.
    const Run plain = runCli({"list"}, {"JOULIX_HIDAPI_LIBRARY=/nonexistent/libhidapi.so"});
    QCOMPARE(plain.err.count("hidapi library not available"), 1);
}

void TestCli::windowAppInformationalOptions() {
    // No display and no platform plugin chosen: the window must not even be tried.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    // Each option has to be answered before the program sets up a display; with none to be found,
    // a start of the window would fail or hang until the wait ends.
    for (const char *option : {"--version", "-V", "--help", "-h"}) {
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(appProgram(), {option});
        QVERIFY(app.waitForFinished(20000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        const QByteArray out = app.readAllStandardOutput();
        // One check serves both kinds of option: either the version line, whose number begins with
        // 1, or the usage text.
        QVERIFY2(out.startsWith("joulix 1.") || out.startsWith("Usage: joulix"), out.constData());
    }
#ifdef Q_OS_WIN
    // Skips only what follows; the options above have been checked on Windows as well by then.
    QSKIP("Windows has no always-full device like /dev/full");
#endif
    QProcess full;
    full.setProcessEnvironment(env);
    full.setStandardOutputFile("/dev/full");
    full.start(appProgram(), {"--help"});
    QVERIFY(full.waitForFinished(20000));
    // Any status but 0 is accepted, since the window program is not tied to the list of statuses
    // that joulix-cli documents.
    QVERIFY(full.exitCode() != 0);
    QVERIFY(full.readAllStandardError().contains("No space left on device"));
}

// Only a clear yes erases: "y" or "yes" in either case. An empty answer takes the default shown by
// the capital N in the prompt, and ends with status 7.
void TestCli::eraseAsksOnATerminal_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("yes") << "y" << 0 << "erased the meter's memory";
    QTest::newRow("YES") << "YES" << 0 << "erased the meter's memory";
    QTest::newRow("no") << "n" << 7 << "joulix-cli: not confirmed; the meter's memory is unchanged";
    QTest::newRow("just Enter") << "" << 7 << "joulix-cli: not confirmed; the meter's memory is unchanged";
}

void TestCli::eraseAsksOnATerminal() {
    QFETCH(QString, answer);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
#ifdef Q_OS_WIN
    QSKIP("needs a pseudo-terminal and python3, which a Windows test cannot count on");
#endif
    // A pseudo-terminal on standard input, the answer typed into it.
    const QString script = QStringLiteral("import os, pty, subprocess, sys\n"
                                          "master, slave = pty.openpty()\n"
                                          "p = subprocess.Popen(sys.argv[2:], stdin=slave, stderr=subprocess.PIPE)\n"
                                          "os.close(slave)\n"
                                          "os.write(master, sys.argv[1].encode() + b'\\n')\n"
                                          "_, err = p.communicate(timeout=60)\n"
                                          "sys.stderr.buffer.write(err)\n"
                                          "sys.exit(p.returncode)\n");
    QProcess python;
    // Python hands the answer over as argv[1] and the rest as the command to run. Only standard
    // input is the terminal; standard error stays a pipe, so the prompt can be read. The answer is
    // typed without waiting for the question, as the terminal holds it until the program reads.
    python.start("python3", {"-c", script, answer, cliProgram(), "erase"});
    QVERIFY(python.waitForFinished(60000));
    const QByteArray err = python.readAllStandardError();
    QCOMPARE(python.exitCode(), exitCode);
    // The prompt must come first and name the meter, so the user sees which one is about to be
    // cleared.
    QVERIFY2(err.startsWith("Erase all records on the meter at /dev/hidraw-sim0? [y/N] "), err.constData());
    QVERIFY2(err.contains(message.toUtf8()), err.constData());
}


// Each simulated meter writes the commands it receives to a file of its own
// (JOULIX_SIM_COMMAND_LOG), so a test sees which meter got a command, not only
// the exit status.
void TestCli::commandsReachOnlyTheNamedMeter_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("meters");
    QTest::addColumn<QString>("serials"); // JOULIX_SIM_SERIALS; empty: all JX0001
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("firstErrorLine"); // empty: not checked
    QTest::addColumn<QStringList>("firstMeterGot");
    QTest::addColumn<QStringList>("secondMeterGot");
    const QStringList none;
    // The colon at the end is significant: the test takes it as the sign that a list of the meters
    // follows.
    const QString several = "joulix-cli: 2 meters are plugged in; choose one with --device PATH or --serial SERIAL:";
    // With two meters and none named nothing may be sent, not even for an erase confirmed with
    // --yes. It counts as a usage error, 2, because the command line leaves the choice open.
    QTest::newRow("erase, two meters, none named")
        << QStringList{"erase", "--yes"} << 2 << "" << 2 << several << none << none;
    QTest::newRow("set-rate, two meters, none named")
        << QStringList{"set-rate", "4"} << 2 << "" << 2 << several << none << none;
    QTest::newRow("download, two meters, none named") << QStringList{"download"} << 2 << "" << 2 << several << none
                                                      << none;
    // The meter logs an erase as "5"; the first meter's empty list matters as much as the second
    // one's entry.
    QTest::newRow("erase the second meter")
        << QStringList{"erase", "-y", "--device=/dev/hidraw-sim0-1"} << 2 << "" << 0 << "" << none << QStringList{"5"};
    QTest::newRow("set-rate on the first meter")
        << QStringList{"set-rate", "-d", "/dev/hidraw-sim0", "2"} << 2 << "" << 0 << "" << QStringList{"2"} << none;
    QTest::newRow("erase, the only meter") << QStringList{"erase", "--yes"} << 1 << "" << 0 << "" << QStringList{"5"}
                                           << none;
    QTest::newRow("set-rate, the only meter")
        << QStringList{"set-rate", "4"} << 1 << "" << 0 << "" << QStringList{"4"} << none;
    // Serials are dealt out in order, so B2 is the second meter, at the path ending in "-1".
    QTest::newRow("--serial picks the meter")
        << QStringList{"set-rate", "--serial", "B2", "4"} << 2 << "A1,B2" << 0 << "" << none << QStringList{"4"};
    QTest::newRow("--serial and --device agree")
        << QStringList{"erase", "-y", "-s", "A1", "-d", "/dev/hidraw-sim0"} << 2 << "A1,B2" << 0 << ""
        << QStringList{"5"} << none;
    // Both conditions have to hold for the same meter. Neither of the two options is allowed to
    // win, since either guess could erase the wrong one.
    QTest::newRow("--serial and --device disagree")
        << QStringList{"erase", "-y", "-s", "B2", "-d", "/dev/hidraw-sim0"} << 2 << "A1,B2" << 3
        << "joulix-cli: no meter at /dev/hidraw-sim0 with serial number B2" << none << none;
    QTest::newRow("--serial nobody has") << QStringList{"download", "--serial", "Z9"} << 2 << "A1,B2" << 3
                                         << "joulix-cli: no meter with serial number Z9" << none << none;
    // Without a list of serials both meters report JX0001. The number then matches twice and can't
    // decide, so the message sends the user to --device.
    QTest::newRow("two meters share the serial")
        << QStringList{"erase", "-y", "--serial", "JX0001"} << 2 << "" << 3
        << "joulix-cli: 2 meters report serial number JX0001; choose one with --device PATH:" << none << none;
}

void TestCli::commandsReachOnlyTheNamedMeter() {
    QFETCH(QStringList, arguments);
    QFETCH(int, meters);
    QFETCH(QString, serials);
    QFETCH(int, exitCode);
    QFETCH(QString, firstErrorLine);
    QFETCH(QStringList, firstMeterGot);
    QFETCH(QStringList, secondMeterGot);
    QTemporaryDir log;
    QVERIFY(log.isValid());
    QStringList environment{QStringLiteral("JOULIX_SIM_METERS=%1").arg(meters),
                            QStringLiteral("JOULIX_SIM_COMMAND_LOG=") + log.path()};
    // Left unset when the row gives none, since an empty variable might be taken as a list of
    // empty serials.
    if (!serials.isEmpty())
        environment << QStringLiteral("JOULIX_SIM_SERIALS=") + serials;
    const Run r = runCli(arguments, environment);
    QCOMPARE(r.exitCode, exitCode);
    // Gives the commands one meter received, in order. A log that can't be opened counts as no
    // commands, because a meter that got none may have no file. Empty parts are skipped, as the
    // last line ends with a line break.
    const auto received = [&log](const char *meter) {
        QFile file(log.filePath(QString::fromLatin1(meter) + QStringLiteral(".commands")));
        if (!file.open(QIODevice::ReadOnly))
            return QStringList{};
        return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    // Checked for failing runs too: a refused command must not have reached a meter before the
    // refusal.
    QCOMPARE(received("hidraw-sim0"), firstMeterGot);
    QCOMPARE(received("hidraw-sim0-1"), secondMeterGot);
    if (!firstErrorLine.isEmpty())
        QCOMPARE(QString::fromUtf8(r.err).section(QLatin1Char('\n'), 0, 0), firstErrorLine);
    if (firstErrorLine.endsWith(QLatin1Char(':'))) {
        // The refusal names the meters, so the user can pick one.
        QVERIFY(r.err.contains("\n  /dev/hidraw-sim0\tJoulix Energy Meter\t"));
        QVERIFY(r.err.contains("\n  /dev/hidraw-sim0-1\tJoulix Energy Meter\t"));
    }
    if (exitCode != 0)
        QVERIFY(r.out.isEmpty());
}

// download --all: every meter side by side, a file each, named after its
// serial number, which is outside input.
void TestCli::downloadAllWritesAFilePerMeter_data() {
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("notWritten");
    QTest::addColumn<QString>("errorLine"); // a line standard error holds; empty: none expected
    // A serial that is used once would do as the file name. A1 occurs twice, so both files add the
    // device name to stay apart, and the meter without a serial has its device name alone.
    QTest::newRow("three meters: a serial, none, a shared one")
        << QStringList{"JOULIX_SIM_METERS=3", "JOULIX_SIM_SERIALS=A1,,A1"} << QStringList{} << 0
        << QStringList{"A1-hidraw-sim0.csv", "hidraw-sim0-1.csv", "A1-hidraw-sim0-2.csv"} << QStringList{} << "";
    QTest::newRow("as sigrok sessions") << QStringList{"JOULIX_SIM_METERS=2", "JOULIX_SIM_SERIALS=A1,B2"}
                                        << QStringList{"-f", "sr"} << 0 << QStringList{"A1.sr", "B2.sr"}
                                        << QStringList{} << "";
    // A serial becomes part of a path, so it is changed first: "../up" loses its leading dot and
    // its slash to underscores, the reserved Windows name "CON" gets an underscore in front, and
    // "a b/c" becomes "a_b_c".
    QTest::newRow("serials that would leave the folder or name a device")
        << QStringList{"JOULIX_SIM_METERS=3", "JOULIX_SIM_SERIALS=../up,CON,a b/c"} << QStringList{} << 0
        << QStringList{"_._up.csv", "_CON.csv", "a_b_c.csv"} << QStringList{} << "";
    // Losing one meter must not stop the others: B2 and C3 get their files, while the status 4 and
    // the message tell that A1 did not.
    QTest::newRow("one meter lost on the way")
        << QStringList{"JOULIX_SIM_METERS=3", "JOULIX_SIM_SERIALS=A1,B2,C3", "JOULIX_SIM_UNPLUG_AFTER=20"}
        << QStringList{} << 4 << QStringList{"B2.csv", "C3.csv"} << QStringList{"A1.csv"}
        << "joulix-cli: the meter at /dev/hidraw-sim0 was lost during the download: Failed to receive input report. "
           "Error: Device disconnected; A1.csv not written";
    QTest::newRow("no meter") << QStringList{"JOULIX_SIM_METERS=0"} << QStringList{} << 3 << QStringList{}
                              << QStringList{} << "joulix-cli: no meter found";
}

void TestCli::downloadAllWritesAFilePerMeter() {
    QFETCH(QStringList, environment);
    QFETCH(QStringList, extra);
    QFETCH(int, exitCode);
    QFETCH(QStringList, written);
    QFETCH(QStringList, notWritten);
    QFETCH(QString, errorLine);
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    // The output folder lies one level inside the temporary one, so a file name that climbed out
    // with ".." would land in the parent, where the listing below would find it.
    QVERIFY(QDir(parent.path()).mkdir("out"));
    const QString dir = parent.filePath("out");
    const Run r = runCli(QStringList{"download", "--all", "--output-dir", dir} + extra,
                         environment + QStringList{"JOULIX_SIM_RECORDS=600"});
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY(r.out.isEmpty());
    if (!errorLine.isEmpty())
        QVERIFY2(QString::fromUtf8(r.err).split('\n').contains(errorLine), r.err.constData());
    // Nothing but the meters' files, and nothing outside the folder.
    QStringList expected = written;
    expected.sort();
    // Hidden files are listed as well, so a leftover temporary file with a leading dot fails the
    // test. The expected names are sorted because the listing is.
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    QCOMPARE(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"out"});
    for (const QString &name : notWritten)
        QVERIFY(!QFile::exists(QDir(dir).filePath(name)));
    // Each file is what a download of that meter alone writes.
    const bool sigrok = extra.contains("sr");
    // Written into the parent folder after that folder has been listed, so it does not disturb the
    // check. One meter serves as the model for all files, as the simulated meters hold the same
    // records.
    const Run alone = runCli({"download", "-d", "/dev/hidraw-sim0-1", "-o", parent.filePath(sigrok ? "alone.sr" : "alone.csv")},
                             {"JOULIX_SIM_METERS=2", "JOULIX_SIM_RECORDS=600"});
    QCOMPARE(alone.exitCode, 0);
    const QByteArray single = readFile(parent.filePath(sigrok ? "alone.sr" : "alone.csv"));
    QVERIFY(!single.isEmpty());
    for (const QString &name : written) {
        // Two sessions differ in the times stored in the archive even with the same contents, so
        // only the signature is checked for them; CSV files must match byte for byte.
        if (sigrok)
            QVERIFY(readFile(QDir(dir).filePath(name)).startsWith("PK")); // a ZIP, as sigrok-cli reads it
        else
            QCOMPARE(readFile(QDir(dir).filePath(name)), single);
    }
}

// A log longer than 10,001 s (5,000 records at 4 s, 5 h 33 min) reaches the
// file whole, every record on its own second.
void TestCli::aLongLogIsKeptWhole() {
    // The simulated interval and --rate are both 4 s, so no record is left out: 5000 received and
    // 5000 kept.
    const Run r = runCli({"download", "--rate", "4"}, {"JOULIX_SIM_RECORDS=5000", "JOULIX_SIM_INTERVAL=4"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.contains("downloaded 5000 records") && r.err.contains("; 5000 kept; wrote standard output"),
             r.err.constData());
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 1 + 20001); // header, then seconds 0..20000
    int withValue = 0;
    for (qsizetype k = 1; k < lines.size(); ++k) {
        // lines[k] is second k - 1, and the first record lies at second 4. So k = 5 has a value,
        // while k = 1, second 0, is divisible by 4 but has none, which the second condition
        // excludes.
        const bool onRecord = (k - 1) % 4 == 0 && k > 1;
        const QString line = QString::fromUtf8(lines[k]);
        // The time column must run on without a gap or a repeat up to second 20000.
        QCOMPARE(line.section(',', 0, 0).toLongLong(), k - 1);
        QVERIFY2(onRecord == !line.section(',', 1).isEmpty(), lines[k].constData());
        withValue += onRecord ? 1 : 0;
    }
    // The seconds 4, 8 and so on to 20000 make 5000 values, which shows that no two records fell
    // on the same row.
    QCOMPARE(withValue, 5000);
}

// Creates a core application without a window system, so the tests run on a machine with no
// display and still have the event loop that the waits and the in-process meter need.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"

// joulix-cli: its command line, and the real executable against the simulated meter.
#include "cli/cli_options.h"
#include "meter/usb_util.h"
#include "pages/operation/operation_logic.h"
#include "utils/common_util.h"
#include "utils/csv_export_service.h"

#include "meter/await_task.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs joulix-cli with extra environment variables (the simulated meter of the
// child process is shaped through JOULIX_SIM_*).
Run runCli(const QStringList &arguments, const QStringList &environment = {}, int interruptAfterMs = -1) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &pair : environment)
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    process.setProcessEnvironment(env);
    process.start(qEnvironmentVariable("JOULIX_CLI"), arguments);
    if (!process.waitForStarted())
        return {};
    if (interruptAfterMs >= 0) {
        QTest::qWait(interruptAfterMs);
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    }
    process.waitForFinished(60000);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// What the window exports for a power series named "Power" downloaded from the
// same simulated meter at the given sample rate.
void windowCsv(const QString &rate, QByteArray &csv) {
    UsbUtil usb;
    EnergyRecords received;
    auto sub = CommonUtil::instance().eventBus().on<DataReceivedEvent>(
        [&](const DataReceivedEvent &e) { received = e.records; });
    awaitTask(usb.scanDevices());
    awaitTask(usb.connectDevice(usb.deviceList().first()));
    awaitTask(usb.startDataAcquisition());
    QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(usb.statusText(), QStringLiteral("Data reception and processing have been completed"),
                              20000);
    awaitTask(usb.disconnectDevice());
    const EnergyRecords kept = OperationLogic::filterBySampleRate(CommonUtil::filterEnergyData(received), rate);
    csv = CsvExportService::instance()
              .buildMultipleSeriesCsv({CsvSeriesData{QStringLiteral("power"), QStringLiteral("Power"), kept}})
              .toUtf8();
}
} // namespace

class TestCli : public QObject {
    Q_OBJECT
private slots:
    void parseErrors_data();
    void parseErrors();
    void parseDownload();
    void defaultColumnNames();
    void help();
    void listMeters();
    void listWithoutMeters();
    void downloadMatchesWindowExport();
    void downloadAtRateTwoDropsOddTimes();
    void downloadSeveralTypesToFile();
    void demoFindsBundledMeter();
    void exitStatuses_data();
    void exitStatuses();
    void unwritableFileLeavesNothing();
    void interruptWritesNothing();
};

void TestCli::parseErrors_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no command") << QStringList{};
    QTest::newRow("unknown command") << QStringList{"fetch"};
    QTest::newRow("bad rate") << QStringList{"download", "--rate", "3"};
    QTest::newRow("bad type") << QStringList{"download", "--type", "power,watts"};
    QTest::newRow("option without value") << QStringList{"download", "-o"};
    QTest::newRow("set-rate without value") << QStringList{"set-rate"};
    QTest::newRow("set-rate 5 would erase") << QStringList{"set-rate", "5"};
    QTest::newRow("erase takes no type") << QStringList{"erase", "--type", "power"};
    QTest::newRow("more names than types") << QStringList{"download", "--name", "a,b"};
}

void TestCli::parseErrors() {
    QFETCH(QStringList, arguments);
    const auto parsed = Cli::parse(arguments);
    QVERIFY(!parsed.options);
    QVERIFY(!parsed.error.isEmpty());
    QVERIFY(!parsed.error.contains('\n'));
}

void TestCli::parseDownload() {
    const auto parsed = Cli::parse({"--demo", "download", "--device", "/dev/hidraw3", "--type", "energy,power",
                                    "--rate", "4", "--name", "Run A", "-o", "out.csv"});
    QVERIFY(parsed.options);
    const Cli::Options &o = *parsed.options;
    QVERIFY(o.demo);
    QCOMPARE(o.command, Cli::Command::Download);
    QCOMPARE(o.devicePath, QStringLiteral("/dev/hidraw3"));
    QCOMPARE(o.types, (QStringList{"energy", "power"}));
    QCOMPARE(o.rate, QStringLiteral("4"));
    QCOMPARE(o.names, (QStringList{"Run A"}));
    QCOMPARE(o.output, QStringLiteral("out.csv"));
    QCOMPARE(Cli::parse({"download"}).options->output, QStringLiteral("-"));
    QCOMPARE(Cli::parse({"download"}).options->types, (QStringList{"power"}));
}

void TestCli::defaultColumnNames() {
    QCOMPARE(Cli::columnNames({"power", "energy", "power"}, {}), (QStringList{"Power", "Energy", "Power 2"}));
    QCOMPARE(Cli::columnNames({"power", "energy"}, {"Run A"}), (QStringList{"Run A", "Energy"}));
    QCOMPARE(Cli::columnNames({"power"}, {"  "}), (QStringList{"Power"}));
}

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
}

void TestCli::listMeters() {
    const Run r = runCli({"list"}, {"JOULIX_SIM_METERS=2"});
    QCOMPARE(r.exitCode, 0);
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QByteArray("/dev/hidraw-sim0\t1234:5678\tJoulix Energy Meter\tJoulix"));
}

void TestCli::listWithoutMeters() {
    const Run r = runCli({"list"}, {"JOULIX_SIM_METERS=0"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.isEmpty());
}

void TestCli::downloadMatchesWindowExport() {
    const Run r = runCli({"download"}, {"JOULIX_SIM_RECORDS=300"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.startsWith("Time (s),Power (W)\n"));
    QByteArray expected;
    windowCsv("1", expected);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(r.out, expected);
    QVERIFY(r.err.contains("downloaded 300 records"));
}

void TestCli::downloadAtRateTwoDropsOddTimes() {
    const Run r = runCli({"download", "--rate", "2"}, {"JOULIX_SIM_RECORDS=40"});
    QCOMPARE(r.exitCode, 0);
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 1 + 41); // header, then seconds 0..40
    for (int k = 1; k <= 40; ++k) {
        const QString value = QString::fromUtf8(lines[k + 1]).section(',', 1);
        QVERIFY2((k % 2 == 0) == !value.isEmpty(), lines[k + 1].constData());
    }
}

void TestCli::downloadSeveralTypesToFile() {
    QTemporaryDir dir;
    const QString file = dir.filePath("run.csv");
    const Run r = runCli({"download", "--type", "voltage,current", "--name", "Bus", "-o", file},
                         {"JOULIX_SIM_RECORDS=20"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.isEmpty());
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray csv = written.readAll();
    QVERIFY(csv.startsWith("Time (s),Bus (V),Current (A)\n"));
    QCOMPARE(csv.count('\n'), 1 + 21);
}

void TestCli::demoFindsBundledMeter() {
    // No library variable: --demo must find the simulated meter beside the executable.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("JOULIX_HIDAPI_LIBRARY");
    process.setProcessEnvironment(env);
    process.start(qEnvironmentVariable("JOULIX_CLI"), {"--demo", "list"});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(process.readAllStandardOutput().startsWith("/dev/hidraw-sim0\t1234:5678"));
}

void TestCli::exitStatuses_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("usage") << QStringList{"download", "--rate", "3"} << QStringList{} << 2;
    QTest::newRow("no meter") << QStringList{"download"} << QStringList{"JOULIX_SIM_METERS=0"} << 3;
    QTest::newRow("no meter at path") << QStringList{"erase", "--device", "/dev/hidraw9"} << QStringList{} << 3;
    QTest::newRow("unplugged mid-download") << QStringList{"download"}
                                            << QStringList{"JOULIX_SIM_RECORDS=2500", "JOULIX_SIM_UNPLUG_AFTER=20"}
                                            << 4;
    QTest::newRow("unwritable file") << QStringList{"download", "-o", "/proc/joulix/none.csv"}
                                     << QStringList{"JOULIX_SIM_RECORDS=10"} << 5;
    QTest::newRow("set-rate") << QStringList{"set-rate", "2"} << QStringList{} << 0;
    QTest::newRow("erase") << QStringList{"erase"} << QStringList{} << 0;
}

void TestCli::exitStatuses() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(int, exitCode);
    const Run r = runCli(arguments, environment);
    QCOMPARE(r.exitCode, exitCode);
    if (exitCode != 0) {
        QCOMPARE(r.err.count('\n'), 1); // one clear line
        QVERIFY(r.out.isEmpty());
    }
}

void TestCli::unwritableFileLeavesNothing() {
    // A meter lost mid-download leaves an existing output file as it was.
    QTemporaryDir dir;
    const QString file = dir.filePath("keep.csv");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("precious\n");
    }
    const Run r = runCli({"download", "-o", file}, {"JOULIX_SIM_RECORDS=2500", "JOULIX_SIM_UNPLUG_AFTER=20"});
    QCOMPARE(r.exitCode, 4);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("precious\n"));
}

void TestCli::interruptWritesNothing() {
    const Run r = runCli({"download"}, {"JOULIX_SIM_RECORDS=2500"}, 1500);
    QCOMPARE(r.exitCode, 130);
    QVERIFY(r.out.isEmpty());
    QVERIFY(r.err.contains("interrupted"));
}

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"

// SPDX-License-Identifier: MIT
// Opening a saved CSV file as the user does it: the open dialog, the series
// on the chart, the errors that change nothing, the two-type limit, and the
// meter left alone. Against the simulated meter, connected.
#include "meter/sim_control.h"
#include "model/csv_reader.h"
#include "model/data_types.h"
#include "operation/fake_platform.h"
#include "operation/operation_logic.h"
#include "support/file_test_util.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
using namespace FileTestUtil;

// A palette of three, so that the colour shows which place a series took.
const QList<std::uint32_t> kPalette{0xFF000001, 0xFF000002, 0xFF000003};
// Serves as the colour callback of the opening calls and gives the place n on the chart a colour.
// It wraps around, so n = 3 gets the first colour again; n must not be negative.
std::uint32_t colorAt(int n) {
    return kPalette.at(n % kPalette.size());
}

// Two records at seconds 0 and 1, with 1.0 W and 1.5 W. They are used for series of every
// quantity, because the type comes from the argument of addSeries and not from the records.
EnergyRecords powerRecords() {
    return {EnergyModel::fromDeviceData(5.0, 0.2, 0.0, 0), EnergyModel::fromDeviceData(5.0, 0.3, 0.0, 1)};
}

QStringList namesOf(const ChartSeriesList &list) {
    QStringList names;
    for (const auto &s : list)
        names << s->lineName();
    return names;
}
} // namespace

// Each test gets a controller, a platform and a folder of its own from init(), and scripts the
// open dialog through platform->openAnswer before it calls the controller. The results are then
// read from the chart's state and from what the platform recorded.
class TestCsvOpen : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opensTheColumnsAsSeries();
    void cancelChangesNothing();
    void failureChangesNothing_data();
    void failureChangesNothing();
    void unreadableFileGivesTheSystemReason();
    void typeLimit_data();
    void typeLimit();
    void columnsWithoutValuesAreLeftOut();
    void refusedWhileADownloadRuns();

private:
    // There is one simulated meter for the whole process, so its state outlives a test; init() has
    // to reset it.
    SimControl &sim() { return SimControl::instance(); }
    QString writeCsv(const QString &name, const QByteArray &bytes);
    void addSeries(Quantity dataType, const QString &name);
    void expectErrorDialog(const QString &message);
    void expectNothingSentToTheMeter();

    // The order of declaration matters: members are destroyed in reverse, so the controller goes
    // before the platform and the directory it was built on, even if cleanup() did not run.
    std::unique_ptr<MeterDirectory> usb;
    std::unique_ptr<FakePlatform> platform;
    std::unique_ptr<OperationLogic> logic;
    std::unique_ptr<QTemporaryDir> dir;
};

// The order is fixed: the meter is reset before the directory looks for it, and the controller
// comes after the two objects it is given. Connecting writes to the meter, so the writes are
// cleared last; otherwise expectNothingSentToTheMeter() would find those of the connection.
void TestCsvOpen::init() {
    sim().reset();
    usb = std::make_unique<MeterDirectory>();
    platform = std::make_unique<FakePlatform>();
    logic = std::make_unique<OperationLogic>(*platform, *usb);
    logic->start();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QCoro::waitFor(logic->scanDevices());
    QCOMPARE(usb->deviceList().size(), 1);
    QCoro::waitFor(logic->connectDevice(usb->deviceList().first()));
    QVERIFY(logic->devices().isConnected());
    sim().clearWrites(SimControl::kMeterPath);
}

// Takes things down in the opposite order: disconnect while everything still exists, then the
// controller, then the platform. The short wait lets the event loop handle what is still queued
// before the directory goes. Resetting the folder deletes the files of the test.
void TestCsvOpen::cleanup() {
    QCoro::waitFor(logic->disconnect());
    logic.reset();
    platform.reset();
    QTest::qWait(20);
    usb.reset();
    dir.reset();
}

QString TestCsvOpen::writeCsv(const QString &name, const QByteArray &bytes) {
    const QString path = dir->filePath(name);
    writeFile(path, bytes);
    return path;
}

// The colour is picked from the count before the series is added, so it matches the series' place,
// just as for series that come from a file.
void TestCsvOpen::addSeries(Quantity dataType, const QString &name) {
    logic->state.addSeries(powerRecords(), dataType, colorAt(logic->state.seriesCount()), name);
}

// Checks the dialog and closes it. A failed check leaves only this helper, so the calling test
// goes on with its next line although the failure is recorded.
void TestCsvOpen::expectErrorDialog(const QString &message) {
    const FakePlatform::Dialog *dialog = platform->topDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->title, QStringLiteral("Error"));
    QCOMPARE(dialog->message, message);
    QCOMPARE(dialog->actionLabels(), QStringList{QStringLiteral("OK")});
    // press() only runs the action and takes nothing off the stack itself, so the empty stack
    // below shows that OK closed the dialog. The dialog pointer refers into that stack and must
    // not be used after this.
    QVERIFY(platform->press(QStringLiteral("OK")));
    QVERIFY(platform->dialogStack.isEmpty());
}

// Relies on init() having cleared the writes of the connection: the list must be empty, not merely
// unchanged.
void TestCsvOpen::expectNothingSentToTheMeter() {
    QTest::qWait(50); // anything started would have written by now
    QCOMPARE(sim().writes(), QList<QByteArray>{});
}

void TestCsvOpen::opensTheColumnsAsSeries() {
    addSeries(Quantity::Power, QStringLiteral("Live"));
    // The header tries the hard cases of a name: a quoted comma, doubled quotes, and brackets in
    // the name itself. Only the last pair of brackets is the unit, so "Cell (1) (V)" is the series
    // "Cell (1)" in volts.
    platform->openAnswer = writeCsv(QStringLiteral("run.csv"), "Time (s),\"P, \"\"left\"\" (2) (W)\",Cell (1) (V)\n"
                                                               "0,1.50,3.71\n1,,3.70\n2,-0.0123,\n");
    QCoro::waitFor(logic->openCsvFile(&colorAt));

    QCOMPARE(platform->openCalls.size(), 1);
    QCOMPARE(platform->openCalls[0].title, QStringLiteral("Open CSV Data"));
    QCOMPARE(platform->openCalls[0].extensions, QStringList{QStringLiteral("csv")});

    const ChartSeriesList list = logic->state.seriesList();
    QCOMPARE(namesOf(list), (QStringList{"Live", "P, \"left\" (2)", "Cell (1)"}));
    QCOMPARE(list[1]->dataType(), Quantity::Power);
    QCOMPARE(list[2]->dataType(), Quantity::Voltage);
    // The next colours, continuing after the series already there.
    QCOMPARE(list[1]->lineColor(), kPalette[1]);
    QCOMPARE(list[2]->lineColor(), kPalette[2]);
    // An empty field makes no record, neither a zero nor a repeat. The power column is empty at
    // second 1, so its two records are those of seconds 0 and 2, and the second one has the time
    // 2.
    QCOMPARE(list[1]->records().size(), 2);
    QCOMPARE(list[1]->records()[1].time(), 2);
    QCOMPARE(list[1]->records()[1].power(), -0.0123);
    QCOMPARE(list[2]->records().size(), 2);
    QCOMPARE(list[2]->records()[0].voltage(), 3.71);
    // The series already on the chart keeps its type as the primary one; the file's voltage takes
    // the free second place.
    QCOMPARE(logic->state.primaryDataType(), Quantity::Power);
    QCOMPARE(logic->state.secondaryDataType(), Quantity::Voltage);

    QCOMPARE(platform->notifications.size(), 1);
    QCOMPARE(platform->notifications[0].title, QStringLiteral("Success"));
    QCOMPARE(platform->notifications[0].message, QStringLiteral("Opened run.csv: 2 series"));
    QCOMPARE(platform->notifications[0].look.background, std::optional<QColor>(QColor::fromRgba(0xFF4CAF50)));
    // This list keeps every dialog ever shown, so one that was opened and closed again would be
    // noticed too.
    QVERIFY(platform->dialogs.isEmpty());
    expectNothingSentToTheMeter();
}

// An empty answer is how the platform reports a cancelled dialog. It is no error: neither a
// message nor a dialog may follow, and the chart keeps the same series.
void TestCsvOpen::cancelChangesNothing() {
    addSeries(Quantity::Power, QStringLiteral("Live"));
    const ChartSeriesList before = logic->state.seriesList();
    platform->openAnswer = std::nullopt;
    QCoro::waitFor(logic->openCsvFile(&colorAt));
    QCOMPARE(platform->openCalls.size(), 1);
    QCOMPARE(logic->state.seriesList(), before);
    QVERIFY(platform->notifications.isEmpty());
    QVERIFY(platform->dialogs.isEmpty());
}

void TestCsvOpen::failureChangesNothing_data() {
    QTest::addColumn<QString>("kind"); // where the path leads: "file", "missing", "folder", "pipe", ...
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    const QByteArray h("Time (s),A (W),B (V)\n");
    QTest::newRow("not a number") << "file" << h + "0,1,2\n1,1,abc\n"
                                  << "Cannot open run.csv: line 3, column 3: \"abc\" is not a number";
    QTest::newRow("unknown unit")
        << "file" << QByteArray("Time (s),Run (kW)\n0,1\n")
        << "Cannot open run.csv: line 1, column 2: \"Run (kW)\" has the unknown unit \"kW\" (J, W, V or A expected)";
    QTest::newRow("a missing field") << "file" << h + "0,1,2\n1,1\n"
                                     << "Cannot open run.csv: line 3, column 3: only 2 of the header's 3 columns";
    QTest::newRow("three types in the file")
        << "file" << QByteArray("Time (s),A (W),B (V),C (A)\n0,1,2,3\n")
        << "Cannot open run.csv: it holds 3 data types (power, voltage, current); a chart shows at most two";
    QTest::newRow("no values at all") << "file" << h << "Cannot open run.csv: no column holds a value";
    QTest::newRow("empty") << "file" << QByteArray() << "Cannot open run.csv: line 1, column 1: the file is empty";
    QTest::newRow("missing") << "missing" << QByteArray() << "Cannot open run.csv: No such file or directory";
    QTest::newRow("a folder") << "folder" << QByteArray() << "Cannot open run.csv: Is a directory";
    QTest::newRow("under a file") << "under a file" << QByteArray() << "Cannot open run.csv: Not a directory";
    // Nobody writes to this pipe, so a plain blocking open for reading would wait for ever. The
    // reader has to find out what kind of file it is first.
    QTest::newRow("a pipe") << "pipe" << QByteArray() << "Cannot open run.csv: Not a regular file";
    // Opens, then fails to read (offset 0 of a process's memory is never mapped).
    QTest::newRow("a failing read") << "failing read" << QByteArray() << "Cannot open mem: Input/output error";
    QTest::newRow("too large") << "huge" << QByteArray() << "Cannot open run.csv: the file is larger than 160 MiB";
}

void TestCsvOpen::failureChangesNothing() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QString path = dir->filePath(QStringLiteral("run.csv"));
    if (kind == QLatin1String("file")) {
        writeFile(path, bytes);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("run.csv")));
    } else if (kind == QLatin1String("under a file")) {
        writeFile(dir->filePath(QStringLiteral("plain")), "x");
        // The parent of this path is a regular file, which makes the system answer "Not a
        // directory" instead of "No such file".
        path = dir->filePath(QStringLiteral("plain/run.csv"));
    } else if (kind == QLatin1String("pipe")) {
#ifdef Q_OS_WIN
        QSKIP("Windows has no named pipes in the file system");
#else
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
    } else if (kind == QLatin1String("failing read")) {
#ifdef Q_OS_WIN
        QSKIP("Windows has no /proc/self/mem");
#endif
        path = QStringLiteral("/proc/self/mem");
    } else if (kind == QLatin1String("huge")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One byte over the limit is the smallest size that must be refused.
        QVERIFY(file.resize(CsvReader::kMaxFileBytes + 1)); // sparse: zeros
    }

    // Energy is a type that the broken files do not contain. A column added by mistake would show
    // as a secondary type, and a cleared chart as a missing primary one.
    addSeries(Quantity::Energy, QStringLiteral("Kept"));
    const ChartSeriesList before = logic->state.seriesList();
    platform->openAnswer = path;
    QCoro::waitFor(logic->openCsvFile(&colorAt));

    QCOMPARE(logic->state.seriesList(), before);
    QCOMPARE(logic->state.primaryDataType(), Quantity::Energy);
    QCOMPARE(logic->state.secondaryDataType(), std::nullopt);
    QVERIFY(platform->notifications.isEmpty());
#ifdef Q_OS_WIN
    // Windows words the system's own reasons its own way ("File not found."):
    // the reason is there, after the same words of ours.
    if (kind == QLatin1String("missing") || kind == QLatin1String("under a file")) {
        const QString ours = QStringLiteral("Cannot open run.csv: ");
        const FakePlatform::Dialog *dialog = platform->topDialog();
        QVERIFY(dialog);
        QVERIFY2(dialog->message.startsWith(ours) && dialog->message.size() > ours.size() + 3,
                 qPrintable(dialog->message));
        // The real message becomes the expected one, so expectErrorDialog() still checks the title
        // and the button, while the text has been checked by its beginning above.
        message = dialog->message;
    }
#endif
    expectErrorDialog(message);
    expectNothingSentToTheMeter();
}

void TestCsvOpen::unreadableFileGivesTheSystemReason() {
#ifdef Q_OS_WIN
    QSKIP("file permissions do not make a file unreadable to its owner on Windows");
#else
    const QString path = writeCsv(QStringLiteral("locked.csv"), "Time (s),A (W)\n0,1\n");
    QVERIFY(QFile::setPermissions(path, {}));
    platform->openAnswer = path;
    {
        // The inner block limits this object to the opening itself; it is gone again before the
        // checks run. Root may read a file whatever its permission bits say, so without it a run
        // as root would find no error.
        const FileTestUtil::FileAccessWithoutRoot asAnotherUser;
        QCoro::waitFor(logic->openCsvFile(&colorAt));
    }
    QCOMPARE(logic->state.seriesCount(), 0);
    expectErrorDialog(QStringLiteral("Cannot open locked.csv: Permission denied"));
#endif
}

// What counts is the number of different types on the chart and in the file together. Energy with
// voltage and current makes three and is refused, while energy with power and energy makes two and
// is added.
void TestCsvOpen::typeLimit_data() {
    QTest::addColumn<QList<Quantity>>("chartTypes");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message"); // "" when the file simply adds
    QTest::newRow("two on the chart, a third in the file")
        << QList<Quantity>{Quantity::Energy, Quantity::Power} << QByteArray("Time (s),V1 (V)\n0,5\n")
        << QStringLiteral("You already have the data types (energy and power). Adding run.csv with the data types "
                          "(voltage) is not supported.\n\nPlease clear the chart first or open a file with the "
                          "existing data types.");
    QTest::newRow("one on the chart, two others in the file")
        << QList<Quantity>{Quantity::Energy} << QByteArray("Time (s),V1 (V),A1 (A)\n0,5,1\n")
        << QStringLiteral("You already have the data types (energy). Adding run.csv with the data types (voltage "
                          "and current) is not supported.\n\nPlease clear the chart first or open a file with the "
                          "existing data types.");
    QTest::newRow("the chart's own two types") << QList<Quantity>{Quantity::Energy, Quantity::Power}
                                               << QByteArray("Time (s),P (W),E (J)\n0,5,1\n") << QString();
    QTest::newRow("one shared, one new") << QList<Quantity>{Quantity::Energy}
                                         << QByteArray("Time (s),P (W),E (J)\n0,5,1\n") << QString();
}

void TestCsvOpen::typeLimit() {
    QFETCH(QList<Quantity>, chartTypes);
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    for (const Quantity type : chartTypes)
        addSeries(type, DataTypes::label(type));
    const ChartSeriesList before = logic->state.seriesList();
    platform->openAnswer = writeCsv(QStringLiteral("run.csv"), file);

    QCoro::waitFor(logic->openCsvFile(&colorAt));
    if (message.isEmpty()) {
        QVERIFY(platform->dialogs.isEmpty());
        // Both files that simply add have two columns with values, hence two more series; the
        // chart must then hold exactly two types.
        QCOMPARE(logic->state.seriesCount(), before.size() + 2);
        QCOMPARE(logic->state.allDataTypes().size(), 2);
        return;
    }

    // Cancel: nothing changes.
    QVERIFY(platform->topDialog());
    QCOMPARE(platform->topDialog()->title, QStringLiteral("Type Limit Reached"));
    QCOMPARE(platform->topDialog()->message, message);
    QCOMPARE(platform->topDialog()->actionLabels(), (QStringList{"Clear and Add", "Cancel"}));
    QVERIFY(platform->press(QStringLiteral("Cancel")));
    QVERIFY(platform->dialogStack.isEmpty());
    QCOMPARE(logic->state.seriesList(), before);
    QVERIFY(platform->notifications.isEmpty());

    // Clear and Add: the file's series alone, from the first colour on, at once.
    QCoro::waitFor(logic->openCsvFile(&colorAt));
    // The action runs inside press(), and nothing is waited for afterwards: the new series must be
    // there when it returns.
    QVERIFY(platform->press(QStringLiteral("Clear and Add")));
    QVERIFY(platform->dialogStack.isEmpty());
    // The expected names and types come from the reader itself, so this part checks what the
    // controller does with them and holds for each refused row of the table.
    const CsvReader::Result read = CsvReader::parse(file);
    const ChartSeriesList after = logic->state.seriesList();
    QCOMPARE(after.size(), read.series.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        QCOMPARE(after[i]->lineName(), read.series[i].lineName);
        // The places are counted anew after the clearing. In the first row two series were there
        // before, so a count that went on would give the third colour instead of the first.
        QCOMPARE(after[i]->lineColor(), kPalette[i]);
    }
    QCOMPARE(logic->state.primaryDataType(), read.series[0].dataType);
    // Exactly one message in total: the cancelled attempt before this one left none.
    QCOMPARE(platform->notifications.size(), 1);
    QCOMPARE(platform->notifications[0].title, QStringLiteral("Success"));
    expectNothingSentToTheMeter();
}

void TestCsvOpen::columnsWithoutValuesAreLeftOut() {
    // The empty voltage column takes no place on the chart's two axes.
    addSeries(Quantity::Energy, QStringLiteral("E"));
    addSeries(Quantity::Power, QStringLiteral("P"));
    // The header names V, W and A, but only P2 has values. Were the empty columns counted, energy,
    // power, voltage and current would make four types and bring up the limit dialog.
    platform->openAnswer = writeCsv(QStringLiteral("gaps.csv"), "Time (s),V (V),P2 (W),A (A)\n0,,1.5,\n1,,2.5,\n");
    QCoro::waitFor(logic->openCsvFile(&colorAt));
    QVERIFY(platform->dialogs.isEmpty());
    QCOMPARE(namesOf(logic->state.seriesList()), (QStringList{"E", "P", "P2"}));
    QCOMPARE(platform->notifications.size(), 1);
    QCOMPARE(platform->notifications[0].message,
             QStringLiteral("Opened gaps.csv: 1 series (2 columns without values left out)"));
}

void TestCsvOpen::refusedWhileADownloadRuns() {
    // The meter holds records but answers nothing yet: the download stays under way.
    sim().setStream(sim().record(5.0, 0.2, 1.0f, 0));
    sim().setStalled(SimControl::kMeterPath, 1);
    logic->handleDataTypeSelection(Quantity::Power, QStringLiteral("Live"), kPalette[0]);
    // Makes sure that the download really is under way; otherwise the refusals below would not be
    // put to the test.
    QVERIFY(logic->state.isAcquiring());
    const QString path = writeCsv(QStringLiteral("run.csv"), "Time (s),A (W)\n0,1\n");
    platform->openAnswer = path;

    QCoro::waitFor(logic->openCsvFile(&colorAt));
    QVERIFY(platform->openCalls.isEmpty()); // not even asked
    // This call takes a path directly and skips the dialog, so it needs a refusal of its own.
    // Together with the call above that makes the two messages expected below.
    logic->openCsvPath(path, &colorAt);
    QCOMPARE(logic->state.seriesCount(), 0);
    QCOMPARE(platform->notifications.size(), 2);
    for (const auto &n : platform->notifications) {
        QCOMPARE(n.title, QStringLiteral("Tips"));
        QCOMPARE(n.message, QStringLiteral("Receiving data cannot open a file!"));
    }
    logic->clearAllDataAndSeries();
}

// The fake platform takes the place of the windows, so an application object without a GUI is
// enough and the tests need no display.
QTEST_GUILESS_MAIN(TestCsvOpen)
#include "test_csv_open.moc"

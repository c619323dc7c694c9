// SPDX-License-Identifier: MIT
// The CSV export as the user starts it: series on the state, the save dialog,
// the file and the notifications.
#include "operation/fake_platform.h"
#include "operation/operation_logic.h"
#include "support/file_test_util.h"
#include "support/sigrok_zip.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {
using namespace FileTestUtil;
// Drives the export from its entry points, showShareDialog() and exportSeries(), down to the bytes
// on disk, with a fake platform in place of the real save dialog. A typical test puts series on
// logic->state, sets platform->saveAnswer to the path the user would pick, waits for the coroutine
// and then reads three traces: platform->saveCalls, the files in a temporary folder and
// platform->notifications. The answer has to be set before the export starts. init() builds a new
// set of objects for each test and data row, so the counts of calls and notifications start at
// zero.
constexpr std::uint32_t kRed = 0xFFF44336;

// What addRunSeries() exports as: one row a second in which any series has a record, with an empty
// cell for the series that has none.
const QByteArray kRunCsv("Time (s),Run A (W),Run B (V)\n0,1.50,\n1,,5.12\n2,0.0123,\n");
constexpr float kNone = std::numeric_limits<float>::quiet_NaN(); // a second without a record

// The samples of a sigrok session: one list per channel, a sample a second.
using Channels = QList<QList<float>>;
// The same records as kRunCsv on a fixed grid of seconds 0, 1 and 2. Both channels have the full
// length, so a missing record is a NaN rather than a shorter list.
const Channels kRunSamples{{1.5f, kNone, 0.0123f}, {kNone, 5.12f, kNone}};

// The session's channels as written out by hand: two of them, named after
// the run series, at one sample a second, holding `expected` exactly (NaN
// where a series has no record).
void checkRunSession(const QString &path, const Channels &expected) {
    // A failed check in here returns from this helper only; the test is marked as failed, but its
    // caller carries on after the call.
    const SigrokZip::ZipContents zip = SigrokZip::readZip(path);
    QVERIFY(zip.opened);
    // The order counts as well as the names: the metadata is read below as entry 1.
    QCOMPARE(zip.names, (QStringList{"version", "metadata", "analog-1-1-1", "analog-1-2-1"}));
    const QList<QByteArray> metadata = zip.bytes.at(1).split('\n');
    // Whole lines are compared, so "total analog=2" is not satisfied by "total analog=20".
    for (const char *line : {"samplerate=1 Hz", "total analog=2", "analog1=Run A", "analog2=Run B"})
        QVERIFY2(metadata.contains(QByteArray(line)), zip.bytes.at(1).constData());
    for (int c = 0; c < 2; ++c) {
        // Channels are numbered from 1 in the session and from 0 in `expected`.
        const std::vector<double> got = SigrokZip::channelSamples(zip, c + 1);
        // The samples as text, for the failure message; nine significant digits tell any two
        // floats apart.
        QStringList gotText;
        for (const double v : got)
            gotText << QString::number(v, 'g', 9);
        // The lengths are compared first: with `same` false the loop does not run, so got[k] stays
        // within bounds.
        bool same = got.size() == std::size_t(expected[c].size());
        // NaN is unequal to itself, hence the separate test for it. The other values are compared
        // exactly, with the expected float widened to double: 0.0123f widened is not the double
        // 0.0123.
        for (qsizetype k = 0; same && k < expected[c].size(); ++k)
            same = std::isnan(expected[c][k]) ? std::isnan(got[std::size_t(k)])
                                              : got[std::size_t(k)] == double(expected[c][k]);
        QVERIFY2(same, qPrintable(QStringLiteral("channel %1: %2").arg(c + 1).arg(gotText.join(QLatin1Char(' ')))));
    }
}

} // namespace

// Qt Test runs the private slots: init() and cleanup() around each test function and each of its
// data rows, and a slot ending in _data first, to supply the rows of the function it is named
// after.
class TestShareDialog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void suggestedFileName();
    void noSeriesIsAnError();
    void dialogGetsNameFilterAndBytes();
    void cancelWritesAndShowsNothing();
    void csvExtensionCompletion_data();
    void csvExtensionCompletion();
    void replacesEarlierContent();
    void unwritablePathReportsFailure();
    void failedWriteKeepsExistingFile();
    void failingDialogReportsFailure();
    void seriesWithoutRecordsExportsHeader();
    void exportRequests_data();
    void exportRequests();
    void rangeWithoutRecordsIsRefused_data();
    void rangeWithoutRecordsIsRefused();
    void sigrokWithoutRecordsIsAnError();

private:
    void addRunSeries();
    void expectError(const QString &prefix);

    // The logic is built on the platform and the meter directory, so it is declared after them:
    // members are destroyed in reverse order, which takes the logic down first.
    std::unique_ptr<FakePlatform> platform;
    std::unique_ptr<MeterDirectory> meters;
    std::unique_ptr<OperationLogic> logic;
    std::unique_ptr<QTemporaryDir> dir;
};

void TestShareDialog::init() {
    platform = std::make_unique<FakePlatform>();
    meters = std::make_unique<MeterDirectory>();
    logic = std::make_unique<OperationLogic>(*platform, *meters);
    dir = std::make_unique<QTemporaryDir>();
    // A failure here keeps the test function itself from running, so no test works with a folder
    // that does not exist.
    QVERIFY(dir->isValid());
}

void TestShareDialog::cleanup() {
    // The logic goes before the platform it was given. The meter directory stays until the next
    // init() replaces it, when no logic built on it is left.
    logic.reset();
    platform.reset();
    dir.reset();
}

// Two series that share no second: Run A has records at 0 and 2, Run B at 1. Every CSV row
// therefore has one empty cell, and every second of a sigrok grid one NaN.
void TestShareDialog::addRunSeries() {
    logic->state.addSeries(
        {EnergyModel::fromDeviceData(1.5, 1.0, 0.0, 0), EnergyModel::fromDeviceData(0.0123, 1.0, 0.0, 2)},
        Quantity::Power, kRed, "Run A");
    // Three decimals on purpose for the rounding: 5.123 comes out as 5.12 in the CSV and as 5.12f
    // in the session.
    logic->state.addSeries({EnergyModel::fromDeviceData(5.123, 0.0, 0.0, 1)}, Quantity::Voltage, kRed, "Run B");
}

// Expects one notification in total, an error in white on red whose message begins with `prefix`.
// Tests that know the whole text compare it themselves afterwards.
void TestShareDialog::expectError(const QString &prefix) {
    // Checked before the list is indexed; a second notification fails the test too.
    QCOMPARE(platform->notifications.size(), 1);
    const auto &n = platform->notifications[0];
    QCOMPARE(n.title, QStringLiteral("Error"));
    QVERIFY2(n.message.startsWith(prefix), qPrintable(n.message));
    QCOMPARE(n.look.background, std::optional<QColor>(QColor::fromRgba(0xFFF44336)));
    QCOMPARE(n.look.textColor, std::optional<QColor>(QColor(Qt::white)));
}

// The name carries the local date and time as 14 digits with every part zero-padded: 7 March 2025,
// 9:05:03 becomes 20250307090503, and midnight ends in 000000.
void TestShareDialog::suggestedFileName() {
    QCOMPARE(ChartDocument::suggestedExportFileName(QDateTime(QDate(2025, 3, 7), QTime(9, 5, 3))),
             QStringLiteral("export_20250307090503.csv"));
    QCOMPARE(ChartDocument::suggestedExportFileName(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 58))),
             QStringLiteral("export_20251231235958.csv"));
    QCOMPARE(ChartDocument::suggestedExportFileName(QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0))),
             QStringLiteral("export_20260101000000.csv"));
}

void TestShareDialog::noSeriesIsAnError() {
    // waitFor() blocks the test until the coroutine has finished, so the checks below see its
    // final result.
    QCoro::waitFor(logic->showShareDialog());
    expectError(QStringLiteral("No data to export"));
    QCOMPARE(platform->notifications[0].message, QStringLiteral("No data to export"));
    // The refusal comes before the dialog: the user is not asked for a file name when there is
    // nothing to save.
    QVERIFY(platform->saveCalls.isEmpty());
}

void TestShareDialog::dialogGetsNameFilterAndBytes() {
    addRunSeries();
    platform->saveAnswer = dir->filePath("out.csv");
    QCoro::waitFor(logic->showShareDialog());

    QCOMPARE(platform->saveCalls.size(), 1);
    const auto &call = platform->saveCalls[0];
    QCOMPARE(call.title, QStringLiteral("Export CSV Data"));
    // The name is made from the current time, so only its pattern can be checked here;
    // suggestedFileName() covers the digits.
    QVERIFY2(QRegularExpression("^export_\\d{14}\\.csv$").match(call.suggestedName).hasMatch(),
             qPrintable(call.suggestedName));
    QCOMPARE(call.extensions, QStringList{"csv"});
    // The whole text is ready when the dialog is called, and the file has to hold the same bytes.
    QCOMPARE(call.bytes, kRunCsv);
    QCOMPARE(readFile(dir->filePath("out.csv")), kRunCsv);

    QCOMPARE(platform->notifications.size(), 1);
    const auto &n = platform->notifications[0];
    QCOMPARE(n.title, QStringLiteral("Success"));
    QCOMPARE(n.message, QStringLiteral("CSV exported successfully"));
    QCOMPARE(n.look.background, std::optional<QColor>(QColor::fromRgba(0xFF4CAF50)));
    QCOMPARE(n.look.textColor, std::optional<QColor>(QColor(Qt::white)));
}

void TestShareDialog::cancelWritesAndShowsNothing() {
    addRunSeries();
    // No path in the answer stands for a cancelled dialog. The one recorded call below shows that
    // the dialog did open, so the silence comes from the cancel.
    platform->saveAnswer.reset();
    QCoro::waitFor(logic->showShareDialog());
    QCOMPARE(platform->saveCalls.size(), 1);
    QVERIFY(platform->notifications.isEmpty());
    QVERIFY(QDir(dir->path()).entryList(QDir::Files).isEmpty());
}

// An ending that is .csv in any letter case is kept as typed. Anything else gets .csv appended,
// not swapped in: run.txt becomes run.txt.csv.
void TestShareDialog::csvExtensionCompletion_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << "run"
                                  << "run.csv";
    QTest::newRow("upper case kept") << "RUN.CSV"
                                     << "RUN.CSV";
    QTest::newRow("mixed case kept") << "run.Csv"
                                     << "run.Csv";
    QTest::newRow("other extension") << "run.txt"
                                     << "run.txt.csv";
}

void TestShareDialog::csvExtensionCompletion() {
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    addRunSeries();
    platform->saveAnswer = dir->filePath(chosen);
    QCoro::waitFor(logic->showShareDialog());
    // Lists every file in the folder, so a stray one under the name without the extension would
    // fail the test as well.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{written});
    QCOMPARE(readFile(dir->filePath(written)), kRunCsv);
}

void TestShareDialog::replacesEarlierContent() {
    addRunSeries();
    const QString path = dir->filePath("old.csv");
    // Far longer than the 55 bytes of the export: if the old content were overwritten without
    // being cut off, a tail of x would remain.
    writeFile(path, QByteArray(4096, 'x'));
    platform->saveAnswer = path;
    QCoro::waitFor(logic->showShareDialog());
    QCOMPARE(readFile(path), kRunCsv);
}

void TestShareDialog::unwritablePathReportsFailure() {
    addRunSeries();
    // A regular file where a folder should be: no one, root included, can write below it.
    const QString notAFolder = dir->filePath("plain");
    writeFile(notAFolder, "keep");
    platform->saveAnswer = notAFolder + QStringLiteral("/out.csv");
    QCoro::waitFor(logic->showShareDialog());
    expectError(QStringLiteral("Export failed: "));
    // The reason after the prefix comes from the system and may differ between platforms, so it
    // only has to be there.
    QVERIFY(platform->notifications[0].message.size() > QStringLiteral("Export failed: ").size());
    QCOMPARE(readFile(notAFolder), QByteArray("keep"));
}

void TestShareDialog::failedWriteKeepsExistingFile() {
    JOULIX_SKIP_WITHOUT_FILE_SIZE_LIMIT();
    addRunSeries();
    const QString path = dir->filePath("good.csv");
    const QByteArray good("Time (s),Good (W)\n0,1.00\n");
    // Written before the limit below applies, as its 25 bytes already exceed it.
    writeFile(path, good);
    platform->saveAnswer = path;
#ifndef Q_OS_WIN
    {
        // The limit lasts as long as this block, so it covers the export and is gone before the
        // checks run.
        FileSizeLimit limit(8); // the new text is longer: its write fails part-way
        QCoro::waitFor(logic->showShareDialog());
    }
#endif
    expectError(QStringLiteral("Export failed: "));
    QCOMPARE(platform->notifications[0].message, QStringLiteral("Export failed: File too large")); // the system's text
    // Writing straight into the old file would have lost its text before the failure was noticed.
    QCOMPARE(readFile(path), good);
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{"good.csv"}); // no temporary left behind
}

void TestShareDialog::failingDialogReportsFailure() {
    addRunSeries();
    // The dialog throws instead of answering. The exception's text has to end up in the
    // notification and not escape through waitFor().
    platform->saveThrows = true;
    QCoro::waitFor(logic->showShareDialog());
    expectError(QStringLiteral("Export failed: "));
    QCOMPARE(platform->notifications[0].message, QStringLiteral("Export failed: dialog unavailable"));
}

// A series without records still counts as a series: unlike the case of no series at all, the CSV
// export succeeds with the header line alone.
void TestShareDialog::seriesWithoutRecordsExportsHeader() {
    logic->state.addSeries({}, Quantity::Current, kRed, "Empty");
    platform->saveAnswer = dir->filePath("empty");
    QCoro::waitFor(logic->showShareDialog());
    QCOMPARE(readFile(dir->filePath("empty.csv")), QByteArray("Time (s),Empty (A)\n"));
    QCOMPARE(platform->notifications[0].title, QStringLiteral("Success"));
}

// Makes the request usable as a column of test data; the macro has to stand outside any namespace
// and before the type's first use in a column.
Q_DECLARE_METATYPE(ChartDocument::ExportRequest)

// Every way of exporting the two run series: the dialog's title and type, the
// name the file gets and its bytes.
void TestShareDialog::exportRequests_data() {
    QTest::addColumn<ChartDocument::ExportRequest>("request");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("bytes"); // a CSV file's; "" for a sigrok session
    QTest::addColumn<Channels>("samples"); // a sigrok session's, from its first second
    QTest::addColumn<QString>("message");
    const QString csvTitle = QStringLiteral("Export CSV Data");
    const QString srTitle = QStringLiteral("Export sigrok Session");
    const QString csvDone = QStringLiteral("CSV exported successfully");
    const QString srDone = QStringLiteral("sigrok session exported successfully");
    using R = ChartDocument::ExportRequest;
    // A default request means CSV without a range, the same export as showShareDialog() makes.
    QTest::newRow("everything as CSV") << R{} << "run" << csvTitle << "run.csv" << kRunCsv << Channels{} << csvDone;
    // Second 0 lies before 0.5 and drops out; second 2 lies on the upper end and stays, since both
    // ends belong to the range.
    QTest::newRow("a range: its rows, times unchanged")
        << R{ExportFormat::Csv, TimeSpan{0.5, 2.0}, std::nullopt} << "part.csv" << csvTitle << "part.csv"
        << QByteArray("Time (s),Run A (W),Run B (V)\n1,,5.12\n2,0.0123,\n") << Channels{} << csvDone;
    // With both ends at 1.0 the range still holds the record at second 1.
    QTest::newRow("a range of one second")
        << R{ExportFormat::Csv, TimeSpan{1.0, 1.0}, std::nullopt} << "one" << csvTitle << "one.csv"
        << QByteArray("Time (s),Run A (W),Run B (V)\n1,,5.12\n") << Channels{} << csvDone;
    // Seconds outside the records add no rows, so the result equals the full export.
    QTest::newRow("a range past the records") << R{ExportFormat::Csv, TimeSpan{-3.0, 100.0}, std::nullopt} << "all" << csvTitle
                                              << "all.csv" << kRunCsv << Channels{} << csvDone;
    QTest::newRow("sigrok, extension added")
        << R{ExportFormat::Sigrok, std::nullopt, std::nullopt} << "run" << srTitle << "run.sr" << QByteArray() << kRunSamples << srDone;
    QTest::newRow("sigrok, upper-case extension kept") << R{ExportFormat::Sigrok, std::nullopt, std::nullopt} << "RUN.SR" << srTitle
                                                       << "RUN.SR" << QByteArray() << kRunSamples << srDone;
    // Only the chosen format's own extension counts as present; .csv is treated as part of the
    // name.
    QTest::newRow("sigrok, a .csv name gets .sr") << R{ExportFormat::Sigrok, std::nullopt, std::nullopt} << "run.csv" << srTitle
                                                  << "run.csv.sr" << QByteArray() << kRunSamples << srDone;
    // A range's grid starts at the range's first second: its first sample
    // is second 1 (Run B's record), not second 0.
    QTest::newRow("sigrok of a range") << R{ExportFormat::Sigrok, TimeSpan{1.0, 2.0}, std::nullopt} << "part" << srTitle << "part.sr"
                                       << QByteArray() << Channels{{kNone, 0.0123f}, {5.12f, kNone}} << srDone;
    // Starting between two seconds: from the next one, second 2.
    QTest::newRow("sigrok of a range from mid-second")
        << R{ExportFormat::Sigrok, TimeSpan{1.5, 2.0}, std::nullopt} << "late" << srTitle << "late.sr" << QByteArray()
        << Channels{{0.0123f}, {kNone}} << srDone;
}

void TestShareDialog::exportRequests() {
    QFETCH(ChartDocument::ExportRequest, request);
    QFETCH(QString, chosen);
    QFETCH(QString, title);
    QFETCH(QString, written);
    QFETCH(QByteArray, bytes);
    QFETCH(Channels, samples);
    QFETCH(QString, message);
    addRunSeries();
    platform->saveAnswer = dir->filePath(chosen);
    QCoro::waitFor(logic->exportSeries(request));

    QCOMPARE(platform->saveCalls.size(), 1);
    const auto &call = platform->saveCalls[0];
    QCOMPARE(call.title, title);
    // Without the dot, as the dialog's filter wants it; the pattern below adds the dot itself.
    const QString extension = ExportFormats::extension(request.format);
    QVERIFY2(QRegularExpression("^export_\\d{14}\\." + extension + "$").match(call.suggestedName).hasMatch(),
             qPrintable(call.suggestedName));
    QCOMPARE(call.extensions, QStringList{extension});
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{written});
    const QByteArray file = readFile(dir->filePath(written));
    // Ties the dialog's bytes to the file's, so the content check below holds for both.
    QCOMPARE(call.bytes, file);
    // A row fills either `bytes` or `samples`; the other column is left empty and not looked at.
    if (request.format == ExportFormat::Csv)
        QCOMPARE(file, bytes);
    else
        checkRunSession(dir->filePath(written), samples);
    QCOMPARE(platform->notifications.size(), 1);
    QCOMPARE(platform->notifications[0].title, QStringLiteral("Success"));
    QCOMPARE(platform->notifications[0].message, message);
}

// A range that holds no record writes nothing and says so, in either format.
void TestShareDialog::rangeWithoutRecordsIsRefused_data() {
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::newRow("CSV, after the records") << ExportFormat::Csv << 2.5 << 9.0;
    // Lies inside the span of the records, between seconds 0 and 1, so comparing the range with
    // the first and last record would not be enough to refuse it.
    QTest::newRow("CSV, between two records") << ExportFormat::Csv << 0.2 << 0.8;
    QTest::newRow("sigrok, before the records") << ExportFormat::Sigrok << -5.0 << -1.0;
}

void TestShareDialog::rangeWithoutRecordsIsRefused() {
    QFETCH(ExportFormat, format);
    QFETCH(double, from);
    QFETCH(double, to);
    addRunSeries();
    QVERIFY(!logic->holdsRecords(TimeSpan{from, to}));
    // The same start with a far end: from 2.5 there is still nothing, as the last record is at
    // second 2, while from 0.2 or -5.0 there are records to find.
    QVERIFY(logic->holdsRecords(TimeSpan{from, 1000.0}) == (from < 2.5));
    // An answer is ready, so an export that went ahead by mistake would leave a file for the last
    // check to find.
    platform->saveAnswer = dir->filePath("nothing");
    QCoro::waitFor(logic->exportSeries({format, TimeSpan{from, to}, std::nullopt}));
    expectError(QStringLiteral("No records in that range"));
    QVERIFY(platform->saveCalls.isEmpty());
    QVERIFY(QDir(dir->path()).entryList(QDir::Files).isEmpty());
}

// A sigrok session needs a record: series without any are an error, not an
// empty file.
void TestShareDialog::sigrokWithoutRecordsIsAnError() {
    logic->state.addSeries({}, Quantity::Current, kRed, "Empty");
    platform->saveAnswer = dir->filePath("empty");
    QCoro::waitFor(logic->exportSeries({ExportFormat::Sigrok, std::nullopt, std::nullopt}));
    // The message has the prefix of a failed export, unlike the refusal of an empty range, yet the
    // failure still comes before the dialog opens.
    expectError(QStringLiteral("Export failed: no series holds a record"));
    QVERIFY(platform->saveCalls.isEmpty());
}

QTEST_MAIN(TestShareDialog)
#include "test_share_dialog.moc"

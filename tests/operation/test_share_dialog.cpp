// SPDX-License-Identifier: MIT
// The CSV export as the user starts it: series on the state, the save dialog,
// the file and the notifications.
#include "operation/fake_platform.h"
#include "operation/operation_logic.h"
#include "support/file_test_util.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
using namespace FileTestUtil;
constexpr std::uint32_t kRed = 0xFFF44336;

const QByteArray kRunCsv("Time (s),Run A (W),Run B (V)\n0,1.50,\n1,,5.12\n2,0.0123,\n");

} // namespace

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

private:
    void addRunSeries();
    void expectError(const QString &prefix);

    std::unique_ptr<FakePlatform> platform;
    std::unique_ptr<OperationLogic> logic;
    std::unique_ptr<QTemporaryDir> dir;
};

void TestShareDialog::init() {
    platform = std::make_unique<FakePlatform>();
    logic = std::make_unique<OperationLogic>(*platform, UsbUtil::instance());
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestShareDialog::cleanup() {
    logic.reset();
    platform.reset();
    dir.reset();
}

void TestShareDialog::addRunSeries() {
    logic->state.addSeries(
        {EnergyModel::fromDeviceData(1.5, 1.0, 0.0, 0), EnergyModel::fromDeviceData(0.0123, 1.0, 0.0, 2)},
        Quantity::Power, kRed, "Run A");
    logic->state.addSeries({EnergyModel::fromDeviceData(5.123, 0.0, 0.0, 1)}, Quantity::Voltage, kRed, "Run B");
}

void TestShareDialog::expectError(const QString &prefix) {
    QCOMPARE(platform->notifications.size(), 1);
    const auto &n = platform->notifications[0];
    QCOMPARE(n.title, QStringLiteral("Error"));
    QVERIFY2(n.message.startsWith(prefix), qPrintable(n.message));
    QCOMPARE(n.look.background, std::optional<QColor>(QColor::fromRgba(0xFFF44336)));
    QCOMPARE(n.look.textColor, std::optional<QColor>(QColor(Qt::white)));
}

void TestShareDialog::suggestedFileName() {
    QCOMPARE(ChartDocument::suggestedExportFileName(QDateTime(QDate(2025, 3, 7), QTime(9, 5, 3))),
             QStringLiteral("export_20250307090503.csv"));
    QCOMPARE(ChartDocument::suggestedExportFileName(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 58))),
             QStringLiteral("export_20251231235958.csv"));
    QCOMPARE(ChartDocument::suggestedExportFileName(QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0))),
             QStringLiteral("export_20260101000000.csv"));
}

void TestShareDialog::noSeriesIsAnError() {
    QCoro::waitFor(logic->showShareDialog());
    expectError(QStringLiteral("No data to export"));
    QCOMPARE(platform->notifications[0].message, QStringLiteral("No data to export"));
    QVERIFY(platform->saveCalls.isEmpty());
}

void TestShareDialog::dialogGetsNameFilterAndBytes() {
    addRunSeries();
    platform->saveAnswer = dir->filePath("out.csv");
    QCoro::waitFor(logic->showShareDialog());

    QCOMPARE(platform->saveCalls.size(), 1);
    const auto &call = platform->saveCalls[0];
    QCOMPARE(call.title, QStringLiteral("Export CSV Data"));
    QVERIFY2(QRegularExpression("^export_\\d{14}\\.csv$").match(call.suggestedName).hasMatch(),
             qPrintable(call.suggestedName));
    QCOMPARE(call.extensions, QStringList{"csv"});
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
    platform->saveAnswer.reset();
    QCoro::waitFor(logic->showShareDialog());
    QCOMPARE(platform->saveCalls.size(), 1);
    QVERIFY(platform->notifications.isEmpty());
    QVERIFY(QDir(dir->path()).entryList(QDir::Files).isEmpty());
}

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
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{written});
    QCOMPARE(readFile(dir->filePath(written)), kRunCsv);
}

void TestShareDialog::replacesEarlierContent() {
    addRunSeries();
    const QString path = dir->filePath("old.csv");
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
    QVERIFY(platform->notifications[0].message.size() > QStringLiteral("Export failed: ").size());
    QCOMPARE(readFile(notAFolder), QByteArray("keep"));
}

void TestShareDialog::failedWriteKeepsExistingFile() {
    JOULIX_SKIP_WITHOUT_FILE_SIZE_LIMIT();
    addRunSeries();
    const QString path = dir->filePath("good.csv");
    const QByteArray good("Time (s),Good (W)\n0,1.00\n");
    writeFile(path, good);
    platform->saveAnswer = path;
#ifndef Q_OS_WIN
    {
        FileSizeLimit limit(8); // the new text is longer: its write fails part-way
        QCoro::waitFor(logic->showShareDialog());
    }
#endif
    expectError(QStringLiteral("Export failed: "));
    QCOMPARE(platform->notifications[0].message, QStringLiteral("Export failed: File too large")); // the system's text
    QCOMPARE(readFile(path), good);
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{"good.csv"}); // no temporary left behind
}

void TestShareDialog::failingDialogReportsFailure() {
    addRunSeries();
    platform->saveThrows = true;
    QCoro::waitFor(logic->showShareDialog());
    expectError(QStringLiteral("Export failed: "));
    QCOMPARE(platform->notifications[0].message, QStringLiteral("Export failed: dialog unavailable"));
}

void TestShareDialog::seriesWithoutRecordsExportsHeader() {
    logic->state.addSeries({}, Quantity::Current, kRed, "Empty");
    platform->saveAnswer = dir->filePath("empty");
    QCoro::waitFor(logic->showShareDialog());
    QCOMPARE(readFile(dir->filePath("empty.csv")), QByteArray("Time (s),Empty (A)\n"));
    QCOMPARE(platform->notifications[0].title, QStringLiteral("Success"));
}

QTEST_MAIN(TestShareDialog)
#include "test_share_dialog.moc"

// SPDX-License-Identifier: MIT
#include "model/csv_text.h"
#include "model/csv_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

namespace {
// A record whose power equals `watts` (voltage × 1 A).
EnergyModel powerAt(std::int64_t time, double watts) {
    return EnergyModel::fromDeviceData(watts, 1.0, 0.0, time);
}
// With a current of 0 A the record's power is zero too, so a column showing the wrong quantity
// would read 0 instead of the volts.
EnergyModel voltageAt(std::int64_t time, double volts) {
    return EnergyModel::fromDeviceData(volts, 0.0, 0.0, time);
}
// The joules are handed over as they are, NaN and infinity included, which
// nonFiniteEnergyLeavesFieldEmpty relies on. The fixed 1 V and 1 A only fill the other arguments.
EnergyModel energyAt(std::int64_t time, double joules) {
    return EnergyModel::fromDeviceData(1.0, 1.0, joules, time);
}

QString build(const QList<CsvSeriesData> &series) {
    return CsvText::buildMultipleSeriesCsv(series);
}

// Reads a CSV file with Python's csv module: the number of rows and the header's fields.
struct ParsedCsv {
    // Tells a missing interpreter apart from one that ran and failed: both leave rows at -1, but
    // only the first may be skipped, and only on Windows.
    bool started = false; // python3 ran at all
    int rows = -1;
    QStringList header;
};
// Has an independent CSV reader judge the text, so that a quoting mistake shared by the writer and
// a parser of our own cannot hide. The script prints the row count and the header as JSON, which
// escapes line breaks inside names and so brings them back through standard output intact.
ParsedCsv readWithPython(const QString &path) {
    QProcess python;
    // With -c the script's own arguments begin at sys.argv[1], here the path. The newline='' is
    // needed: without it Python would turn a carriage return inside a quoted name into a line feed
    // before the csv module saw it, and the names would no longer match.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
                                 "print(json.dumps({'rows': len(rows), 'header': rows[0]}))\n"),
                  path});
    if (!python.waitForStarted(20000))
        return {};
    // A timeout or a script error, such as rows[0] on an empty file, gives started = true with
    // rows = -1, so the caller's row count fails instead of the case being skipped.
    if (!python.waitForFinished(20000) || python.exitCode() != 0)
        return {true, -1, {}};
    const QJsonObject result = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    ParsedCsv parsed{true, result.value("rows").toInt(-1), {}};
    for (const QJsonValue &field : result.value("header").toArray())
        parsed.header << field.toString();
    return parsed;
}
} // namespace

// Qt Test runs a slot once for each row that its _data partner adds. The class keeps no state:
// each case builds its own series and text, so cases can be added or reordered freely.
class TestCsvExport : public QObject {
    Q_OBJECT
private slots:
    void formatValue_data();
    void formatValue();
    void clampByType_data();
    void clampByType();
    void twoSeriesExampleByteForByte();
    void gapsAndShorterSeries();
    void specialNamesAreQuoted_data();
    void specialNamesAreQuoted();
    void specialNamesReadBackByCsvReader_data();
    void specialNamesReadBackByCsvReader();
    void headerOnlyWithoutRecords();
    void laterRecordOfSameTimeWins_data();
    void laterRecordOfSameTimeWins();
    void nonFiniteEnergyLeavesFieldEmpty();
};

// The rows pin down the number format: three significant digits, cut off and not rounded, at most
// six decimals, and whole numbers from 100 up.
void TestCsvExport::formatValue_data() {
    QTest::addColumn<Quantity>("dataType");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("0.123456") << Quantity::Power << 0.123456 << "0.123";
    QTest::newRow("1.23456") << Quantity::Power << 1.23456 << "1.23";
    // Rounding would give 2.00 here; cutting after the third digit gives 1.99.
    QTest::newRow("1.999 truncates") << Quantity::Power << 1.999 << "1.99";
    QTest::newRow("12.3456") << Quantity::Power << 12.3456 << "12.3";
    QTest::newRow("123.456") << Quantity::Power << 123.456 << "123";
    QTest::newRow("999.9") << Quantity::Power << 999.9 << "999";
    // From 1000 up all digits before the point stay, even when there are more than three; only the
    // fraction is dropped.
    QTest::newRow("5000.7") << Quantity::Energy << 5000.7 << "5000";
    QTest::newRow("5000") << Quantity::Energy << 5000.0 << "5000";
    QTest::newRow("1000") << Quantity::Energy << 1000.0 << "1000";
    QTest::newRow("5") << Quantity::Power << 5.0 << "5.00";
    QTest::newRow("0.1") << Quantity::Power << 0.1 << "0.100";
    // Zeros ahead of the first non-zero digit do not count towards the three digits: 0.0123456
    // keeps 1, 2 and 3 and needs four decimals for them.
    QTest::newRow("0.0123456") << Quantity::Power << 0.0123456 << "0.0123";
    QTest::newRow("0.000123456") << Quantity::Power << 0.000123456 << "0.000123";
    // The limit of six decimals comes before the three digits: the 3 of 0.0000123456 would be the
    // seventh decimal, so only 1 and 2 are left.
    QTest::newRow("0.0000123456") << Quantity::Power << 0.0000123456 << "0.000012";
    QTest::newRow("0.00000123") << Quantity::Power << 0.00000123 << "0.000001";
    // Nothing is left within six decimals, and the result is a bare 0, not 0.000000.
    QTest::newRow("0.000000999") << Quantity::Power << 0.000000999 << "0";
    QTest::newRow("-3.14159") << Quantity::Power << -3.14159 << "-3.14";
    // Formatting clamps first: 30 V becomes 25 and is then written with three digits as 25.0.
    QTest::newRow("voltage 30 clamps") << Quantity::Voltage << 30.0 << "25.0";
    QTest::newRow("current -8 clamps") << Quantity::Current << -8.0 << "-7.00";
    QTest::newRow("current -0.5") << Quantity::Current << -0.5 << "-0.500";
    QTest::newRow("+0.0000005") << Quantity::Power << 0.0000005 << "0";
    // The sign has to be decided after the cut, or this would come out as -0.
    QTest::newRow("-0.0000005 has no sign") << Quantity::Power << -0.0000005 << "0";
    QTest::newRow("zero") << Quantity::Power << 0.0 << "0";
    QTest::newRow("negative zero") << Quantity::Power << -0.0 << "0";
    // Exact decades, where the normalisation is most likely to drift.
    QTest::newRow("0.001") << Quantity::Power << 0.001 << "0.00100";
    QTest::newRow("0.01") << Quantity::Power << 0.01 << "0.0100";
    QTest::newRow("0.0001") << Quantity::Power << 0.0001 << "0.000100";
    QTest::newRow("0.000001") << Quantity::Power << 0.000001 << "0.000001";
    QTest::newRow("10") << Quantity::Power << 10.0 << "10.0";
    QTest::newRow("100") << Quantity::Power << 100.0 << "100";
    // The nearest double to 0.3 lies slightly below it, as does the one to 0.7 in the next row.
    // Cutting the raw binary value would give 0.299 and 0.699, so the format has to allow for that
    // error before it cuts.
    QTest::newRow("0.3") << Quantity::Power << 0.3 << "0.300";
    QTest::newRow("0.7") << Quantity::Power << 0.7 << "0.700";
    // So close to 10 the value counts as 10, and the number of decimals must follow: two decimals,
    // right for 9.99, would give 10.00 with four digits.
    QTest::newRow("just below 10 stays three digits") << Quantity::Power << 9.999999999999999 << "10.0";
    // 1e20 is beyond the range of a 64-bit integer, so a conversion through one would break this
    // row.
    QTest::newRow("huge energy") << Quantity::Energy << 1e20 << "100000000000000000000";
}

void TestCsvExport::formatValue() {
    QFETCH(Quantity, dataType);
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(CsvText::formatValue(dataType, value), text);
}

void TestCsvExport::clampByType_data() {
    QTest::addColumn<Quantity>("dataType");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("clamped");
    QTest::newRow("voltage high") << Quantity::Voltage << 30.0 << 25.0;
    QTest::newRow("voltage low") << Quantity::Voltage << -26.0 << -25.0;
    QTest::newRow("voltage inside") << Quantity::Voltage << 12.5 << 12.5;
    QTest::newRow("current high") << Quantity::Current << 7.5 << 7.0;
    QTest::newRow("current low") << Quantity::Current << -8.0 << -7.0;
    QTest::newRow("power untouched") << Quantity::Power << 500.0 << 500.0;
    QTest::newRow("energy untouched") << Quantity::Energy << -1e6 << -1e6;
}

// Checks the limits on their own, apart from the formatting: ±25 for voltage and ±7 for current,
// while power and energy pass through unchanged.
void TestCsvExport::clampByType() {
    QFETCH(Quantity, dataType);
    QFETCH(double, value);
    QFETCH(double, clamped);
    QCOMPARE(CsvText::clampByType(dataType, value), clamped);
}

void TestCsvExport::twoSeriesExampleByteForByte() {
    const QString csv = build({{Quantity::Power, "Run A", {powerAt(0, 1.5), powerAt(2, 0.0123)}},
                               {Quantity::Voltage, "Run B", {voltageAt(1, 5.123)}}});
    QCOMPARE(csv.toUtf8(), QByteArray("Time (s),Run A (W),Run B (V)\n0,1.50,\n1,,5.12\n2,0.0123,\n"));
}

// The lines run from second 0 to the latest time of any series, here 5, without a gap. Seconds 2
// and 4 have no record at all and still get a line, with empty fields instead of zeros or repeated
// values.
void TestCsvExport::gapsAndShorterSeries() {
    const QString csv = build({{Quantity::Power, "P", {powerAt(3, 2.0), powerAt(5, 4.0)}},
                               {Quantity::Energy, "E", {energyAt(0, 1.0), energyAt(1, 2.0)}}});
    QCOMPARE(csv, QStringLiteral("Time (s),P (W),E (J)\n"
                                 "0,,1.00\n"
                                 "1,,2.00\n"
                                 "2,,\n"
                                 "3,2.00,\n"
                                 "4,,\n"
                                 "5,4.00,\n"));
}

void TestCsvExport::specialNamesAreQuoted_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("field");
    QTest::newRow("plain") << "Run A"
                           << "Run A (W)";
    QTest::newRow("semicolon and apostrophe stay bare") << "it's;x"
                                                        << "it's;x (W)";
    QTest::newRow("comma") << "a,b"
                           << "\"a,b (W)\"";
    QTest::newRow("double quote doubled") << "say \"hi\""
                                          << "\"say \"\"hi\"\" (W)\"";
    QTest::newRow("line feed") << "two\nlines"
                               << "\"two\nlines (W)\"";
    QTest::newRow("carriage return") << "cr\rhere"
                                     << "\"cr\rhere (W)\"";
}

// The unit is added before the quoting, so the quotes enclose name and unit together: a,b becomes
// "a,b (W)" and not "a,b" (W).
void TestCsvExport::specialNamesAreQuoted() {
    QFETCH(QString, name);
    QFETCH(QString, field);
    QCOMPARE(build({{Quantity::Power, name, {powerAt(0, 1.0)}}}), "Time (s)," + field + "\n0,1.00\n");
}

void TestCsvExport::specialNamesReadBackByCsvReader_data() {
    QTest::addColumn<QStringList>("names");
    QTest::newRow("comma") << QStringList{"a,b", "Plain"};
    QTest::newRow("double quote") << QStringList{"the \"best\" run", "x\""};
    QTest::newRow("line feed") << QStringList{"first\nsecond", "Plain"};
    QTest::newRow("carriage return") << QStringList{"cr\r", "\r\nboth"};
    QTest::newRow("all at once") << QStringList{"\",\r\n\"\"", "Plain"};
}

void TestCsvExport::specialNamesReadBackByCsvReader() {
    QFETCH(QStringList, names);
    EnergyRecords records;
    // The times 0 to 300 are both included, which makes 301 data lines. The same records serve the
    // voltage series too, since powerAt puts its value into the voltage.
    for (int t = 0; t <= 300; ++t)
        records.append(powerAt(t, 1.0));
    const QByteArray csv =
        build({{Quantity::Power, names[0], records}, {Quantity::Voltage, names[1], records}}).toUtf8();
    QTemporaryDir dir;
    QFile file(dir.filePath("names.csv"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(csv), csv.size());
    // Closing flushes the buffered bytes; Python opens the file by its path and could otherwise
    // find it incomplete.
    file.close();

    const ParsedCsv parsed = readWithPython(file.fileName());
#ifdef Q_OS_WIN
    if (!parsed.started)
        QSKIP("no python3 to read the file back with (Wine runs no Linux program)");
#endif
    // One header row and 301 data rows. A line break in a name that was not quoted properly would
    // add a row here.
    QCOMPARE(parsed.rows, 1 + 301);
    // A name that would start a formula keeps the apostrophe that disarms it.
    QCOMPARE(parsed.header, (QStringList{"Time (s)", CsvText::headerName(names[0]) + " (W)",
                                         CsvText::headerName(names[1]) + " (V)"}));
}

// Without records there is no latest second, so not even a line for second 0 appears. The header
// keeps a column for each empty series, and without series only the time column is left.
void TestCsvExport::headerOnlyWithoutRecords() {
    QCOMPARE(build({{Quantity::Power, "Empty", {}}, {Quantity::Current, "Also", {}}}),
             QStringLiteral("Time (s),Empty (W),Also (A)\n"));
    QCOMPARE(build({}), QStringLiteral("Time (s)\n"));
}

// Records in any order: one line per second, and of two records of one
// second the later in the list.
void TestCsvExport::laterRecordOfSameTimeWins_data() {
    QTest::addColumn<EnergyRecords>("records");
    QTest::addColumn<QString>("lines");
    QTest::newRow("same second, in order") << EnergyRecords{powerAt(0, 1.0), powerAt(0, 2.0)} << "0,2.00\n";
    QTest::newRow("out of order") << EnergyRecords{powerAt(2, 3.0), powerAt(0, 1.0), powerAt(1, 2.0)}
                                  << "0,1.00\n1,2.00\n2,3.00\n";
    // The two records of second 1 are separated by one of second 0, so the list order has to
    // decide between 5 and 7 even after the times are put in order.
    QTest::newRow("same second apart, out of order")
        << EnergyRecords{powerAt(1, 5.0), powerAt(0, 1.0), powerAt(1, 7.0)} << "0,1.00\n1,7.00\n";
    // The record at -3 is dropped, yet the lines still begin at 0 and not at the first usable
    // time, so second 0 appears with an empty field.
    QTest::newRow("a negative time is no line") << EnergyRecords{powerAt(-3, 9.0), powerAt(1, 2.0)} << "0,\n1,2.00\n";
}

void TestCsvExport::laterRecordOfSameTimeWins() {
    QFETCH(EnergyRecords, records);
    QFETCH(QString, lines);
    QCOMPARE(build({{Quantity::Power, "P", records}}), QStringLiteral("Time (s),P (W)\n") + lines);
}

// NaN and infinity have no number to write, but their records still count as times: seconds 0 and
// 1 keep their lines and only the fields are empty.
void TestCsvExport::nonFiniteEnergyLeavesFieldEmpty() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QCOMPARE(build({{Quantity::Energy, "E", {energyAt(0, nan), energyAt(1, inf), energyAt(2, 3.0)}}}),
             QStringLiteral("Time (s),E (J)\n0,\n1,\n2,3.00\n"));
}

QTEST_GUILESS_MAIN(TestCsvExport)
#include "test_csv_export.moc"

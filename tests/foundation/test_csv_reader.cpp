// SPDX-License-Identifier: MIT
// Reading back the CSV file of the export: what the writer wrote comes back
// as the same series, and every file it cannot take says where and why.
#include "model/chart_series.h"
#include "model/csv_reader.h"
#include "model/csv_text.h"
#include "model/data_types.h"
#include "model/energy_model.h"

#include <QtTest>

#include <cmath>

// Feeds CSV text to the reader and checks what comes out, either series or an error with line,
// column and message. Round trips start from series, pass through the writer and the reader, and
// are written again for comparison; hand-written bytes cover refused and tolerated input, and two
// large inputs test the size and value limits. The last tests make a record from a single quantity
// and look up the quantity of a unit. Small helpers build the records and take a column's value
// out of them, and everything happens in memory.
Q_DECLARE_METATYPE(QList<CsvSeriesData>)

namespace {
// The quantity a column of this type holds.
double quantity(Quantity dataType, const EnergyModel &record) {
    // A throwaway series without data does the picking, so the tests read a record by the chart's
    // own rule.
    return ChartSeries(dataType, QString(), 0, {}).getDisplayValue(record);
}

EnergyModel rec(double voltage, double current, double energy, std::int64_t time) {
    // Power is not a parameter: rows for power give a voltage and a current, and quantity() reads
    // what the record makes of them.
    return EnergyModel::fromDeviceData(voltage, current, energy, time);
}
} // namespace

class TestCsvReader : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void errors_data();
    void errors();
    void tolerated_data();
    void tolerated();
    void tooLargeFileIsRefusedWhole();
    void tooManyValues();
    void fromQuantity_data();
    void fromQuantity();
    void quantityForUnit_data();
    void quantityForUnit();
};

void TestCsvReader::roundTrip_data() {
    QTest::addColumn<QList<CsvSeriesData>>("series");
    // The series have values at different seconds, 0 and 3, 1, 0 and 4, 2 and 5, so most fields of
    // the merged table are blank. The names need care too: a comma and quotes force quoting, and
    // "Run (2)" has parentheses that are not the unit.
    QTest::newRow("four types, awkward names, gaps") << QList<CsvSeriesData>{
        {Quantity::Energy, QStringLiteral("E"), {rec(0, 0, 1234.5678, 0), rec(0, 0, 0.5, 3)}},
        {Quantity::Power, QStringLiteral("P, total"), {rec(-2.5, 3.0, 0, 1)}},
        {Quantity::Voltage, QStringLiteral("Say \"hi\""), {rec(30.0, 0, 0, 0), rec(5.123, 0, 0, 4)}},
        {Quantity::Current, QStringLiteral("Run (2)"), {rec(0, -0.0000123, 0, 2), rec(0, 0.2, 0, 5)}},
    };
    QTest::newRow("negative, tiny and large values") << QList<CsvSeriesData>{
        {Quantity::Power,
         QStringLiteral("neg"),
         {rec(-0.5, 1.0, 0, 0), rec(0.0000005, 1.0, 0, 1), rec(7.0, -1.0, 0, 2), rec(5000.7, 1.0, 0, 3)}},
        {Quantity::Current, QStringLiteral("clamped"), {rec(0, -8.0, 0, 1)}},
    };
    QTest::newRow("a late single record") << QList<CsvSeriesData>{
        {Quantity::Voltage, QStringLiteral("late"), {rec(4.2, 0, 0, 10001)}},
    };
    QTest::newRow("a name over two lines, non-ASCII") << QList<CsvSeriesData>{
        {Quantity::Energy, QStringLiteral("two\nlines"), {rec(0, 0, 0.0123, 1)}},
        {Quantity::Voltage, QStringLiteral("电压 (前)"), {rec(3.3, 0, 0, 0)}},
    };
    // A meter's strings become names: none may run as a spreadsheet formula,
    // and each comes back as it was.
    QTest::newRow("names a spreadsheet would run") << QList<CsvSeriesData>{
        {Quantity::Power, QStringLiteral("=HYPERLINK(\"x\",\"y\")"), {rec(1.0, 1.0, 0, 0)}},
        {Quantity::Power, QStringLiteral("+1"), {rec(1.0, 1.0, 0, 0)}},
        {Quantity::Current, QStringLiteral("-2"), {rec(0, 0.5, 0, 0)}},
        {Quantity::Current, QStringLiteral("@cmd"), {rec(0, 0.5, 0, 0)}},
    };
    // An apostrophe is a usual guard against formulas, so a reader may strip one; names that
    // already begin with one must not lose it.
    QTest::newRow("names that start with an apostrophe") << QList<CsvSeriesData>{
        {Quantity::Voltage, QStringLiteral("'=already"), {rec(3.3, 0, 0, 0)}},
        {Quantity::Voltage, QStringLiteral("'plain"), {rec(3.3, 0, 0, 0)}},
        {Quantity::Energy, QStringLiteral("'"), {rec(0, 0, 1.5, 0)}},
    };
    // The reader passes over a byte-order mark at the start of the file; inside a title the same
    // character belongs to the name.
    QTest::newRow("a name that begins with a byte-order mark") << QList<CsvSeriesData>{
        {Quantity::Power, QString(QChar(0xFEFF)) + QStringLiteral("odd"), {rec(1.0, 1.0, 0, 0)}},
    };
    // The second column has a title but blank fields throughout, and must come back as a series
    // with no records rather than vanish.
    QTest::newRow("a column without values") << QList<CsvSeriesData>{
        {Quantity::Power, QStringLiteral("full"), {rec(1.0, 1.0, 0, 0)}},
        {Quantity::Current, QStringLiteral("none"), {}},
    };
}

void TestCsvReader::roundTrip() {
    QFETCH(QList<CsvSeriesData>, series);
    const QString text = CsvText::buildMultipleSeriesCsv(series);
    // No header cell starts as a formula would.
    for (const QString &cell : text.section(QLatin1Char('\n'), 0, 0).split(QLatin1Char(','))) {
        // The opening quote is CSV syntax that a spreadsheet removes before it looks at the cell,
        // so the character after it is the one that counts.
        const QString unquoted = cell.startsWith(QLatin1Char('"')) ? cell.mid(1) : cell;
        QVERIFY2(!QStringLiteral("=+-@\t\r").contains(unquoted.front()), qPrintable(cell));
    }
    const CsvReader::Result read = CsvReader::parse(text.toUtf8());
    QVERIFY2(read, qPrintable(read.error ? read.error->toString() : QString()));
    QCOMPARE(read.series.size(), series.size());
    for (qsizetype i = 0; i < series.size(); ++i) {
        const CsvSeriesData &written = series[i];
        const CsvSeriesData &back = read.series[i];
        QCOMPARE(back.lineName, written.lineName);
        QCOMPARE(back.dataType, written.dataType);
        QCOMPARE(back.data.size(), written.data.size());
        for (qsizetype j = 0; j < written.data.size(); ++j) {
            const EnergyModel &w = written.data[j];
            const EnergyModel &b = back.data[j];
            QCOMPARE(b.time(), w.time());
            // Exactly the value the file shows.
            const QString shown = CsvText::formatValue(written.dataType, quantity(written.dataType, w));
            // The file holds formatted, possibly rounded text, so the expected number is that text
            // read back, not the value in the original record.
            QCOMPARE(quantity(back.dataType, b), shown.toDouble());
        }
    }
    // And written again, the same text.
    QCOMPARE(CsvText::buildMultipleSeriesCsv(read.series), text);
}

void TestCsvReader::errors_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("line");
    // The field's position in its line, counted from 1, not a character offset.
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("message");

    // Three columns, so a good line has two commas even if a value is blank, as in "0,1,".
    const QByteArray h("Time (s),A (W),B (V)\n");
    QTest::newRow("wrong first title") << QByteArray("Seconds,Run (W)\n0,1\n") << 1 << 1
                                       << QStringLiteral("the first column must be \"Time (s)\", not \"Seconds\"");
    // A meter's timeline has clock times under "Time".
    QTest::newRow("a clock time that is none") << QByteArray("Time,Run (W)\n0,1\n") << 2 << 1
                                               << QStringLiteral("\"0\" is not an ISO 8601 time");
    // Clock times count in seconds from the first one: 09:00:05 becomes 0 and 09:00:04 becomes -1.
    QTest::newRow("clock times that go back")
        << QByteArray("Time,Run (W)\n2026-12-18T09:00:05+01:00,1\n2026-12-18T09:00:04+01:00,1\n") << 3 << 1
        << QStringLiteral("time -1 does not come after time 0 of line 2");
    QTest::newRow("unknown unit") << QByteArray("Time (s),Run (W),Run (kW)\n") << 1 << 3
                                  << QStringLiteral("\"Run (kW)\" has the unknown unit \"kW\"");
    QTest::newRow("empty unit") << QByteArray("Time (s),Run ()\n") << 1 << 2
                                << QStringLiteral("\"Run ()\" has the unknown unit \"\"");
    QTest::newRow("lower-case unit") << QByteArray("Time (s),Run (w)\n") << 1 << 2
                                     << QStringLiteral("has the unknown unit \"w\"");
    QTest::newRow("no unit") << QByteArray("Time (s),Run\n") << 1 << 2
                             << QStringLiteral("\"Run\" has no unit in parentheses");
    QTest::newRow("no series columns") << QByteArray("Time (s)\n0\n") << 1 << 2 << QStringLiteral("no series columns");
    QTest::newRow("word for a number") << h + "0,1,2\n1,2,abc\n" << 3 << 3 << QStringLiteral("\"abc\" is not a number");
    QTest::newRow("nan") << h + "0,nan,\n" << 2 << 2 << QStringLiteral("\"nan\" is not a number");
    QTest::newRow("inf") << h + "0,,-inf\n" << 2 << 3 << QStringLiteral("\"-inf\" is not a number");
    QTest::newRow("hex") << h + "0,0x1A,\n" << 2 << 2 << QStringLiteral("\"0x1A\" is not a number");
    // The quotes make the comma part of the field; without them the line would have one field too
    // many.
    QTest::newRow("decimal comma, quoted") << h + "0,\"1,5\",\n" << 2 << 2 << QStringLiteral("\"1,5\" is not a number");
    QTest::newRow("exponent") << h + "0,1e3,\n" << 2 << 2 << QStringLiteral("\"1e3\" is not a number");
    QTest::newRow("plus sign") << h + "0,+1,\n" << 2 << 2 << QStringLiteral("\"+1\" is not a number");
    QTest::newRow("two points") << h + "0,1.2.3,\n" << 2 << 2 << QStringLiteral("\"1.2.3\" is not a number");
    QTest::newRow("sign alone") << h + "0,-,\n" << 2 << 2 << QStringLiteral("\"-\" is not a number");
    QTest::newRow("blank in a number") << h + "0, 1,\n" << 2 << 2 << QStringLiteral("\" 1\" is not a number");
    // 400 nines are plain digits but exceed the largest double, about 1.8e308, and would become
    // infinity.
    QTest::newRow("too long to be finite") << h + "0," + QByteArray(400, '9') + ",\n"
                                           << 2 << 2 << QStringLiteral("is not a number");
    QTest::newRow("time going back") << h + "0,1,\n2,1,\n1,1,\n"
                                     << 4 << 1 << QStringLiteral("time 1 does not come after time 2 of line 3");
    QTest::newRow("time repeated") << h + "0,1,\n0,2,\n"
                                   << 3 << 1 << QStringLiteral("time 0 does not come after time 0 of line 2");
    QTest::newRow("negative time") << h + "-1,1,\n"
                                   << 2 << 1 << QStringLiteral("\"-1\" is not a whole number of seconds");
    QTest::newRow("fractional time") << h + "1.5,1,\n"
                                     << 2 << 1 << QStringLiteral("\"1.5\" is not a whole number of seconds");
    QTest::newRow("empty time") << h + ",1,\n" << 2 << 1 << QStringLiteral("\"\" is not a whole number of seconds");
    // Twenty digits; a signed 64-bit number ends at 9223372036854775807, which has nineteen.
    QTest::newRow("time past 64 bits") << h + "99999999999999999999,1,\n"
                                       << 2 << 1 << QStringLiteral("is not a whole number of seconds");
    QTest::newRow("too many fields") << h + "0,1,2\n1,1,2,3\n"
                                     << 3 << 4 << QStringLiteral("more fields than the 3 columns of the header");
    QTest::newRow("too few fields") << h + "0,1\n" << 2 << 3 << QStringLiteral("only 2 of the header's 3 columns");
    // A blank line counts as one empty field, so column 2 is the first missing. At the end of the
    // file such lines are let pass, as a row of tolerated_data() shows.
    QTest::newRow("blank line between") << h + "0,1,\n\n1,1,\n"
                                        << 3 << 2 << QStringLiteral("only 1 of the header's 3 columns");
    QTest::newRow("unterminated quote") << QByteArray("Time (s),\"Run (W)\n0,1\n") << 1 << 2
                                        << QStringLiteral("a quoted field is not closed");
    QTest::newRow("text after a closing quote")
        << QByteArray("Time (s),\"Run\" (W)\n") << 1 << 2 << QStringLiteral("text after the closing quote");
    QTest::newRow("quote inside an unquoted field")
        << QByteArray("Time (s),Run \"A\" (W)\n") << 1 << 2 << QStringLiteral("a double quote inside a field");
    QTest::newRow("empty file") << QByteArray() << 1 << 1 << QStringLiteral("the file is empty");
    QTest::newRow("a byte-order mark alone")
        << QByteArray("\xEF\xBB\xBF") << 1 << 1 << QStringLiteral("the file is empty");
    QTest::newRow("title not UTF-8") << QByteArray("Time (s),R\xFF (W)\n") << 1 << 2
                                     << QStringLiteral("not valid UTF-8");
    QTest::newRow("lines counted through a two-line title")
        << QByteArray("Time (s),\"a\nb (W)\"\n0,x\n") << 3 << 2 << QStringLiteral("\"x\" is not a number");
}

void TestCsvReader::errors() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, message);
    const CsvReader::Result read = CsvReader::parse(bytes);
    QVERIFY(!read);
    // A refused file yields no partial series, even if earlier lines were good.
    QVERIFY(read.series.isEmpty());
    QCOMPARE(read.error->line, line);
    QCOMPARE(read.error->column, column);
    QVERIFY2(read.error->message.contains(message), qPrintable(read.error->message));
    QCOMPARE(read.error->toString(),
             QStringLiteral("line %1, column %2: ").arg(line).arg(column) + read.error->message);
}

void TestCsvReader::tolerated_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Quantity>("dataType");
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<QList<double>>("values");

    // The line for time 1 has a blank field and makes no record, which leaves the times 0 and 2.
    QTest::newRow("byte-order mark and CRLF")
        << QByteArray("\xEF\xBB\xBFTime (s),A (W)\r\n0,1.50\r\n1,\r\n2,-7.00\r\n") << QStringLiteral("A")
        << Quantity::Power << QList<qint64>{0, 2} << QList<double>{1.5, -7.0};
    QTest::newRow("quoted CRLF title") << QByteArray("Time (s),\"a,b (V)\"\r\n0,5\r\n") << QStringLiteral("a,b")
                                       << Quantity::Voltage << QList<qint64>{0} << QList<double>{5.0};
    QTest::newRow("last line without its line end")
        << QByteArray("Time (s),A (J)\n0,5000\n1,0.000012") << QStringLiteral("A") << Quantity::Energy
        << QList<qint64>{0, 1} << QList<double>{5000.0, 0.000012};
    QTest::newRow("blank lines at the end") << QByteArray("Time (s),A (A)\n0,-0.500\n\n\r\n\n") << QStringLiteral("A")
                                            << Quantity::Current << QList<qint64>{0} << QList<double>{-0.5};
    // The -0 in the last line is compared with 0.0, and the two are equal as doubles.
    QTest::newRow("gaps in time, any plain decimal")
        << QByteArray("Time (s),A (V)\n3,.5\n10,12.\n100,-0\n") << QStringLiteral("A") << Quantity::Voltage
        << QList<qint64>{3, 10, 100} << QList<double>{0.5, 12.0, 0.0};
    QTest::newRow("header alone") << QByteArray("Time (s),Run (W)\n") << QStringLiteral("Run") << Quantity::Power
                                  << QList<qint64>{} << QList<double>{};
    QTest::newRow("empty name") << QByteArray("Time (s), (W)\n0,1\n") << QString() << Quantity::Power
                                << QList<qint64>{0} << QList<double>{1.0};
}

void TestCsvReader::tolerated() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(Quantity, dataType);
    QFETCH(QList<qint64>, times);
    QFETCH(QList<double>, values);
    const CsvReader::Result read = CsvReader::parse(bytes);
    QVERIFY2(read, qPrintable(read.error ? read.error->toString() : QString()));
    QCOMPARE(read.series.size(), 1);
    QCOMPARE(read.series[0].lineName, name);
    QCOMPARE(read.series[0].dataType, dataType);
    QList<qint64> readTimes;
    QList<double> readValues;
    for (const auto &record : read.series[0].data) {
        readTimes << record.time();
        readValues << quantity(dataType, record);
    }
    QCOMPARE(readTimes, times);
    QCOMPARE(readValues, values);
}

void TestCsvReader::tooLargeFileIsRefusedWhole() {
    QByteArray bytes("Time (s),A (W)\n");
    // The header's 15 bytes are taken off, so the total is exactly one byte over the limit. The
    // filling is line feeds, which are tolerated at the end of a smaller file, so size is the one
    // reason to refuse.
    bytes.append(QByteArray(CsvReader::kMaxFileBytes + 1 - bytes.size(), '\n'));
    const CsvReader::Result read = CsvReader::parse(bytes);
    QVERIFY(!read);
    QCOMPARE(read.error->line, 0);
    QCOMPARE(read.error->toString(), QStringLiteral("the file is larger than 160 MiB"));
    // One byte less is read (and its blank lines are let pass).
    bytes.chop(1);
    QVERIFY(CsvReader::parse(bytes));
}

void TestCsvReader::tooManyValues() {
    QByteArray bytes("Time (s),A (W)\n");
    // The <= writes one value more than allowed, at rising times. With at most 10 bytes a line the
    // text stays near 25 MB, well under the size limit, so the count is what stops the reader.
    for (qsizetype k = 0; k <= CsvReader::kMaxValues; ++k)
        bytes += QByteArray::number(k) + ",1\n";
    const CsvReader::Result read = CsvReader::parse(bytes);
    QVERIFY(!read);
    QCOMPARE(read.error->line, CsvReader::kMaxValues + 2);
    QCOMPARE(read.error->column, 2);
    QCOMPARE(read.error->message, QStringLiteral("more than 2500000 values"));
}

void TestCsvReader::fromQuantity_data() {
    QTest::addColumn<Quantity>("dataType");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("display"); // the display string of that quantity
    QTest::newRow("power keeps its value") << Quantity::Power << 1500.0 << QStringLiteral("1.50 kW");
    QTest::newRow("negative current") << Quantity::Current << -0.0123 << QStringLiteral("-12.30 mA");
    QTest::newRow("voltage") << Quantity::Voltage << 5.1 << QStringLiteral("5.10 V");
    QTest::newRow("energy has no kilo") << Quantity::Energy << 5000.0 << QStringLiteral("5000.00 J");
}

void TestCsvReader::fromQuantity() {
    QFETCH(Quantity, dataType);
    QFETCH(double, value);
    QFETCH(QString, display);
    const EnergyModel r = EnergyModel::fromQuantity(dataType, value, 7);
    QCOMPARE(r.time(), 7);
    // Both lists follow the order of DataTypes::all(), since the loop uses one index for the
    // three; a new order there means changing these too.
    const QStringList shown{r.energyDisplayString(), r.powerDisplayString(), r.voltageDisplayString(),
                            r.currentDisplayString()};
    const QStringList zeros{QStringLiteral("0.00 nJ"), QStringLiteral("0.00 nW"), QStringLiteral("0.00 nV"),
                            QStringLiteral("0.00 nA")};
    for (std::size_t i = 0; i < DataTypes::all().size(); ++i) {
        const Quantity other = DataTypes::all()[i].quantity;
        // Only the quantity that was given may carry a value; the others must read as zero, and
        // their display strings as 0.00 with the nano prefix.
        QCOMPARE(quantity(other, r), other == dataType ? value : 0.0);
        QCOMPARE(shown[qsizetype(i)], other == dataType ? display : zeros[qsizetype(i)]);
    }
}

void TestCsvReader::quantityForUnit_data() {
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("key"); // "" = no quantity
    // The rows come from the table itself, so a new type is covered as soon as it is added there.
    for (const auto &info : DataTypes::all())
        QTest::newRow(qPrintable(info.unit)) << info.unit << info.key;
    QTest::newRow("lower case") << QStringLiteral("w") << QString();
    QTest::newRow("prefixed") << QStringLiteral("kW") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestCsvReader::quantityForUnit() {
    QFETCH(QString, unit);
    QFETCH(QString, key);
    const std::optional<Quantity> quantity = DataTypes::fromUnit(unit);
    // An empty key in the row means that the unit must find nothing: units are matched by exact
    // spelling, so w and kW fail.
    QCOMPARE(quantity.has_value(), !key.isEmpty());
    if (quantity) {
        QCOMPARE(DataTypes::key(*quantity), key);
        QCOMPARE(DataTypes::unit(*quantity), unit);
    }
}

QTEST_GUILESS_MAIN(TestCsvReader)
#include "test_csv_reader.moc"

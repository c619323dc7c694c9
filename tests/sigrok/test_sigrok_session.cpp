// SPDX-License-Identifier: MIT
// The sigrok session file: what libzip finds in it and, on Linux, what
// Debian's sigrok-cli reads back from it, against the values of the CSV export
// of the same series.
#include "export/export_format.h"
#include "export/sigrok_session.h"
#include "model/csv_text.h"
#include "support/file_test_util.h"
#include "support/sigrok_zip.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

// Checks the session export at three levels, each test slot running once per row of its _data
// slot. samples() looks at the float vector made for one series, readBack() at a whole session
// file, and the two failure tests at the error returned and what is left on disk. In readBack(),
// expectedFromCsv() turns the CSV text into one vector per channel, and compareChannels() holds
// the zip entries and then, outside Windows, the sigrok-cli output against it. All readers
// therefore produce the same shape: a vector of channels, each a vector of doubles. The metatypes
// declared here let the project's types serve as test columns.
Q_DECLARE_METATYPE(CsvSeriesData)
Q_DECLARE_METATYPE(SamplingInterval)
Q_DECLARE_METATYPE(Quantity)
Q_DECLARE_METATYPE(SigrokError::Kind)

namespace {
using namespace FileTestUtil;
using namespace SigrokZip;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// What a field that is no number reads as: no sample holds it.
constexpr double kUnreadable = -1e300;

// Time, in seconds, comes first here but last in fromDeviceData(), so the rows below read as
// (second, volts, amperes, energy). Power is not passed: rows that test it set voltage and
// current.
EnergyModel rec(std::int64_t time, double voltage, double current, double energy = 0) {
    return EnergyModel::fromDeviceData(voltage, current, energy, time);
}

CsvSeriesData series(const QString &name, Quantity quantity, EnergyRecords records) {
    return {quantity, name, std::move(records)};
}

// Equal as float32 values: both NaN, or the same to float32 precision.
bool sameFloat32(double actual, double expected) {
    // NaN never equals anything, itself included, so it needs its own branch before any
    // arithmetic.
    if (std::isnan(expected) || std::isnan(actual))
        return std::isnan(expected) && std::isnan(actual);
    // The tolerance below would accept any finite value for an expected infinity: |5 - inf| is
    // inf, and so is inf × FLT_EPSILON, and inf <= inf holds.
    if (std::isinf(expected) || std::isinf(actual))
        return actual == expected;
    // The tolerance is relative: an expected 5.01 allows a difference of about 6e-7, while an
    // expected 0 matches only 0.
    return std::fabs(actual - expected) <= std::fabs(expected) * FLT_EPSILON;
}

QString describe(const std::vector<double> &values) {
    QStringList texts;
    // Nine significant digits tell any two float32 values apart, so a failure message does not
    // show two different samples as the same text.
    for (const double v : values)
        texts << QString::number(v, 'g', 9);
    return texts.join(QLatin1Char(' '));
}

// A number as sigrok-cli and the CSV export print it: "nan", "inf", "-inf",
// or a decimal; an empty CSV field is no value (NaN).
double parseNumber(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t == QLatin1String("nan") || t == QLatin1String("-nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (t == QLatin1String("inf"))
        return std::numeric_limits<double>::infinity();
    if (t == QLatin1String("-inf"))
        return -std::numeric_limits<double>::infinity();
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? v : kUnreadable;
}

// A value from the CSV text as a float32 sample holds it.
double asFloat32(double value) {
    // A finite double such as 1e39 lies above FLT_MAX (about 3.4e38) and becomes infinity. Values
    // within range are not rounded here, since the tolerance of sameFloat32() covers the
    // difference.
    if (std::isfinite(value) && std::fabs(value) > FLT_MAX)
        return value > 0 ? kInf : -kInf;
    return value;
}

// What the session's channels must hold, taken from the CSV export of the same
// series: one column per series, sample k at the CSV line of time
// k × interval, empty fields as NaN.
std::vector<std::vector<double>> expectedFromCsv(const QList<CsvSeriesData> &all, SamplingInterval interval) {
    QList<CsvSeriesData> csv;
    const std::int64_t first = 0;
    // The latest time over all series sets the common length, so a series that ends early is
    // expected to be filled with NaN up to it.
    std::int64_t last = 0;
    for (const CsvSeriesData &s : all) {
        csv.append(s);
        for (const EnergyModel &r : s.data)
            last = std::max(last, r.time());
    }
    QStringList lines = CsvText::buildMultipleSeriesCsv(csv).split(QLatin1Char('\n'));
    lines.removeLast();                           // after the last line feed
    // Counting from the end keeps this independent of how many lines the header takes, as a series
    // name may itself contain a line feed. With last = 12 the final 13 lines stay, and index t is
    // then the line of second t.
    lines = lines.mid(lines.size() - (last + 1)); // the lines of seconds 0..last, after the header
    const int step = SamplingIntervals::seconds(interval);
    std::vector<std::vector<double>> channels(static_cast<std::size_t>(all.size()));
    // Only seconds on the grid are read. With a step of 4 and last = 16 these are 0, 4, 8, 12 and
    // 16, five samples per channel.
    for (std::int64_t t = first; t <= last; t += step) {
        const QStringList fields = lines.at(t).split(QLatin1Char(','));
        // Checks the assumption that index and second agree. The empty result is caught by the
        // check on `expected` in readBack().
        if (fields.first() != QString::number(t))
            return {}; // not the line of that second: fails the comparison
        // Field 0 is the time, so series i stands in field i + 1; the columns must follow the
        // order of `all`.
        for (qsizetype i = 0; i < all.size(); ++i)
            channels[static_cast<std::size_t>(i)].push_back(asFloat32(parseNumber(fields.at(i + 1))));
    }
    return channels;
}

// A failed check in here marks the test as failed but by default returns only from this function,
// so the caller goes on with its next line.
void compareChannels(const std::vector<std::vector<double>> &actual, const std::vector<std::vector<double>> &expected) {
    QCOMPARE(actual.size(), expected.size());
    for (std::size_t c = 0; c < expected.size(); ++c) {
        // The sizes are compared first because the loop indexes both vectors by the expected
        // length; it stops at the first sample that differs.
        bool same = actual[c].size() == expected[c].size();
        for (std::size_t k = 0; same && k < expected[c].size(); ++k)
            same = sameFloat32(actual[c][k], expected[c][k]);
        QVERIFY2(same, qPrintable(QStringLiteral("channel %1:\n  got      %2\n  expected %3")
                                      .arg(c + 1)
                                      .arg(describe(actual[c]), describe(expected[c]))));
    }
}

#ifndef _WIN32
// `started` stays false when the program is not found, does not start or runs out of time, and the
// other fields then keep their defaults.
struct Run {
    bool started = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// sigrok-cli with `arguments`; a missing sigrok-cli fails the test (CI
// installs Debian's package).
Run sigrokCli(const QStringList &arguments) {
    Run run;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("sigrok-cli"));
    if (program.isEmpty())
        return run;
    QProcess process;
    process.start(program, arguments);
    // Up to 10 s to start and 60 s to finish, so a hanging program cannot block the test run. The
    // wait after kill() lets the process end before the QProcess is destroyed.
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.started = true;
    // exitCode() means something only after a normal exit; a crash is reported as -1 and so fails
    // the callers' checks for 0.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The channels of sigrok-cli's CSV output: the rows after its column header
// (one "V DC" per channel; libsigrok reads every session channel as a
// voltage), one field per channel.
std::vector<std::vector<double>> channelsOfCsv(const QString &out, qsizetype channels) {
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString header = QStringList(channels, QStringLiteral("V DC")).join(QLatin1Char(','));
    // Whatever is printed before the column header is skipped. For two channels the header looked
    // for is "V DC,V DC".
    const qsizetype at = lines.lastIndexOf(header);
    if (at < 0)
        return {};
    std::vector<std::vector<double>> result(static_cast<std::size_t>(channels));
    for (qsizetype l = at + 1; l < lines.size(); ++l) {
        const QStringList fields = lines.at(l).split(QLatin1Char(','));
        // A row of another width gives up on the whole output; the empty result then fails the
        // channel count in compareChannels().
        if (fields.size() != channels)
            return {};
        for (qsizetype c = 0; c < channels; ++c)
            result[static_cast<std::size_t>(c)].push_back(parseNumber(fields.at(c)));
    }
    return result;
}
#endif

// A small session that any write can hold.
QList<CsvSeriesData> smallSession() {
    // Second 2 is missing, so the session has four samples with one gap. Its built size must stay
    // above 200 bytes, which the full disk case checks before it relies on it.
    return {series(QStringLiteral("Power"), Quantity::Power, {rec(0, 5, 0.5), rec(1, 5, 0.6), rec(3, 5, 0.7)})};
}
} // namespace

// QtTest pairs the slots by name: it calls samples_data() to fill the table, then samples() once
// for each row, and likewise for the others. A column's name and type must match the QFETCH that
// reads it.
class TestSigrokSession : public QObject {
    Q_OBJECT
private slots:
    void samples_data();
    void samples();
    void readBack_data();
    void readBack();
    void buildFailures_data();
    void buildFailures();
    void writeFailures_data();
    void writeFailures();
};

// The samples of one series alone, for the cases that the round trip through
// the CSV export cannot show.
void TestSigrokSession::samples_data() {
    QTest::addColumn<EnergyRecords>("records");
    QTest::addColumn<Quantity>("quantity");
    QTest::addColumn<SamplingInterval>("interval");
    QTest::addColumn<QList<float>>("expected");
    const auto s1 = SamplingInterval::Seconds1;
    const auto s2 = SamplingInterval::Seconds2;
    QTest::newRow("the first sample is second 0") << EnergyRecords{rec(2, 1.5, 0), rec(3, 2.5, 0)} << Quantity::Voltage
                                                  << s1 << QList<float>{kNaN, kNaN, 1.5f, 2.5f};
    QTest::newRow("a gap is NaN") << EnergyRecords{rec(0, 1, 0), rec(3, 4, 0)} << Quantity::Voltage << s1
                                  << QList<float>{1, kNaN, kNaN, 4};
    // Sample k stands for second 2k: the records at 4, 6 and 10 land at indexes 2, 3 and 5, second
    // 8 stays NaN, and second 5 has no place on the grid.
    QTest::newRow("2 s grid, a record off it left out")
        << EnergyRecords{rec(4, 1, 0), rec(5, 9, 0), rec(6, 2, 0), rec(10, 3, 0)} << Quantity::Voltage << s2
        << QList<float>{kNaN, kNaN, 1, 2, kNaN, 3};
    // Later means later in the list, as both records have time 1. Index 0 is NaN because no record
    // covers second 0.
    QTest::newRow("the later of two records of one time")
        << EnergyRecords{rec(1, 1, 0), rec(1, 2, 0)} << Quantity::Voltage << s1 << QList<float>{kNaN, 2};
    QTest::newRow("out of time order") << EnergyRecords{rec(2, 3, 0), rec(0, 1, 0)} << Quantity::Voltage << s1
                                       << QList<float>{1, kNaN, 3};
    // An infinity in the record itself is stored as NaN, unlike the next row, where a finite value
    // outgrows float32 and turns into infinity.
    QTest::newRow("not finite is NaN") << EnergyRecords{rec(0, 0, 0, std::numeric_limits<double>::infinity()),
                                                        rec(1, 0, 0, std::numeric_limits<double>::quiet_NaN()),
                                                        rec(2, 0, 0, 1)}
                                       << Quantity::Energy << s1 << QList<float>{kNaN, kNaN, 1};
    QTest::newRow("beyond float32 is infinity") << EnergyRecords{rec(0, 0, 0, 1e39), rec(1, 0, 0, -1e39)}
                                                << Quantity::Energy << s1 << QList<float>{kInf, -kInf};
    // The limit works on both signs: 9 becomes 7 and -9 becomes -7.
    QTest::newRow("current limited to 7 A")
        << EnergyRecords{rec(0, 5, 9), rec(1, 5, -9)} << Quantity::Current << s1 << QList<float>{7, -7};
    // Without a record there is no last second, so the result is an empty vector and not a single
    // NaN.
    QTest::newRow("no record") << EnergyRecords{} << Quantity::Power << s1 << QList<float>{};
}

void TestSigrokSession::samples() {
    QFETCH(EnergyRecords, records);
    QFETCH(Quantity, quantity);
    QFETCH(SamplingInterval, interval);
    QFETCH(QList<float>, expected);
    const std::vector<float> samples =
        SigrokSamples::samplesOf(series(QStringLiteral("s"), quantity, records), interval);
    // Widening float to double is exact and keeps NaN and infinity, so the comparison used for
    // whole sessions fits here too.
    std::vector<double> actual(samples.begin(), samples.end());
    std::vector<double> wanted(expected.begin(), expected.end());
    compareChannels({actual}, {wanted});
}

// Sessions written to a file: libzip finds exactly the session's entries with
// the CSV export's values; sigrok-cli reads the same values and the channel
// names as given.
void TestSigrokSession::readBack_data() {
    QTest::addColumn<QList<CsvSeriesData>>("session");
    QTest::addColumn<SamplingInterval>("interval");
    QTest::addColumn<QString>("samplerate");

    EnergyRecords voltage;
    EnergyRecords power;
    for (int t = 0; t < 10; ++t) {
        if (t != 4 && t != 5) // a gap
            voltage << rec(t, 5.0 + 0.01 * t, 0.2);
        power << rec(t + 3, 5, 0.1 * t); // starts later, ends later
    }
    // The voltage runs over seconds 0 to 9 without 4 and 5, the power over 3 to 12. Both channels
    // must come out with 13 samples, the voltage padded at its end and the power at its start.
    QTest::newRow("1 s, two quantities, a gap, different starts")
        << QList<CsvSeriesData>{series(QStringLiteral("Voltage"), Quantity::Voltage, voltage),
                                series(QStringLiteral("Load, \"main\""), Quantity::Power, power)}
        << SamplingInterval::Seconds1 << QStringLiteral("1 Hz");

    EnergyRecords current;
    for (int t = 6; t <= 20; t += 2)
        if (t != 12 && t != 14)
            current << rec(t, 5, 0.05 * t);
    // Appended after second 20, this record is also out of time order. It must replace the 0.5 A
    // that the loop gave second 10.
    current << rec(10, 5, 1.25); // the later record of second 10
    EnergyRecords energy{rec(2, 5, 1, 100), rec(4, 5, 1, 250), rec(6, 5, 1, 12345), rec(10, 5, 1, 123456)};
    // The latest record of any series is at second 20, so each channel needs 11 samples, including
    // the empty series, which is all NaN.
    QTest::newRow("2 s, an empty series, energy")
        << QList<CsvSeriesData>{series(QStringLiteral("Current"), Quantity::Current, current),
                                series(QStringLiteral("Nothing yet"), Quantity::Voltage, {}),
                                series(QStringLiteral("Energy"), Quantity::Energy, energy)}
        << SamplingInterval::Seconds2 << QStringLiteral("0.5 Hz");

    // Holds values beyond the limits in both directions, a finite energy too large for float32 and
    // an infinite one. No wanted values are written here: they come from the CSV text, so the two
    // exports must agree on the limits.
    QTest::newRow("4 s, limited like the CSV export")
        << QList<CsvSeriesData>{series(QStringLiteral("V"), Quantity::Voltage,
                                       {rec(0, 30, 0), rec(4, -30, 0), rec(8, 12.5, 0), rec(16, 24.9, 0)}),
                                series(QStringLiteral("A"), Quantity::Current,
                                       {rec(4, 5, 9), rec(8, 5, -9), rec(12, 5, 6.99)}),
                                series(QStringLiteral("J"), Quantity::Energy,
                                       {rec(0, 0, 0, 1e39), rec(8, 0, 0, std::numeric_limits<double>::infinity())})}
        << SamplingInterval::Seconds4 << QStringLiteral("0.25 Hz");

    // The names carry characters that could upset a line-based key=value file: line feed, tab,
    // return, leading and trailing spaces, backslash, brackets, '=', '#' and ';'. One name is
    // empty. The sigrok-cli channel list at the end of readBack() checks that they survive.
    QTest::newRow("names as given")
        << QList<CsvSeriesData>{series(QStringLiteral("Zählerstand 测量, \"A\""), Quantity::Power, {rec(0, 5, 1)}),
                                series(QStringLiteral("  two spaces first\\ and a backslash"), Quantity::Power,
                                       {rec(1, 5, 2)}),
                                series(QStringLiteral("line\nfeed\ttab\rreturn"), Quantity::Power, {rec(0, 5, 3)}),
                                series(QString(), Quantity::Power, {rec(0, 5, 4)}),
                                series(QStringLiteral("[device 2] a=b # ; trailing  "), Quantity::Power,
                                       {rec(1, 5, 5)})}
        << SamplingInterval::Seconds1 << QStringLiteral("1 Hz");
}

void TestSigrokSession::readBack() {
    QFETCH(QList<CsvSeriesData>, session);
    QFETCH(SamplingInterval, interval);
    QFETCH(QString, samplerate);
    const std::vector<std::vector<double>> expected = expectedFromCsv(session, interval);
    // expectedFromCsv() returns nothing when the CSV lines do not fall on their seconds, and that
    // must not count as a match.
    QVERIFY(!expected.empty());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.sr"));
    const SigrokResult<QByteArray> built = SigrokSession::build(session, interval);
    // The conditional reads error() only when there is one.
    QVERIFY2(built.ok(), qPrintable(built.ok() ? QString() : built.error().detail));
    writeFile(path, built.value());

    // What libzip finds in the file.
    const ZipContents zip = readZip(path);
    QVERIFY(zip.opened);
    QStringList names{QStringLiteral("version"), QStringLiteral("metadata")};
    for (qsizetype i = 0; i < session.size(); ++i)
        names << QStringLiteral("analog-1-%1-1").arg(i + 1);
    // Compares order as well as names, and returns early on a mismatch, so the fixed indexes into
    // zip.bytes below are backed by this check.
    QCOMPARE(zip.names, names);
    QCOMPARE(zip.bytes.at(0), QByteArray("2"));
    const QList<QByteArray> metadata = zip.bytes.at(1).split('\n');
    QVERIFY(metadata.contains("samplerate=" + samplerate.toUtf8()));
    QVERIFY(metadata.contains("total analog=" + QByteArray::number(session.size())));
    std::vector<std::vector<double>> stored;
    // Entries 0 and 1 are the version and the metadata, so the samples of series i are in entry i
    // + 2.
    for (qsizetype i = 0; i < session.size(); ++i)
        stored.push_back(float32Samples(zip.bytes.at(i + 2)));
    compareChannels(stored, expected);

#ifndef _WIN32
    // What Debian's sigrok-cli reads back.
    const Run values =
        sigrokCli({QStringLiteral("-i"), path, QStringLiteral("-O"), QStringLiteral("csv:header=false:dedup=false")});
    if (!values.started)
        QFAIL("sigrok-cli did not run: install Debian's sigrok-cli package");
    QVERIFY2(values.exitCode == 0, qPrintable(values.err));
    // dedup=false makes sigrok-cli print rows that repeat the one before, without which the number
    // of rows would not match the number of samples.
    compareChannels(channelsOfCsv(values.out, session.size()), expected);

    const Run show = sigrokCli({QStringLiteral("-i"), path, QStringLiteral("--show")});
    QVERIFY2(show.started && show.exitCode == 0, qPrintable(show.err));
    // libsigrok complains of nothing but a rate below 1 Hz, which it cannot
    // keep (it carries whole hertz).
    for (const Run &run : {values, show}) {
        QStringList complaints = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        complaints.removeIf(
            [](const QString &line) { return line.endsWith(QLatin1String("Cannot set 'samplerate' to 0.")); });
        QVERIFY2(complaints.isEmpty(), qPrintable(run.err));
        // Holds in both directions: at 1 Hz nothing at all may be printed to standard error, while
        // at 0.5 Hz and 0.25 Hz the samplerate message must appear.
        QCOMPARE(run.err.isEmpty(), interval == SamplingInterval::Seconds1);
    }
    // The list is searched for as one block, count line included, because a name with a line feed
    // spreads over two lines and could not be matched line by line.
    QString channelList = QStringLiteral("Channels: %1\n").arg(session.size());
    for (const CsvSeriesData &s : session)
        channelList += QStringLiteral("- ") + s.lineName + QStringLiteral(": analog\n");
    QVERIFY2(show.out.contains(channelList), qPrintable(show.out));
#endif
}

// A session that cannot be made: the error says why, and no file appears.
void TestSigrokSession::buildFailures_data() {
    QTest::addColumn<QList<CsvSeriesData>>("session");
    QTest::addColumn<SamplingInterval>("interval");
    QTest::addColumn<SigrokError::Kind>("kind");
    const auto power = [](EnergyRecords records) { return series(QStringLiteral("P"), Quantity::Power, records); };
    QTest::newRow("no series") << QList<CsvSeriesData>{} << SamplingInterval::Seconds1
                               << SigrokError::Kind::NothingToWrite;
    QTest::newRow("only empty series") << QList<CsvSeriesData>{power({}), power({})} << SamplingInterval::Seconds1
                                       << SigrokError::Kind::NothingToWrite;
    // Neither record is on the 4 s grid (1 % 4 is 1, 7 % 4 is 3), so there are records but no
    // sample to store.
    QTest::newRow("no record on the interval") << QList<CsvSeriesData>{power({rec(1, 5, 1), rec(7, 5, 1)})}
                                               << SamplingInterval::Seconds4 << SigrokError::Kind::NothingToWrite;
    // At one sample per second, times 0 to kMostSamples make kMostSamples + 1 samples, one more
    // than the limit.
    QTest::newRow("more samples than a file takes")
        << QList<CsvSeriesData>{power({rec(0, 5, 1), rec(SigrokSession::kMostSamples, 5, 1)})}
        << SamplingInterval::Seconds1 << SigrokError::Kind::TooLarge;
    // Both times are multiples of 4 and so on the grid: the minimum is -2^63, and the maximum less
    // 3 is 2^63 - 4. Their distance does not fit in int64, so the size check must hold without
    // subtracting one from the other in that type.
    QTest::newRow("the farthest times") << QList<CsvSeriesData>{power(
                                               {rec(std::numeric_limits<std::int64_t>::min(), 5, 1),
                                                rec(std::numeric_limits<std::int64_t>::max() - 3, 5, 1)})}
                                        << SamplingInterval::Seconds4 << SigrokError::Kind::TooLarge;
}

void TestSigrokSession::buildFailures() {
    QFETCH(QList<CsvSeriesData>, session);
    QFETCH(SamplingInterval, interval);
    QFETCH(SigrokError::Kind, kind);
    const SigrokResult<QByteArray> built = SigrokSession::build(session, interval);
    QVERIFY(!built.ok());
    // Compares the whole error, so `detail` must be empty for these kinds.
    QCOMPARE(built.error(), (SigrokError{kind, {}}));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.sr"));
    // The exported file (one sample per second) fails alike and leaves no file.
    if (interval == SamplingInterval::Seconds1) {
        // writeFile() takes no interval, so only the rows made for 1 s can expect the same error
        // from it.
        const SigrokStatus written = ExportFormats::writeFile(path, ExportFormat::Sigrok, session);
        QVERIFY(!written.ok());
        QCOMPARE(written.error(), (SigrokError{kind, {}}));
    }
    QVERIFY(!QFile::exists(path));
}

// A file that cannot be written is a failure with the system's words, and a
// file already there stays as it was.
void TestSigrokSession::writeFailures_data() {
    QTest::addColumn<QString>("place");
#ifdef Q_OS_LINUX
    // Linux lets this device be opened but fails each write with "no space left", so the error
    // comes from writing and not from opening.
    QTest::newRow("/dev/full") << QStringLiteral("/dev/full");
#endif
    QTest::newRow("a missing folder") << QStringLiteral("missing");
    QTest::newRow("a folder") << QStringLiteral("folder");
#ifndef _WIN32
    QTest::newRow("a read-only folder") << QStringLiteral("read-only");
    QTest::newRow("a full disk") << QStringLiteral("full");
#endif
}

void TestSigrokSession::writeFailures() {
    QFETCH(QString, place);
    QTemporaryDir dir;
    const QByteArray old = "the file from before";
    QString path;
    if (place == QLatin1String("/dev/full"))
        path = place;
    else if (place == QLatin1String("missing"))
        path = dir.filePath(QStringLiteral("missing/session.sr"));
    else if (place == QLatin1String("folder")) {
        path = dir.filePath(QStringLiteral("session.sr"));
        // The target path itself is a folder here, so it cannot be opened or replaced as a file.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("session.sr")));
    } else {
        path = dir.filePath(QStringLiteral("session.sr"));
        writeFile(path, old);
    }

    // Starts out as success, so a branch that forgot to assign the result would fail the first
    // check below.
    SigrokStatus written = std::monostate{};
#ifndef _WIN32
    if (place == QLatin1String("read-only")) {
        // Mode 0555 forbids creating or renaming entries in the folder but still lets any user
        // enter it, which matters once file access runs as "nobody".
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0555) == 0);
        {
            // Must end before the chmod() below: under root the folder belongs to root, and
            // "nobody" may not change its mode.
            const FileAccessWithoutRoot asNobody;
            written = ExportFormats::writeFile(path, ExportFormat::Sigrok, smallSession());
        }
        // Write permission has to return so that QTemporaryDir can delete the folder's contents.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0700) == 0);
    } else if (place == QLatin1String("full")) {
        const SigrokResult<QByteArray> built = SigrokSession::build(smallSession(), SamplingInterval::Seconds1);
        // The session must be larger than the limit, or the write would succeed and the case would
        // test nothing.
        QVERIFY(built.ok() && built.value().size() > 200);
        // Set only after the old file has been written, and lifted at the end of this block,
        // before the checks read the file back.
        const FileSizeLimit limit(200);
        written = ExportFormats::writeFile(path, ExportFormat::Sigrok, smallSession());
    } else
#endif
        written = ExportFormats::writeFile(path, ExportFormat::Sigrok, smallSession());

    QVERIFY2(!written.ok(), "a failed write was reported as success");
    QCOMPARE(written.error().kind, SigrokError::Kind::WriteFailed);
    QVERIFY(!written.error().detail.isEmpty());
    if (place == QLatin1String("read-only") || place == QLatin1String("full")) {
        QCOMPARE(readFile(path), old);
        // The listing must show the old file alone: a temporary file left behind by the failed
        // write would appear here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("session.sr")});
    }
}

// Needs only a QCoreApplication, so the test runs without a display. The moc output is included
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSigrokSession)
#include "test_sigrok_session.moc"

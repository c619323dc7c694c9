// SPDX-License-Identifier: MIT
#include "meter/record_bytes.h"
#include "meter/record_times.h"
#include "model/record_filter.h"
#include "protocol/download_assembler.h"
#include "protocol/record_codec.h"

#include <QtTest>

#include <bit>
#include <cmath>
#include <cstdint>

using namespace RecordCodec;

namespace {
using namespace RecordTimes;
// Checks the path from raw meter bytes to energy records, from the three-byte values up to a whole
// download. Single 12-byte records are compared with hand-written bytes first, and
// fixtureRoundTrips ties encodeRecord to the same bytes, since the later tables build their input
// with it. On top of that come the search for the closing zeros, the trimming and alignment of a
// buffer, and finally assembleDownload and RecordFilter on logs of up to 65,535 records. Most
// tests are table-driven: a _data slot fills the rows that its namesake fetches.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// A meter logging a 0.5 W load once a second: plausible values, times
// firstTime, firstTime + 1, ... and a slowly growing energy.
QByteArray recordStream(int firstTime, int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        const int t = firstTime + i;
        // The load is 5 V at 0.1 A, so energy grows by 0.5 J a second. The voltage cycles through
        // seven values from 5.00 to 5.06. The cast wraps times above 65535.
        out += encodeRecord(5.0 + 0.01 * (t % 7), 0.1, 1000.0f + 0.5f * float(t), std::uint16_t(t));
    }
    return out;
}

} // namespace

class TestRecordCodec : public QObject {
    Q_OBJECT
private slots:
    void decodesRecord_data();
    void decodesRecord();
    void threeByteValues_data();
    void threeByteValues();
    void threeByteLengthErrors_data();
    void threeByteLengthErrors();
    void recordOfWrongLengthIsNothing_data();
    void recordOfWrongLengthIsNothing();
    void fixtureRoundTrips();
    void endOfData_data();
    void endOfData();
    void bufferProcessing_data();
    void bufferProcessing();
    void equalScoresKeepSmallerOffset();
    void alignmentFindsRecordsAfterJunk_data();
    void alignmentFindsRecordsAfterJunk();
    void alignmentNeverReadsPastBuffer();
    void alignmentSurvivesGrowingEnergy_data();
    void alignmentSurvivesGrowingEnergy();
    void longLogsDecodeWhole_data();
    void longLogsDecodeWhole();
};

void TestRecordCodec::decodesRecord_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<double>("volts");
    QTest::addColumn<double>("amps");
    QTest::addColumn<double>("joules");
    QTest::addColumn<int>("time");
    QTest::addColumn<double>("watts");
    // 0C is 12 and 13 88 is 5000 ten-thousandths, giving 12.5 V; 00 13 88 gives 0.5 A. The float
    // bytes 00 00 20 41 read as 0x41200000, which is 10 J, and 2C 01 reads as 0x012C, which is 300
    // s. Power is 12.5 * 0.5 = 6.25 W.
    QTest::newRow("12.5 V, 0.5 A, 10 J at 300 s") << hex("0C 13 88 00 13 88 00 00 20 41 2C 01") << 12.5 << 0.5 << 10.0
                                                    << 300 << 6.25;
    // FF is -1 and EC 78 is -5000 ten-thousandths, so the parts add up to -1.5. Two negative
    // factors give a positive power.
    QTest::newRow("negative voltage and current") << hex("FF EC 78 FF EC 78 00 00 C0 3F 01 00") << -1.5 << -1.5 << 1.5
                                                  << 1 << 2.25;
    // Read as signed, FF FF would be -1 and not 65535.
    QTest::newRow("time is unsigned 16-bit") << hex("05 00 00 00 07 D0 00 00 80 3F FF FF") << 5.0 << 0.2 << 1.0
                                             << 65535 << 1.0;
    // The bytes 00 01 mean 256; in the other order they would mean 1.
    QTest::newRow("time is little-endian") << hex("01 00 00 01 00 00 00 00 00 00 00 01") << 1.0 << 1.0 << 0.0 << 256
                                           << 1.0;
    // 0x4B3C614E: a float whose four bytes differ, so any byte swap shows.
    QTest::newRow("energy float is little-endian") << hex("00 00 00 00 00 00 4E 61 3C 4B 00 00") << 0.0 << 0.0
                                                   << 12345678.0 << 0 << 0.0;
}

void TestRecordCodec::decodesRecord() {
    QFETCH(QByteArray, record);
    QFETCH(double, volts);
    QFETCH(double, amps);
    QFETCH(double, joules);
    QFETCH(int, time);
    QFETCH(double, watts);

    const auto decoded = parseEnergyData(record);
    QVERIFY(decoded.has_value());
    QCOMPARE(decoded->voltage(), volts);
    QCOMPARE(decoded->current(), amps);
    QCOMPARE(decoded->energy(), joules);
    QCOMPARE(decoded->time(), std::int64_t(time));
    QCOMPARE(decoded->power(), watts);
    // The decoder must build the same object as the model's own factory, including whatever
    // equality covers beyond the getters above.
    QCOMPARE(*decoded, EnergyModel::fromDeviceData(decoded->voltage(), decoded->current(), joules, time));
}

// Voltage and current share the layout: signed whole byte + signed big-endian fraction.
void TestRecordCodec::threeByteValues_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("value");
    QTest::newRow("FF EC 78") << hex("FF EC 78") << -1.5;
    // 80 00 is -32768 ten-thousandths, so the fraction alone can reach beyond a whole volt or
    // ampere.
    QTest::newRow("00 80 00: fraction is signed") << hex("00 80 00") << -3.2768;
    // The whole part is 1 and FF FF is -1 ten-thousandth: 1 - 0.0001 = 0.9999. An unsigned
    // fraction would give 7.5535.
    QTest::newRow("01 FF FF") << hex("01 FF FF") << 0.9999;
    QTest::newRow("0C 13 88") << hex("0C 13 88") << 12.5;
    QTest::newRow("80 00 00: whole part is signed") << hex("80 00 00") << -128.0;
    // 127 + 3.2767, the largest whole part with the largest fraction.
    QTest::newRow("7F 7F FF: largest") << hex("7F 7F FF") << 130.2767;
    QTest::newRow("00 00 00") << hex("00 00 00") << 0.0;
}

void TestRecordCodec::threeByteValues() {
    QFETCH(QByteArray, bytes);
    QFETCH(double, value);
    // An absolute tolerance far below the 0.0001 step of the format allows for rounding in the sum
    // without hiding a wrong digit.
    QVERIFY(std::abs(parseVoltageFrom3Bytes(bytes) - value) < 1e-9);
    QVERIFY(std::abs(parseCurrentFrom3Bytes(bytes) - value) < 1e-9);
}

void TestRecordCodec::threeByteLengthErrors_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("2 bytes") << hex("0C 13");
    QTest::newRow("4 bytes") << hex("0C 13 88 00");
}

void TestRecordCodec::threeByteLengthErrors() {
    QFETCH(QByteArray, bytes);
    // A wrong length must throw, and each parser names its own quantity: the texts say that
    // voltage, or current, data needs 3 bytes. QFAIL is reached only if the bytes were accepted.
    try {
        parseVoltageFrom3Bytes(bytes);
        QFAIL("voltage accepted a wrong length");
    } catch (const DecodeError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("电压数据需要 3 字节"));
    }
    try {
        parseCurrentFrom3Bytes(bytes);
        QFAIL("current accepted a wrong length");
    } catch (const DecodeError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("电流数据需要 3 字节"));
    }
}

void TestRecordCodec::recordOfWrongLengthIsNothing_data() {
    QTest::addColumn<int>("length");
    QTest::newRow("empty") << 0;
    QTest::newRow("11") << 11;
    QTest::newRow("13") << 13;
    QTest::newRow("a whole report") << 64;
}

void TestRecordCodec::recordOfWrongLengthIsNothing() {
    QFETCH(int, length);
    // A wrong length gives an empty optional here, unlike the three-byte parsers, which throw.
    // Even a 64-byte report, which has room for five records, is not split up.
    QVERIFY(!parseEnergyData(QByteArray(length, '\x01')).has_value());
}

// The fixture writes what the decoder reads; the tables below rely on it.
void TestRecordCodec::fixtureRoundTrips() {
    // Compared with fixed bytes, because a round trip alone would not notice an encoder and a
    // decoder that share the same mistake.
    QCOMPARE(encodeRecord(12.5, 0.5, 10.0f, 300), hex("0C 13 88 00 13 88 00 00 20 41 2C 01"));
    QCOMPARE(encodeRecord(-1.5, 0.0, 0.0f, 0).left(3), hex("FF EC 78"));
    // The values sit at the edges: a fraction outside plus or minus one, one just below a whole
    // number, and the largest time. 1000.5 fits a float exactly, so the energy can be compared
    // without a tolerance.
    const auto back = parseEnergyData(encodeRecord(-3.2768, 0.9999, 1000.5f, 65535));
    QVERIFY(back.has_value());
    QVERIFY(std::abs(back->voltage() + 3.2768) < 1e-9);
    QVERIFY(std::abs(back->current() - 0.9999) < 1e-9);
    QCOMPARE(back->energy(), 1000.5);
    QCOMPARE(back->time(), std::int64_t(65535));
}

void TestRecordCodec::endOfData_data() {
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<bool>("ended");
    // Index of the first zero of the ending run, which is also the number of data bytes before it;
    // -1 if the packet does not end the data.
    QTest::addColumn<int>("runStart");
    // Zeros at the very end of a packet that did not end the data. It stays 0 once the end is
    // found, even when the packet closes with 44 zeros.
    QTest::addColumn<int>("trailingZeros");

    const QByteArray data20(20, '\x5a');
    QTest::newRow("20 data bytes + 44 zeros ends, keeps 20") << data20 + QByteArray(44, '\0') << true << 20 << 0;
    // The end is a run of at least 15 zeros wherever it lies: the 49 non-zero bytes behind it do
    // not cancel it.
    QTest::newRow("starts with 15 zeros: ends, keeps nothing")
        << QByteArray(15, '\0') + QByteArray(49, '\x01') << true << 0 << 0;
    QTest::newRow("all 64 zeros") << QByteArray(64, '\0') << true << 0 << 0;
    // One zero short of the limit, and in the middle, so it counts neither as an end nor as
    // trailing.
    QTest::newRow("longest run 14 does not end")
        << QByteArray(10, '\x01') + QByteArray(14, '\0') + QByteArray(40, '\x02') << false << -1 << 0;
    QTest::newRow("14 zeros at the end: not ended, 14 trailing")
        << QByteArray(50, '\x01') + QByteArray(14, '\0') << false << -1 << 14;
    QTest::newRow("ends in three zeros") << QByteArray(61, '\x07') + QByteArray(3, '\0') << false << -1 << 3;
    QTest::newRow("ends in a non-zero byte")
        << QByteArray(3, '\0') + QByteArray(60, '\x07') + QByteArray(1, '\x01') << false << -1 << 0;
    // A run of 14 broken by one byte, then a run of 15: the run start moves.
    QTest::newRow("broken run, then a full run")
        << QByteArray(2, '\x01') + QByteArray(14, '\0') + QByteArray(1, '\x09') + QByteArray(15, '\0') +
               QByteArray(32, '\x01')
        << true << 17 << 0;
    // The run counts by its own length, not by the packet's: 16 bytes are enough.
    QTest::newRow("run of 15 in a short packet") << QByteArray(1, '\x01') + QByteArray(15, '\0') << true << 1 << 0;
    // A packet of nothing but zeros is not an end in itself; the run must still reach 15.
    QTest::newRow("only zeros, fewer than 15") << QByteArray(5, '\0') << false << -1 << 5;
}

void TestRecordCodec::endOfData() {
    QFETCH(QByteArray, packet);
    QFETCH(bool, ended);
    QFETCH(int, runStart);
    QFETCH(int, trailingZeros);

    const ZeroScan scan = scanForEndOfData(packet);
    QCOMPARE(scan.ended, ended);
    QCOMPARE(scan.runStart, qsizetype(runStart));
    QCOMPARE(scan.trailingZeros, trailingZeros);
}

void TestRecordCodec::bufferProcessing_data() {
    QTest::addColumn<QByteArray>("buffer");
    // Bytes cut from the end to make the length a multiple of 12.
    QTest::addColumn<int>("droppedRemainder");
    // Where the data stops after empty 12-byte slots have been trimmed from the end.
    QTest::addColumn<int>("dataEnd");
    // Offset of the first record, found after the two cuts.
    QTest::addColumn<int>("alignment");
    // End of the last whole record counted from the alignment. With alignment 5 and 19 records it
    // is 5 + 19 * 12 = 233.
    QTest::addColumn<int>("alignedEnd");
    QTest::addColumn<QList<int>>("times");

    // The 10 remainder bytes are not zero: they must go before the empty
    // records behind them can be seen.
    QTest::newRow("130 bytes: remainder, then empty records")
        << recordStream(1, 8) + QByteArray(24, '\0') + QByteArray(10, '\x33') << 10 << 96 << 0 << 96 << range(1, 8);
    QTest::newRow("empty") << QByteArray() << 0 << 0 << 0 << 0 << QList<int>();
    QTest::newRow("11 bytes") << recordStream(1, 1).left(11) << 11 << 0 << 0 << 0 << QList<int>();
    // 64 leaves a remainder of 4, and the other 60 bytes are five empty slots, which are all
    // trimmed.
    QTest::newRow("only zeros") << QByteArray(64, '\0') << 4 << 0 << 0 << 0 << QList<int>();
    QTest::newRow("one record") << recordStream(7, 1) << 0 << 12 << 0 << 12 << QList<int>{7};
    // The remainder cut comes before the alignment: the last record loses its
    // last 5 bytes, so 19 of the 20 remain.
    QTest::newRow("5 junk bytes + 20 records")
        << QByteArray("\x91\x92\x93\x94\x95", 5) + recordStream(1, 20) << 5 << 240 << 5 << 233 << range(1, 19);
    // Empty records are trimmed on the 12-byte grid of the buffer, not of the records.
    QTest::newRow("3 junk bytes + 10 records + 40 zeros")
        << QByteArray("\x91\x92\x93", 3) + recordStream(1, 10) + QByteArray(40, '\0') << 7 << 132 << 3 << 123
        << range(1, 10);
    // Trimming works from the end and stops at the first slot with data, so the two empty records
    // in the middle come out with time 0.
    QTest::newRow("empty records inside the data stay")
        << recordStream(1, 3) + QByteArray(24, '\0') + recordStream(4, 3) << 0 << 96 << 0 << 96
        << QList<int>{1, 2, 3, 0, 0, 4, 5, 6};
}

void TestRecordCodec::bufferProcessing() {
    QFETCH(QByteArray, buffer);
    QFETCH(int, droppedRemainder);
    QFETCH(int, dataEnd);
    QFETCH(int, alignment);
    QFETCH(int, alignedEnd);
    QFETCH(QList<int>, times);

    const BufferDecode result = decodeBuffer(buffer);
    QCOMPARE(result.bufferLength, buffer.size());
    QCOMPARE(result.droppedRemainder, droppedRemainder);
    QCOMPARE(result.dataEnd, qsizetype(dataEnd));
    QCOMPARE(result.alignment, alignment);
    QCOMPARE(result.alignedEnd, qsizetype(alignedEnd));
    QCOMPARE(timesOf(result.records), times);
    // Only whole records count as processed, so junk before them and bytes after them are not
    // included.
    QCOMPARE(result.processedBytes, qsizetype(12 * times.size()));
}

void TestRecordCodec::equalScoresKeepSmallerOffset() {
    // 23 equal bytes: every offset holds one record with the same score.
    QCOMPARE(detectRecordAlignment(QByteArray(23, '\x01'), 23), 0);
    // Each offset 0..11 scores 3 (plausible, positive time); offset 12 has no record.
    const QByteArray same = QByteArray(12, '\x01') + QByteArray(11, '\x02');
    // Here the bytes differ between offsets and just the scores tie: the time reads 257 at offset
    // 0, 513 at offset 1 and 514 from offset 2 on, all positive.
    QCOMPARE(detectRecordAlignment(same, same.size()), 0);
}

void TestRecordCodec::alignmentFindsRecordsAfterJunk_data() {
    QTest::addColumn<int>("junk");
    // The offset can lie from 0 to 11, since 12 junk bytes would be a whole record; these are both
    // ends, a neighbour and the middle.
    for (int junk : {0, 1, 6, 11})
        QTest::addRow("%d junk bytes", junk) << junk;
}

void TestRecordCodec::alignmentFindsRecordsAfterJunk() {
    QFETCH(int, junk);
    const QByteArray buffer = QByteArray(junk, '\x7f') + recordStream(100, 30);
    QCOMPARE(detectRecordAlignment(buffer, buffer.size()), junk);
}

// The end passed in need not fit the buffer. 124 for 24 bytes must be limited to the buffer, while
// -5 and 11 leave no room for a record; the answer is 0 each time.
void TestRecordCodec::alignmentNeverReadsPastBuffer() {
    const QByteArray buffer = recordStream(1, 2);
    QCOMPARE(detectRecordAlignment(buffer, buffer.size() + 100), 0);
    QCOMPARE(detectRecordAlignment(buffer, -5), 0);
    QCOMPARE(detectRecordAlignment(buffer, 11), 0);
}

void TestRecordCodec::alignmentSurvivesGrowingEnergy_data() {
    QTest::addColumn<int>("junk");
    QTest::addColumn<double>("firstJoules");
    QTest::addColumn<double>("joulesPerRecord");
    // All 12 offsets with three starting energies and three growth rates make 108 rows, because
    // the bytes of the float change in different ways with its size and slope.
    for (int junk = 0; junk < RecordSize; ++junk)
        for (double first : {0.5, 600.0, 1e5})
            for (double growth : {0.1, 4.0, 40.0})
                QTest::addRow("%d junk, from %g J, +%g J", junk, first, growth) << junk << first << growth;
}

// Junk before the records, then what a download hands over: the records and
// the head of the meter's closing zero run. Two bytes before the true
// boundary the "time" is the top of the energy float, which also rises.
void TestRecordCodec::alignmentSurvivesGrowingEnergy() {
    QFETCH(int, junk);
    QFETCH(double, firstJoules);
    QFETCH(double, joulesPerRecord);
    constexpr int kRecords = 12;
    QByteArray buffer;
    for (int i = 0; i < junk; ++i)
        buffer.append(char(0x40 + 13 * i));
    for (int i = 0; i < kRecords; ++i)
        buffer += encodeRecord(5.0, 2.0, float(firstJoules + joulesPerRecord * i), std::uint16_t(300 + i));
    // These 11 zeros keep the remainder cut away from the last record. With 5 junk bytes the
    // buffer has 160 bytes and is cut to 156, past the last record's end at 149; without the
    // zeros, 149 would be cut to 144 and that record lost.
    buffer += QByteArray(RecordSize - 1, '\0');

    const BufferDecode result = decodeBuffer(buffer);
    QCOMPARE(result.alignment, junk);
    QCOMPARE(timesOf(result.records), range(300, 300 + kRecords - 1));
}

void TestRecordCodec::longLogsDecodeWhole_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("junk");
    // Count times interval must not exceed 65535, or the times would wrap: here 5000 * 4 = 20000.
    QTest::newRow("5,000 records at 4 s (5 h 33 min)") << 5000 << 4 << 0;
    QTest::newRow("64,500 records at 1 s") << 64500 << 1 << 0;
    QTest::newRow("65,520 records at 1 s") << 65520 << 1 << 0;
    QTest::newRow("a full meter: 65,535 records at 1 s") << 65535 << 1 << 0;
    QTest::newRow("a full meter after 5 junk bytes") << 65535 << 1 << 5;
    QTest::newRow("20,000 records at 2 s after 2 junk bytes") << 20000 << 2 << 2;
}

// A log as long as the 16-bit time field allows, sent in 64-byte reports and
// closed by the meter's zero bytes, comes back record for record, and the
// filters that make it a series keep every record.
void TestRecordCodec::longLogsDecodeWhole() {
    QFETCH(int, count);
    QFETCH(int, interval);
    QFETCH(int, junk);
    struct Logged {
        double volts;
        double amps;
        // Kept as a float, as the record stores it, so that the decoded energy can be compared
        // exactly.
        float joules;
        int time;
    };
    QList<Logged> logged;
    QByteArray stream(junk, '\x5a');
    double energy = 0;
    // Counting from 1 keeps time 0 out of the log: the first record is stamped one interval after
    // the start.
    for (int k = 1; k <= count; ++k) {
        // A load of 2.5 to 5 W that wanders over minutes.
        const double volts = 5.0 + 0.001 * (k % 37);
        const double amps = 0.5 + 0.25 * (1.0 + std::sin(k / 300.0));
        // The sum runs in double and is narrowed for each record, so float rounding does not build
        // up over 65,535 steps.
        energy += volts * amps * interval;
        logged.append({volts, amps, float(energy), k * interval});
        stream += encodeRecord(volts, amps, float(energy), std::uint16_t(k * interval));
    }
    QList<QByteArray> reports;
    for (qsizetype at = 0; at < stream.size(); at += 64)
        reports << stream.mid(at, 64).leftJustified(64, '\0');
    // The padding alone may be too short to end the download. 65,520 records fill 12,285 reports
    // exactly and leave none, and 65,535 records leave 12 zeros, below the 15 that mark the end.
    reports << QByteArray(64, '\0');

    const AssembledDownload download = assembleDownload(reports);
    QVERIFY(download.ended);
    const EnergyRecords &records = download.records;
    QCOMPARE(records.size(), qsizetype(count));
    for (qsizetype i = 0; i < records.size(); ++i) {
        const Logged &want = logged[i];
        // Voltage and current are stored in steps of 0.0001, so rounding to the nearest step costs
        // up to 0.00005; 6e-5 leaves a little room for the arithmetic. Time and energy must match
        // exactly.
        if (records[i].time() != want.time || std::abs(records[i].voltage() - want.volts) > 6e-5 ||
            std::abs(records[i].current() - want.amps) > 6e-5 || records[i].energy() != double(want.joules))
            QFAIL(qPrintable(QStringLiteral("record %1: %2 V %3 A %4 J at %5 s, logged %6 V %7 A %8 J at %9 s")
                                 .arg(i)
                                 .arg(records[i].voltage())
                                 .arg(records[i].current())
                                 .arg(records[i].energy())
                                 .arg(records[i].time())
                                 .arg(want.volts)
                                 .arg(want.amps)
                                 .arg(double(want.joules))
                                 .arg(want.time)));
    }
    const auto interval_ = SamplingIntervals::fromSeconds(interval);
    // The result is dereferenced below, so an interval without a match has to stop the test here.
    QVERIFY(interval_);
    const RecordFilter::Outcome series = RecordFilter::forSeries(records, *interval_);
    // The filter must not drop a record for its time, its energy or its distance from its
    // neighbours, even in the longest log.
    QCOMPARE(series.leftOut(), qsizetype(0));
    QCOMPARE(series.records.size(), qsizetype(count));
}

QTEST_GUILESS_MAIN(TestRecordCodec)
#include "test_record_codec.moc"

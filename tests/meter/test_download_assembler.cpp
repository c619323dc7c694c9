// SPDX-License-Identifier: MIT
// The reception state fed packet by packet: end of the data, first packet,
// empty packets, the head of the closing zero run and the size bound.
#include "meter/record_bytes.h"
#include "meter/record_times.h"
#include "protocol/download_assembler.h"
#include "protocol/record_codec.h"

#include <QtTest>

using Outcome = DownloadAssembler::Outcome;

namespace {
using namespace RecordTimes;
QByteArray records(int firstTime, int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += encodeRecord(5.0 + 0.01 * i, 0.5, float(10 + i), std::uint16_t(firstTime + i));
    return out;
}

// A byte stream cut into 64-byte reports, the last one padded with zeros.
QList<QByteArray> reports(const QByteArray &stream, int padReports = 1) {
    QList<QByteArray> out;
    for (qsizetype at = 0; at < stream.size(); at += 64)
        out.append(stream.mid(at, 64).leftJustified(64, '\0'));
    for (int i = 0; i < padReports; ++i)
        out.append(QByteArray(64, '\0'));
    return out;
}

QList<int> outcomesOf(const QList<QByteArray> &packets) {
    DownloadAssembler assembler;
    QList<int> out;
    for (const QByteArray &p : packets)
        out.append(int(assembler.feed(p).outcome));
    return out;
}

QByteArray nonZero(int size, char byte = '\x11') { return QByteArray(size, byte); }
QByteArray zeros(int size) { return QByteArray(size, '\0'); }

// The bytes a download keeps of `packets`: fed until the data ends, then closed.
QByteArray keptBytes(const QList<QByteArray> &packets) {
    DownloadAssembler assembler;
    for (const QByteArray &p : packets)
        if (assembler.feed(p).ended())
            break;
    assembler.closeData();
    return assembler.buffer();
}
} // namespace

class TestDownloadAssembler : public QObject {
    Q_OBJECT
private slots:
    void packetSequences_data();
    void packetSequences();
    void stateAfterEachStep();
    void theSizeBound_data();
    void theSizeBound();
};

void TestDownloadAssembler::packetSequences_data() {
    QTest::addColumn<QList<QByteArray>>("packets");
    QTest::addColumn<QList<int>>("outcomes");
    QTest::addColumn<bool>("ended");
    QTest::addColumn<QList<int>>("times"); // of the records; for garbage bytes, those of `kept` decoded
    QTest::addColumn<QByteArray>("kept");  // the bytes kept, closing zeros given back included

    const int F = int(Outcome::FirstPacket), S = int(Outcome::Stored), Z = int(Outcome::ZeroRunEnd),
              E = int(Outcome::EmptyPacket), EE = int(Outcome::EmptyEnd), I = int(Outcome::Ignored);

    // 20 records = 240 bytes: three full reports and one of 48 bytes + 16 zeros.
    // Every record here ends in the zero high byte of its time (below 256):
    // the closing run starts inside the last one, and its head is given back.
    QTest::newRow("whole log, zeros in the last report")
        << reports(records(1, 20), 0) << QList<int>{F, S, S, Z} << true << range(1, 20)
        << records(1, 20).chopped(1) + zeros(11);
    QTest::newRow("whole log, then a report of zeros")
        << reports(records(1, 16), 1) << QList<int>{F, S, S, Z} << true << range(1, 16) << records(1, 16) + zeros(11);
    // The first packet is never searched: its zeros do not end the data.
    QTest::newRow("zeros in the first packet do not end")
        << QList<QByteArray>{records(1, 2) + zeros(40), zeros(64)} << QList<int>{F, Z} << true << range(1, 2)
        << records(1, 2) + zeros(40) + zeros(11);
    QTest::newRow("14 zeros do not end, 15 do")
        << QList<QByteArray>{nonZero(64), nonZero(10) + zeros(14) + nonZero(40), nonZero(5) + zeros(15) + nonZero(44)}
        << QList<int>{F, S, Z} << true << QList<int>{}
        << nonZero(64) + nonZero(10) + zeros(14) + nonZero(40) + nonZero(5) + zeros(11);
    // The garbage after five records decodes as records of time 0x1111.
    QTest::newRow("after a non-zero last byte, two empty packets end")
        << QList<QByteArray>{records(1, 5) + nonZero(4), nonZero(64), {}, {}} << QList<int>{F, S, E, EE} << true
        << range(1, 5) + QList<int>(5, 0x1111) << records(1, 5) + nonZero(4) + nonZero(64);
    QTest::newRow("after trailing zeros, one empty packet ends")
        << QList<QByteArray>{nonZero(64), nonZero(61) + zeros(3), {}, nonZero(64)} << QList<int>{F, S, EE, I} << true
        << QList<int>{} << nonZero(64) + nonZero(61) + zeros(3);
    QTest::newRow("a stored packet between empties restarts the count")
        << QList<QByteArray>{nonZero(64), {}, nonZero(64), {}, {}} << QList<int>{F, E, S, E, EE} << true
        << QList<int>{} << nonZero(128);
    QTest::newRow("empty packets only") << QList<QByteArray>{{}, {}} << QList<int>{E, EE} << true << QList<int>{}
                                        << QByteArray();
    QTest::newRow("never ends") << QList<QByteArray>{nonZero(64), nonZero(64)} << QList<int>{F, S} << false
                                << QList<int>{} << QByteArray();
    // The last record ends in 11 zero bytes of its own, which the closing run
    // swallows: they are given back at the end.
    QTest::newRow("last record ends in zeros")
        << QList<QByteArray>{records(1, 5) + nonZero(4, '\x05'), QByteArray(1, '\x05') + zeros(63)}
        << QList<int>{F, Z} << true << QList<int>{1, 2, 3, 4, 5, 0} << records(1, 5) + nonZero(5, '\x05') + zeros(11);
    QTest::newRow("packets of odd lengths")
        << QList<QByteArray>{records(1, 3).left(7), records(1, 3).mid(7), records(4, 2) + zeros(20)}
        << QList<int>{F, S, Z} << true << range(1, 5) << records(1, 3) + records(4, 2).chopped(1) + zeros(11);
}

void TestDownloadAssembler::packetSequences() {
    QFETCH(QList<QByteArray>, packets);
    QFETCH(QList<int>, outcomes);
    QFETCH(bool, ended);
    QFETCH(QList<int>, times);
    QFETCH(QByteArray, kept);

    QCOMPARE(outcomesOf(packets), outcomes);
    const AssembledDownload download = assembleDownload(packets);
    QCOMPARE(download.ended, ended);
    QVERIFY(!download.overflowed);
    if (!ended) {
        QVERIFY(download.records.isEmpty());
        return;
    }
    QCOMPARE(keptBytes(packets).toHex(' '), kept.toHex(' '));
    // The records are those of the kept bytes, and where the row names their
    // times, those times.
    QCOMPARE(timesOf(download.records), timesOf(RecordCodec::decodeBuffer(kept).records));
    if (!times.isEmpty() || kept.isEmpty())
        QCOMPARE(timesOf(download.records), times);
}

void TestDownloadAssembler::stateAfterEachStep() {
    DownloadAssembler a;
    QVERIFY(a.firstPacketPending());
    a.feed(nonZero(64));
    QCOMPARE(a.receivedPacketCount(), 1);
    QCOMPARE(a.lastValidDataIndex(), qsizetype(-1)); // the first packet does not move it
    a.feed(nonZero(60) + QByteArray(4, '\0'));
    QCOMPARE(a.zeroRunCount(), 4);
    QCOMPARE(a.lastValidDataIndex(), qsizetype(128 - 1)); // the buffer's end, zeros included
    const DownloadAssembler::Step end = a.feed(nonZero(20) + QByteArray(44, '\0'));
    QCOMPARE(end.outcome, Outcome::ZeroRunEnd);
    QCOMPARE(end.storedBytes, qsizetype(20));
    QCOMPARE(a.zeroRunCount(), 15);
    QCOMPARE(a.buffer().size(), qsizetype(148));
    a.closeData();
    QCOMPARE(a.buffer().size(), qsizetype(148 + 11));
    a.closeData(); // once only
    QCOMPARE(a.buffer().size(), qsizetype(148 + 11));
    a.reset();
    QVERIFY(a.firstPacketPending() && !a.dataEnded() && a.buffer().isEmpty());
    QCOMPARE(a.lastValidDataIndex(), qsizetype(128 - 1)); // until the buffer is processed
    a.clearProcessed();
    QCOMPARE(a.lastValidDataIndex(), qsizetype(-1));
}

void TestDownloadAssembler::theSizeBound_data() {
    QTest::addColumn<int>("fullReports");
    QTest::addColumn<bool>("overflowed");
    const int atBound = int(MeterProtocol::MaxDownloadBytes / 64);
    QTest::newRow("exactly the bound") << atBound << false;
    QTest::newRow("one report past the bound") << atBound + 1 << true;
}

// A meter that never sends its zeros: garbage reports without a zero byte.
void TestDownloadAssembler::theSizeBound() {
    QFETCH(int, fullReports);
    QFETCH(bool, overflowed);
    QList<QByteArray> packets(fullReports, nonZero(64, '\x5a'));
    packets.append(QByteArray(64, '\0'));
    const AssembledDownload download = assembleDownload(packets);
    QCOMPARE(download.overflowed, overflowed);
    QCOMPARE(download.ended, !overflowed);
    if (overflowed) {
        QVERIFY(download.records.isEmpty());
        QCOMPARE(download.packetsUsed, fullReports);
    }
}

QTEST_GUILESS_MAIN(TestDownloadAssembler)
#include "test_download_assembler.moc"

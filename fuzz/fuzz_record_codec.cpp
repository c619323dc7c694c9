// SPDX-License-Identifier: MIT
// Fuzzes the meter's byte stream handling: the input is what the meter sends,
// cut into 64-byte reports. Every path must stay in bounds and keep its
// invariants whatever the bytes are.
#include "fuzz_check.h"
#include "protocol/record_codec.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace RecordCodec;

namespace {
bool allZero(QByteArrayView bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char b) { return b == 0; });
}

void checkScan(QByteArrayView packet, const ZeroScan &scan) {
    if (scan.ended) {
        CHECK(scan.runStart >= 0 && scan.runStart + EndOfDataZeroRun <= packet.size());
        CHECK(allZero(packet.sliced(scan.runStart, EndOfDataZeroRun)));
        // The first such run: no earlier window of 15 zero bytes.
        for (qsizetype i = 0; i < scan.runStart; ++i)
            CHECK(!allZero(packet.sliced(i, EndOfDataZeroRun)));
    } else {
        for (qsizetype i = 0; i + EndOfDataZeroRun <= packet.size(); ++i)
            CHECK(!allZero(packet.sliced(i, EndOfDataZeroRun)));
        CHECK(scan.trailingZeros >= 0 && scan.trailingZeros < EndOfDataZeroRun);
        CHECK(scan.trailingZeros <= packet.size());
        CHECK(allZero(packet.last(scan.trailingZeros)));
        CHECK(scan.trailingZeros == packet.size() || packet[packet.size() - scan.trailingZeros - 1] != 0);
    }
}

void checkRecord(const EnergyModel &r) {
    // A whole byte plus a fraction of at most ±3.2768.
    CHECK(r.voltage() >= -128 - 3.2768 - 1e-9 && r.voltage() <= 127 + 3.2767 + 1e-9);
    CHECK(r.current() >= -128 - 3.2768 - 1e-9 && r.current() <= 127 + 3.2767 + 1e-9);
    CHECK(r.time() >= 0 && r.time() <= 65535);
    CHECK(r.power() == r.voltage() * r.current());
}

void checkDecode(QByteArrayView buffer, const BufferDecode &d) {
    CHECK(d.bufferLength == buffer.size());
    CHECK(d.droppedRemainder >= 0 && d.droppedRemainder < RecordSize);
    CHECK(d.droppedRemainder == buffer.size() % RecordSize);
    CHECK(d.dataEnd >= 0 && d.dataEnd % RecordSize == 0 && d.dataEnd <= buffer.size() - d.droppedRemainder);
    CHECK(allZero(buffer.sliced(d.dataEnd, buffer.size() - d.droppedRemainder - d.dataEnd)));
    CHECK(d.alignment >= 0 && d.alignment < RecordSize);
    CHECK(d.alignedEnd >= 0 && d.alignedEnd <= d.dataEnd && d.alignedEnd <= buffer.size());
    CHECK(d.processedBytes == RecordSize * d.records.size());
    CHECK(d.records.size() <= buffer.size() / RecordSize);
    if (!d.records.isEmpty())
        CHECK(d.alignment + d.processedBytes == d.alignedEnd);
    CHECK(d.alignment == detectRecordAlignment(buffer, d.dataEnd));
    for (qsizetype i = 0; i < d.records.size(); ++i) {
        checkRecord(d.records[i]);
        // Same as decoding the record on its own (NaN energies never compare equal).
        const auto single = parseEnergyData(buffer.sliced(d.alignment + i * RecordSize, RecordSize));
        CHECK(single.has_value());
        CHECK(single->time() == d.records[i].time() && single->voltage() == d.records[i].voltage() &&
              single->current() == d.records[i].current());
        CHECK(std::isnan(single->energy()) ? std::isnan(d.records[i].energy())
                                           : single->energy() == d.records[i].energy());
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArrayView input(data, qsizetype(size));

    // The download: the first report is kept whole, every later one is cut at
    // a run of 15 zero bytes, which ends the data.
    QByteArray buffer;
    for (qsizetype pos = 0; pos < input.size(); pos += ReportSize) {
        const QByteArrayView packet = input.sliced(pos, std::min<qsizetype>(ReportSize, input.size() - pos));
        if (pos == 0) {
            buffer += packet;
            continue;
        }
        const ZeroScan scan = scanForEndOfData(packet);
        checkScan(packet, scan);
        if (scan.ended) {
            buffer += packet.first(scan.runStart);
            break;
        }
        buffer += packet;
    }
    CHECK(buffer.size() <= input.size());
    checkDecode(buffer, decodeBuffer(buffer));

    // The same functions on the raw input and on arbitrary slices of it.
    checkDecode(input, decodeBuffer(input));
    if (input.isEmpty())
        return 0;
    checkScan(input, scanForEndOfData(input));
    const qsizetype a = data[0] % (input.size() + 1);
    const qsizetype b = data[input.size() - 1] % (input.size() + 1);
    const QByteArrayView slice = input.sliced(std::min(a, b), std::max(a, b) - std::min(a, b));
    checkDecode(slice, decodeBuffer(slice));
    for (const qsizetype end : {qsizetype(-1), a, b, input.size(), input.size() + 1, input.size() + 64}) {
        const int offset = detectRecordAlignment(slice, end);
        CHECK(offset >= 0 && offset < RecordSize);
    }
    const auto record = parseEnergyData(slice);
    CHECK(record.has_value() == (slice.size() == RecordSize));
    if (record)
        checkRecord(*record);
    for (qsizetype len = 0; len <= std::min<qsizetype>(4, input.size()); ++len) {
        const QByteArrayView three = input.first(len);
        try {
            const double v = parseVoltageFrom3Bytes(three);
            CHECK(len == 3 && v == parseCurrentFrom3Bytes(three));
        } catch (const DecodeError &) {
            CHECK(len != 3);
        }
    }
    return 0;
}

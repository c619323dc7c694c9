/*
 * Turns the raw bytes of a download into energy records and finds where the meter's data ends.
 * scanForEndOfData works on one packet at a time, while decodeBuffer takes the collected buffer:
 * it trims the tail, asks detectRecordAlignment where records start, then passes each 12-byte
 * slice to parseEnergyData. The functions share no state, so they can be called in any order, and
 * the views they take must stay valid only during the call.
 */
#include "meter/record_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace RecordCodec {
namespace {
// char may be signed; without the cast a byte of 0x80 or more would turn negative and spoil the
// shifts below.
std::uint8_t byteAt(QByteArrayView bytes, qsizetype i) { return static_cast<std::uint8_t>(bytes[i]); }

// A signed whole byte plus a signed big-endian 16-bit fraction in 0.0001 units.
double wholeAndFraction(QByteArrayView bytes) {
    const auto whole = static_cast<std::int8_t>(byteAt(bytes, 0));
    // Both parts carry their own sign: 05 09 C4 gives 5 + 2500 * 0.0001 = 5.25, and FF EC 78 gives
    // -1 - 0.5 = -1.5.
    const auto fraction = static_cast<std::int16_t>(static_cast<std::uint16_t>(byteAt(bytes, 1) << 8 | byteAt(bytes, 2)));
    return whole + fraction * 0.0001;
}

// The float is stored little-endian whatever the host's byte order is.
double littleEndianFloat(QByteArrayView bytes) {
    // Each byte is widened before its shift, since a high byte shifted by 24 would not fit an int.
    // 00 00 80 3F becomes 0x3F800000, which is 1.0.
    const std::uint32_t bits = std::uint32_t(byteAt(bytes, 0)) | std::uint32_t(byteAt(bytes, 1)) << 8 |
                               std::uint32_t(byteAt(bytes, 2)) << 16 | std::uint32_t(byteAt(bytes, 3)) << 24;
    static_assert(sizeof(float) == sizeof(std::uint32_t));
    return static_cast<double>(std::bit_cast<float>(bits));
}

// 2C 01 gives 44 + 256 = 300. The result is 0 to 65535, so detectRecordAlignment can use -1 for
// "no time yet".
std::int64_t recordTime(QByteArrayView record) { return byteAt(record, 10) + byteAt(record, 11) * 256; }

bool allZero(QByteArrayView bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char b) { return b == 0; });
}
} // namespace

ZeroScan scanForEndOfData(QByteArrayView packet) {
    ZeroScan scan;
    int run = 0;
    qsizetype runStart = -1;
    for (qsizetype i = 0; i < packet.size(); ++i) {
        if (packet[i] != 0) {
            run = 0;
            continue;
        }
        if (run == 0)
            runStart = i;
        // Returns at the fifteenth zero: with zeros at 20 to 34, runStart is 20. A lone all-zero
        // record has only 12 and does not end the data by itself.
        if (++run == EndOfDataZeroRun) {
            scan.ended = true;
            scan.runStart = runStart;
            return scan;
        }
    }
    scan.trailingZeros = run;
    return scan;
}

double parseVoltageFrom3Bytes(QByteArrayView bytes) {
    if (bytes.size() != 3)
        throw DecodeError("电压数据需要 3 字节");
    return wholeAndFraction(bytes);
}

double parseCurrentFrom3Bytes(QByteArrayView bytes) {
    if (bytes.size() != 3)
        throw DecodeError("电流数据需要 3 字节");
    return wholeAndFraction(bytes);
}

// The size check comes first, so the slices stay inside the record and the 3-byte decoders cannot
// throw.
std::optional<EnergyModel> parseEnergyData(QByteArrayView record) {
    if (record.size() != RecordSize)
        return std::nullopt;
    const double voltage = parseVoltageFrom3Bytes(record.sliced(0, 3));
    const double current = parseCurrentFrom3Bytes(record.sliced(3, 3));
    const double energy = littleEndianFloat(record.sliced(6, 4));
    return EnergyModel::fromDeviceData(voltage, current, energy, recordTime(record));
}

// Tries all twelve offsets and scores the records each would give. For 24 bytes holding two
// plausible records with times 5 and 6, offset 0 scores 2 + 1 + 2 = 5; offset 1 fits one record
// and reaches 3 at most.
int detectRecordAlignment(QByteArrayView buffer, qsizetype end) {
    // Never look past the buffer, whatever end the caller passes.
    end = std::clamp<qsizetype>(end, 0, buffer.size());
    int bestScore = -1;
    int bestOffset = 0;
    for (int offset = 0; offset < RecordSize; ++offset) {
        int score = 0;
        std::int64_t previousTime = -1;
        bool anyPositiveTime = false;
        int records = 0;
        for (qsizetype pos = offset; pos + RecordSize <= end; pos += RecordSize) {
            const QByteArrayView record = buffer.sliced(pos, RecordSize);
            ++records;
            const double voltage = wholeAndFraction(record.sliced(0, 3));
            const double current = wholeAndFraction(record.sliced(3, 3));
            const std::int64_t time = recordTime(record);
            if (std::abs(voltage) < 1000 && std::abs(current) < 100)
                ++score;
            // The first record has no predecessor to compare with. Equal, falling or widely spaced
            // times earn nothing.
            if (previousTime >= 0 && time - previousTime > 0 && time - previousTime <= 10)
                ++score;
            if (time > 0)
                anyPositiveTime = true;
            previousTime = time;
        }
        // Too few bytes are left for a record at this offset; if that holds for all offsets, the
        // result is 0.
        if (records == 0)
            continue;
        if (anyPositiveTime)
            score += 2;
        if (score > bestScore) {
            bestScore = score;
            bestOffset = offset;
        }
    }
    return bestOffset;
}

BufferDecode decodeBuffer(QByteArrayView buffer) {
    BufferDecode result;
    result.bufferLength = buffer.size();

    qsizetype end = buffer.size();
    // 130 bytes leave a remainder of 10, so work goes on with 120.
    result.droppedRemainder = static_cast<int>(end % RecordSize);
    end -= result.droppedRemainder;

    // The meter pads its memory with zeros: empty records at the end are not data.
    while (end >= RecordSize && allZero(buffer.sliced(end - RecordSize, RecordSize)))
        end -= RecordSize;
    // Taken before alignment, with the padding already gone so that it cannot sway the scores.
    result.dataEnd = end;

    const int start = detectRecordAlignment(buffer, end);
    // A shifted start leaves a new partial record at the end: start 5 and end 120 give 5 + 9 * 12
    // = 113. A start above 0 means at least one record fitted, so the difference is not negative.
    if (start > 0)
        end = start + ((end - start) / RecordSize) * RecordSize;
    result.alignment = start;
    result.alignedEnd = end;

    for (qsizetype p = start; p + RecordSize <= end; p += RecordSize) {
        if (auto record = parseEnergyData(buffer.sliced(p, RecordSize)))
            result.records.append(*record);
    }
    // Counts decoded records only, so the bytes skipped before the start are not in it.
    result.processedBytes = result.records.size() * RecordSize;
    return result;
}
} // namespace RecordCodec

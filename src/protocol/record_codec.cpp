// SPDX-License-Identifier: MIT
#include "protocol/record_codec.h"

#include "model/record_filter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace RecordCodec {
namespace {
std::uint8_t byteAt(QByteArrayView bytes, qsizetype i) { return static_cast<std::uint8_t>(bytes[i]); }

// A signed whole byte plus a signed big-endian 16-bit fraction in 0.0001 units.
double wholeAndFraction(QByteArrayView bytes) {
    const auto whole = static_cast<std::int8_t>(byteAt(bytes, 0));
    const auto fraction = static_cast<std::int16_t>(static_cast<std::uint16_t>(byteAt(bytes, 1) << 8 | byteAt(bytes, 2)));
    return whole + fraction * 0.0001;
}

// The float is stored little-endian whatever the host's byte order is.
double littleEndianFloat(QByteArrayView bytes) {
    const std::uint32_t bits = std::uint32_t(byteAt(bytes, 0)) | std::uint32_t(byteAt(bytes, 1)) << 8 |
                               std::uint32_t(byteAt(bytes, 2)) << 16 | std::uint32_t(byteAt(bytes, 3)) << 24;
    static_assert(sizeof(float) == sizeof(std::uint32_t));
    return static_cast<double>(std::bit_cast<float>(bits));
}

using MeterProtocol::CurrentOffset;
using MeterProtocol::EnergyOffset;
using MeterProtocol::TimeOffset;
using MeterProtocol::VoltageOffset;

std::int64_t recordTime(QByteArrayView record) {
    return byteAt(record, TimeOffset) + byteAt(record, TimeOffset + 1) * 256;
}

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

std::optional<EnergyModel> parseEnergyData(QByteArrayView record) {
    if (record.size() != RecordSize)
        return std::nullopt;
    const double voltage = parseVoltageFrom3Bytes(record.sliced(VoltageOffset, 3));
    const double current = parseCurrentFrom3Bytes(record.sliced(CurrentOffset, 3));
    const double energy = littleEndianFloat(record.sliced(EnergyOffset, 4));
    return EnergyModel::fromDeviceData(voltage, current, energy, recordTime(record));
}

namespace {
// A record beyond the record filter's limits is dropped later, so it is no
// evidence for a record boundary. Every record of the log counts: the time
// limit is the time field's own range.
bool passesRecordFilter(double voltage, double current, std::int64_t time) {
    return RecordFilter::withinLimits(voltage, current, voltage * current, time);
}

// The meter logs every 1, 2 or 4 seconds.
bool isSamplingStep(std::int64_t step) { return step == 1 || step == 2 || step == 4; }

struct OffsetScore {
    int score = -1;
    int coherent = 0; // records that pass the filter and follow their predecessor by one sampling step
    int energyRises = 0; // records whose energy is finite and above their predecessor's
};

OffsetScore scoreOffset(QByteArrayView buffer, qsizetype end, int offset) {
    OffsetScore result;
    int score = 0;
    std::int64_t previousTime = -1;
    double previousEnergy = std::numeric_limits<double>::quiet_NaN();
    bool previousPassed = false;
    bool anyPositiveTime = false;
    int records = 0;
    for (qsizetype pos = offset; pos + RecordSize <= end; pos += RecordSize) {
        const QByteArrayView record = buffer.sliced(pos, RecordSize);
        ++records;
        const double voltage = wholeAndFraction(record.sliced(VoltageOffset, 3));
        const double current = wholeAndFraction(record.sliced(CurrentOffset, 3));
        const std::int64_t time = recordTime(record);
        const double energy = littleEndianFloat(record.sliced(EnergyOffset, 4));
        if (std::isfinite(energy) && energy > previousEnergy) // false while either is NaN
            ++result.energyRises;
        previousEnergy = energy;
        if (std::abs(voltage) < 1000 && std::abs(current) < 100)
            ++score;
        if (previousTime >= 0 && time - previousTime > 0 && time - previousTime <= 10)
            ++score;
        if (time > 0)
            anyPositiveTime = true;
        const bool passed = passesRecordFilter(voltage, current, time);
        if (passed && previousPassed && isSamplingStep(time - previousTime))
            ++result.coherent;
        previousPassed = passed;
        previousTime = time;
    }
    if (records == 0)
        return result; // score -1: never chosen
    if (anyPositiveTime)
        score += 2;
    result.score = score;
    return result;
}
} // namespace

int detectRecordAlignment(QByteArrayView buffer, qsizetype end) {
    // Never look past the buffer, whatever end the caller passes.
    end = std::clamp<qsizetype>(end, 0, buffer.size());
    OffsetScore best;
    int bestOffset = 0;
    for (int offset = 0; offset < RecordSize; ++offset) {
        const OffsetScore candidate = scoreOffset(buffer, end, offset);
        if (candidate.score < 0)
            continue;
        // First the records that would survive the record filter one sampling
        // step after their predecessor, counted over the whole log. Two bytes
        // before the true boundary the "time" is the top half of the energy
        // float, which rises by a sampling step too while the energy sits in
        // a narrow band (about 4 J a record near 600 J), and the "energy" is
        // made of the current's fraction and the float's low half. Where the
        // two tie, the offset whose energy keeps growing is the meter's:
        // accumulated energy never falls. Then the score; when no offset has
        // coherent records, the score alone decides.
        const bool better =
            candidate.coherent != best.coherent ? candidate.coherent > best.coherent
            : candidate.coherent > 0 && candidate.energyRises != best.energyRises
                ? candidate.energyRises > best.energyRises
                : candidate.score > best.score;
        if (better) {
            best = candidate;
            bestOffset = offset;
        }
    }
    return bestOffset;
}

BufferDecode decodeBuffer(QByteArrayView buffer) {
    BufferDecode result;
    result.bufferLength = buffer.size();

    qsizetype end = buffer.size();
    result.droppedRemainder = static_cast<int>(end % RecordSize);
    end -= result.droppedRemainder;

    // The meter pads its memory with zeros: empty records at the end are not data.
    while (end >= RecordSize && allZero(buffer.sliced(end - RecordSize, RecordSize)))
        end -= RecordSize;
    result.dataEnd = end;

    const int start = detectRecordAlignment(buffer, end);
    if (start > 0)
        end = start + ((end - start) / RecordSize) * RecordSize;
    result.alignment = start;
    result.alignedEnd = end;

    for (qsizetype p = start; p + RecordSize <= end; p += RecordSize) {
        if (auto record = parseEnergyData(buffer.sliced(p, RecordSize)))
            result.records.append(*record);
    }
    result.processedBytes = result.records.size() * RecordSize;
    return result;
}
} // namespace RecordCodec

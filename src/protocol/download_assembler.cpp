// SPDX-License-Identifier: MIT
#include "protocol/download_assembler.h"

#include "protocol/record_codec.h"

#include <algorithm>
#include <utility>

namespace {
// A record ends with at most 11 zero bytes of its own.
constexpr int kRunHeadKept = MeterProtocol::RecordSize - 1;

bool anyNonZero(QByteArrayView bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char b) { return b != 0; });
}
} // namespace

// A buffer filled exactly to the limit still fits; one byte more does not.
bool DownloadAssembler::fits(qsizetype bytes) const {
    return static_cast<std::size_t>(_buffer.size()) + static_cast<std::size_t>(bytes) <=
           MeterProtocol::MaxDownloadBytes;
}

void DownloadAssembler::store(QByteArrayView bytes) {
    _buffer.append(bytes);
    ++_receivedPacketCount;
    // The index marks the end of the whole packet, not its last non-zero byte: 20 bytes with any
    // non-zero value appended to 40 give 59, even if the packet ends in zeros. An all-zero packet
    // leaves it where it was.
    if (anyNonZero(bytes))
        _lastValidDataIndex = _buffer.size() - 1;
}

DownloadAssembler::Step DownloadAssembler::feed(QByteArrayView packet) {
    Step step;
    // Once ended or overflowed, each further packet comes back as Ignored until the reception
    // state is cleared.
    if (_dataEnded || _overflowed) {
        step.zeroRunCount = _zeroRunCount;
        return step;
    }
    if (packet.isEmpty()) {
        ++_zeroRunCount;
        step.zeroRunCount = _zeroRunCount;
        // The count may start from the zeros that closed the last stored packet: after one
        // trailing zero a single empty packet ends the data, after none it takes two.
        if (_zeroRunCount >= 2) {
            _dataEnded = true;
            step.outcome = Outcome::EmptyEnd;
        } else {
            step.outcome = Outcome::EmptyPacket;
        }
        return step;
    }

    if (_firstPacketPending) {
        // Not searched for zero runs: the end is never in the first packet.
        if (!fits(packet.size())) {
            _overflowed = true;
            step.outcome = Outcome::Overflow;
            return step;
        }
        _firstPacketPending = false;
        _buffer.append(packet);
        // Set rather than incremented, because clearProcessed leaves the previous download's count
        // standing.
        _receivedPacketCount = 1;
        step.outcome = Outcome::FirstPacket;
        step.storedBytes = packet.size();
        step.zeroRunCount = _zeroRunCount;
        return step;
    }

    const RecordCodec::ZeroScan scan = RecordCodec::scanForEndOfData(packet);
    const QByteArrayView kept = scan.ended ? packet.first(scan.runStart) : packet;
    // Only the bytes before the closing run count against the limit, so the padding after the data
    // cannot cause an overflow.
    if (!fits(kept.size())) {
        _overflowed = true;
        step.outcome = Outcome::Overflow;
        return step;
    }
    if (scan.ended) {
        _zeroRunCount = MeterProtocol::EndOfDataZeroRun;
        _dataEnded = true;
        // A deep copy, since the packet is only a view of the caller's bytes and closeData runs
        // after this call has returned.
        _endRunHead = packet.sliced(scan.runStart, std::min<qsizetype>(kRunHeadKept, packet.size() - scan.runStart))
                          .toByteArray();
        if (!kept.isEmpty()) {
            _buffer.append(kept);
            ++_receivedPacketCount;
        }
        step.outcome = Outcome::ZeroRunEnd;
        step.storedBytes = kept.size();
    } else {
        // Replaces the count instead of adding to it, so empty packets seen earlier no longer
        // count towards the end.
        _zeroRunCount = scan.trailingZeros;
        store(packet);
        step.outcome = Outcome::Stored;
        step.storedBytes = packet.size();
    }
    step.zeroRunCount = _zeroRunCount;
    return step;
}

void DownloadAssembler::closeData() { _buffer.append(std::exchange(_endRunHead, {})); }

void DownloadAssembler::clearReception() {
    _buffer.clear();
    _endRunHead.clear();
    _firstPacketPending = true;
    _zeroRunCount = 0;
    _dataEnded = false;
    _overflowed = false;
}

void DownloadAssembler::reset() {
    clearReception();
    _receivedPacketCount = 0;
}

void DownloadAssembler::clearProcessed() {
    clearReception();
    _lastValidDataIndex = -1;
}

AssembledDownload assembleDownload(const QList<QByteArray> &packets) {
    AssembledDownload result;
    DownloadAssembler assembler;
    for (const QByteArray &packet : packets) {
        ++result.packetsUsed;
        const DownloadAssembler::Step step = assembler.feed(packet);
        if (step.outcome == DownloadAssembler::Outcome::Overflow) {
            result.overflowed = true;
            return result;
        }
        if (step.ended()) {
            result.ended = true;
            break;
        }
    }
    if (!result.ended)
        return result;
    // Must precede decoding: if the last record ends in 3 zero bytes, the run swallowed them and
    // the buffer is 3 bytes short. The 11 bytes given back complete it, and the 8 left over are
    // too few for another record.
    assembler.closeData();
    result.records = RecordCodec::decodeBuffer(assembler.buffer()).records;
    return result;
}

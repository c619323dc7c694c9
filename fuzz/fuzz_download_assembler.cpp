// SPDX-License-Identifier: MIT
// Fuzzes the reception state of a download: the input is a sequence of packets
// of any length and content (empty ones included, zero runs anywhere), fed in
// order as the poll would. The assembler must stay in bounds, keep exactly the
// bytes its steps report, and decide the end of the data consistently.
#include "fuzz_check.h"
#include "protocol/download_assembler.h"
#include "protocol/meter_protocol.h"
#include "protocol/record_codec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
// Each packet: one length byte (0xff: an empty packet; otherwise 0..127 bytes,
// the high bit asks for a run of zeros), then its bytes.
QList<QByteArray> packetsOf(const std::uint8_t *data, std::size_t size) {
    QList<QByteArray> packets;
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t head = data[at++];
        if (head == 0xff) {
            packets.append(QByteArray());
            continue;
        }
        const int length = head & 0x7f;
        if (head & 0x80) {
            packets.append(QByteArray(length, '\0'));
            continue;
        }
        const std::size_t take = std::min<std::size_t>(std::size_t(length), size - at);
        packets.append(QByteArray(reinterpret_cast<const char *>(data + at), qsizetype(take)));
        at += take;
    }
    return packets;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QList<QByteArray> packets = packetsOf(data, size);
    using Outcome = DownloadAssembler::Outcome;

    DownloadAssembler assembler;
    QByteArray shadow; // what the steps say they stored
    bool ended = false;
    bool sawFirst = false;
    for (const QByteArray &packet : packets) {
        const qsizetype before = assembler.buffer().size();
        const DownloadAssembler::Step step = assembler.feed(packet);
        CHECK(step.storedBytes >= 0 && step.storedBytes <= packet.size());
        CHECK(assembler.buffer().size() == before + step.storedBytes);
        CHECK(std::size_t(assembler.buffer().size()) <= MeterProtocol::MaxDownloadBytes);
        CHECK(assembler.lastValidDataIndex() < assembler.buffer().size());
        shadow.append(packet.left(step.storedBytes));
        CHECK(assembler.buffer() == shadow);
        if (ended) {
            CHECK(step.outcome == Outcome::Ignored);
            continue;
        }
        switch (step.outcome) {
        case Outcome::FirstPacket:
            CHECK(!sawFirst && !packet.isEmpty() && step.storedBytes == packet.size());
            sawFirst = true;
            break;
        case Outcome::Stored:
            CHECK(sawFirst && step.storedBytes == packet.size());
            CHECK(!RecordCodec::scanForEndOfData(packet).ended);
            break;
        case Outcome::ZeroRunEnd:
            CHECK(sawFirst && RecordCodec::scanForEndOfData(packet).runStart == step.storedBytes);
            break;
        case Outcome::EmptyPacket:
        case Outcome::EmptyEnd:
            CHECK(packet.isEmpty() && step.storedBytes == 0);
            break;
        case Outcome::Overflow:
        case Outcome::Ignored:
            FuzzCheck::fail(__FILE__, __LINE__, "unexpected outcome");
        }
        CHECK(step.ended() == assembler.dataEnded());
        ended = step.ended();
    }
    if (ended) {
        assembler.closeData();
        CHECK(assembler.buffer().size() - shadow.size() < MeterProtocol::RecordSize);
        const RecordCodec::BufferDecode decoded = RecordCodec::decodeBuffer(assembler.buffer());
        CHECK(decoded.alignedEnd <= assembler.buffer().size());
    }
    const AssembledDownload whole = assembleDownload(packets);
    CHECK(whole.ended == ended && !whole.overflowed);
    return 0;
}

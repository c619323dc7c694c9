// SPDX-License-Identifier: MIT
#pragma once

#include "model/energy_model.h"
#include "protocol/meter_protocol.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// The reception state of one download, fed packet by packet: the byte buffer,
// the first packet, the zero-run and empty-packet counting, the end of the data
// and the size bound. Pure: no timers, no I/O, no logging; the caller turns each
// step's outcome into its log lines and events.
//
// End of the data: a run of 15 zero bytes inside one later packet (the first
// packet is never searched), or empty packets once the zero bytes at the end
// of the last packet plus the empty packets since reach 2.
class DownloadAssembler {
public:
    enum class Outcome {
        FirstPacket, // the first non-empty packet, stored whole
        Stored,      // a later packet without the end of the data, stored whole
        ZeroRunEnd,  // a later packet holding the closing zero run; the bytes before it are stored
        EmptyPacket, // an empty packet that does not end the data yet
        EmptyEnd,    // an empty packet that ends the data
        Overflow,    // the packet would grow the buffer past any real log: the download failed
        Ignored,     // the data has already ended (or overflowed); nothing changes
    };

    struct Step {
        Outcome outcome = Outcome::Ignored;
        qsizetype storedBytes = 0; // bytes appended to the buffer by this packet
        int zeroRunCount = 0;      // the count after this packet
        bool ended() const { return outcome == Outcome::ZeroRunEnd || outcome == Outcome::EmptyEnd; }
    };

    Step feed(QByteArrayView packet);

    // At the end of the data: the zero run may have begun inside the last
    // record, whose own trailing zero bytes then belong to it. Gives that head
    // of the run (at most 11 bytes) back to the buffer, once.
    void closeData();

    // Forgets the download: buffer, first packet, counts, end. The last valid
    // index stays until the buffer is processed.
    void reset();
    // After the buffer has been processed: also forgets the last valid index.
    void clearProcessed();

    const QByteArray &buffer() const { return _buffer; }
    bool firstPacketPending() const { return _firstPacketPending; }
    int zeroRunCount() const { return _zeroRunCount; }
    bool dataEnded() const { return _dataEnded; }
    bool overflowed() const { return _overflowed; }
    int receivedPacketCount() const { return _receivedPacketCount; }
    qsizetype lastValidDataIndex() const { return _lastValidDataIndex; }

private:
    // What reset and clearProcessed both forget.
    void clearReception();
    bool fits(qsizetype bytes) const;
    void store(QByteArrayView bytes);

    QByteArray _buffer;
    QByteArray _endRunHead;
    bool _firstPacketPending = true;
    int _zeroRunCount = 0;
    bool _dataEnded = false;
    bool _overflowed = false;
    int _receivedPacketCount = 0;
    qsizetype _lastValidDataIndex = -1;
};

// A whole download from its packets, as the meter link would assemble it:
// packets are fed until the data ends; the records are decoded from the
// closed buffer. Nothing is decoded when the data never ended or overflowed.
struct AssembledDownload {
    bool ended = false;
    bool overflowed = false;
    int packetsUsed = 0;
    EnergyRecords records;
};
AssembledDownload assembleDownload(const QList<QByteArray> &packets);

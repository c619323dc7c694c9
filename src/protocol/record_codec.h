// SPDX-License-Identifier: MIT
#pragma once

#include "model/energy_model.h"
#include "protocol/meter_protocol.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <stdexcept>

// The meter's byte stream, as pure functions from bytes to values.
//
// The meter answers every data request with a 64-byte report; the reports form
// one stream of 12-byte records (layout in meter_protocol.h). The meter ends its
// data with a run of zero bytes.
namespace RecordCodec {
inline constexpr int RecordSize = MeterProtocol::RecordSize;
inline constexpr int ReportSize = MeterProtocol::ReportSize;
inline constexpr int EndOfDataZeroRun = MeterProtocol::EndOfDataZeroRun;

// Raised by the 3-byte decoders when not given exactly 3 bytes.
struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// End-of-data scan of one non-empty packet (zero runs never span packets).
struct ZeroScan {
    bool ended = false;       // a run of 15 zero bytes was found
    qsizetype runStart = -1;  // where that run starts (bytes before it are kept)
    int trailingZeros = 0;    // without a run: zero bytes at the end of the packet
};
ZeroScan scanForEndOfData(QByteArrayView packet);

double parseVoltageFrom3Bytes(QByteArrayView bytes); // throws DecodeError("电压数据需要 3 字节")
double parseCurrentFrom3Bytes(QByteArrayView bytes); // throws DecodeError("电流数据需要 3 字节")
// Nothing when the record is not exactly 12 bytes.
std::optional<EnergyModel> parseEnergyData(QByteArrayView record);

// Offset 0..11 whose records look most plausible: most records that pass the
// record filter one sampling step (1, 2 or 4 s) after their predecessor, then
// the highest plausibility score; when both tie, the smaller offset stays.
int detectRecordAlignment(QByteArrayView buffer, qsizetype end);

// The whole buffer processing: cut the incomplete tail, drop trailing all-zero
// records, find the alignment, decode every whole record.
struct BufferDecode {
    qsizetype bufferLength = 0;
    int droppedRemainder = 0;   // bytes of an incomplete last record (0..11)
    qsizetype dataEnd = 0;      // end after dropping trailing empty records
    int alignment = 0;          // record start offset
    qsizetype alignedEnd = 0;   // end after aligning
    EnergyRecords records;
    qsizetype processedBytes = 0;
};
BufferDecode decodeBuffer(QByteArrayView buffer);
} // namespace RecordCodec

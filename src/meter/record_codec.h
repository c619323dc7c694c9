#pragma once

#include "model/energy_model.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <stdexcept>

// The meter's byte stream, as pure functions from bytes to values.
//
// The meter answers every data request with a 64-byte report; the reports form
// one stream of 12-byte records:
//   0     voltage, whole part (int8)
//   1..2  voltage, fraction (int16, big-endian, units of 0.0001)
//   3     current, whole part (int8)
//   4..5  current, fraction (int16, big-endian, units of 0.0001)
//   6..9  accumulated energy (float32, little-endian, J)
//   10..11 time (uint16, little-endian, s)
// The meter ends its data with a run of zero bytes.
namespace RecordCodec {
inline constexpr int RecordSize = 12;
inline constexpr int ReportSize = 64;
inline constexpr int EndOfDataZeroRun = 15;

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

// Offset 0..11 whose records look most plausible; ties keep the smaller offset.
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

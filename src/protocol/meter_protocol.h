// SPDX-License-Identifier: MIT
#pragma once

// The meter's wire format, in one place: the reports, the command codes and the
// record layout. Plain constants (no Qt), so the simulated meter and the fuzzer
// share them with the meter link.
#include <cstddef>

namespace MeterProtocol {
// Every data request is answered with one input report of this size.
inline constexpr int ReportSize = 64;

// A command is one output report: report id = code, then code, 0x02, 0x01.
inline constexpr unsigned char CommandTail[] = {0x02, 0x01};
inline constexpr int CommandReportSize = 1 + 1 + int(sizeof CommandTail);

enum Command : int {
    RecordEverySecond = 1,
    RecordEvery2Seconds = 2,
    RecordEvery4Seconds = 4,
    Erase = 5,
    DataRequest = 9,
    EndTransfer = 10,
};

inline constexpr bool isSamplingRateCommand(int code) {
    return code == RecordEverySecond || code == RecordEvery2Seconds || code == RecordEvery4Seconds;
}

// One logged record, 12 bytes:
//   0     voltage, whole part (int8)
//   1..2  voltage, fraction (int16, big-endian, units of 0.0001)
//   3     current, whole part (int8)
//   4..5  current, fraction (int16, big-endian, units of 0.0001)
//   6..9  accumulated energy (float32, little-endian, J)
//   10..11 time (uint16, little-endian, s)
inline constexpr int RecordSize = 12;
inline constexpr int VoltageOffset = 0;
inline constexpr int CurrentOffset = 3;
inline constexpr int EnergyOffset = 6;
inline constexpr int TimeOffset = 10;

// The meter ends its data with a run of this many zero bytes in one report.
inline constexpr int EndOfDataZeroRun = 15;

// Time stamps are 16-bit, so no log holds more records than this; a download
// that grows past them plus one report has lost its end.
inline constexpr std::size_t MaxRecords = 65536;
inline constexpr std::size_t MaxDownloadBytes = MaxRecords * RecordSize + ReportSize;
} // namespace MeterProtocol

// SPDX-License-Identifier: MIT
#pragma once

// Records as the meter writes them, for tests that build byte streams.
#include "protocol/record_encoder.h"

#include <QByteArray>

#include <cstdint>

// One 12-byte record as the meter writes it.
inline QByteArray encodeRecord(double volts, double amps, float joules, std::uint16_t time) {
    const auto bytes = RecordEncoder::encode(volts, amps, joules, time);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), RecordEncoder::RecordBytes);
}

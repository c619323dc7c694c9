// SPDX-License-Identifier: MIT
#pragma once

// One record as the meter writes it (the layout is in meter_protocol.h), for
// whatever has to produce the meter's bytes: the simulated meter, the tests
// and the fuzzers' seeds. Plain C++ without Qt, so that the simulated meter
// can use it too.
#include "protocol/meter_protocol.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace RecordEncoder {

inline constexpr int RecordBytes = MeterProtocol::RecordSize;

inline void encode(double voltage, double current, float energy, std::uint16_t time, unsigned char *out) {
    const auto putFixed = [](double value, unsigned char *at) {
        const double whole = std::trunc(value);
        const auto fraction = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround((value - whole) * 10000.0)));
        at[0] = static_cast<unsigned char>(static_cast<std::int8_t>(whole));
        at[1] = static_cast<unsigned char>(fraction >> 8);
        at[2] = static_cast<unsigned char>(fraction & 0xff);
    };
    putFixed(voltage, out + MeterProtocol::VoltageOffset);
    putFixed(current, out + MeterProtocol::CurrentOffset);
    const auto bits = std::bit_cast<std::uint32_t>(energy);
    for (int i = 0; i < 4; ++i)
        out[MeterProtocol::EnergyOffset + i] = static_cast<unsigned char>(bits >> (8 * i));
    out[MeterProtocol::TimeOffset] = static_cast<unsigned char>(time & 0xff);
    out[MeterProtocol::TimeOffset + 1] = static_cast<unsigned char>(time >> 8);
}

inline std::array<unsigned char, RecordBytes> encode(double voltage, double current, float energy, std::uint16_t time) {
    std::array<unsigned char, RecordBytes> out{};
    encode(voltage, current, energy, time, out.data());
    return out;
}

} // namespace RecordEncoder

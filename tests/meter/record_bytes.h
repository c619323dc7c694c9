// SPDX-License-Identifier: MIT
#pragma once

// Records as the meter writes them, for tests that build byte streams.
#include <QByteArray>

#include <bit>
#include <cmath>
#include <cstdint>

inline void appendWholeAndFraction(QByteArray &out, double value) {
    const int whole = static_cast<int>(std::trunc(value));
    const auto fraction = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround((value - whole) * 10000)));
    out.append(static_cast<char>(static_cast<std::int8_t>(whole)));
    out.append(static_cast<char>(fraction >> 8));
    out.append(static_cast<char>(fraction & 0xff));
}

// One 12-byte record as the meter writes it.
inline QByteArray encodeRecord(double volts, double amps, float joules, std::uint16_t time) {
    QByteArray out;
    appendWholeAndFraction(out, volts);
    appendWholeAndFraction(out, amps);
    const auto bits = std::bit_cast<std::uint32_t>(joules);
    for (int shift = 0; shift < 32; shift += 8)
        out.append(static_cast<char>((bits >> shift) & 0xff));
    out.append(static_cast<char>(time & 0xff));
    out.append(static_cast<char>(time >> 8));
    return out;
}

// SPDX-License-Identifier: MIT
#include "history/record_pack.h"

#include "protocol/record_codec.h"

#include <QtEndian>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {
// Packed records are these four bytes followed by the output of qCompress. The body inside holds
// the record count, then four columns one after another: times, voltages, currents and energies.
// pack and unpack must keep to the same order, as nothing in the body names a column.
constexpr char kMagic[] = "JXP1";
// Written as the first byte of the voltage, current and energy columns. The numbers are part of
// the stored format, so changing them would make packed records unreadable.
enum ColumnForm : std::uint8_t { Compact = 0, PlainDoubles = 1 };

// --- variable-length integers ----------------------------------------------------

void putVarint(QByteArray &out, std::uint64_t value) {
    // Seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes AC 02.
    // Small values take one byte.
    while (value >= 0x80) {
        out.append(static_cast<char>(value | 0x80));
        value >>= 7;
    }
    out.append(static_cast<char>(value));
}

// Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
// become 0, 1, 2, 3. A plain cast would turn -1 into ten bytes.
std::uint64_t zigzag(std::int64_t value) {
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}
std::int64_t unzigzag(std::uint64_t value) {
    return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

// Wrapping difference and sum, so that no pair of values overflows.
std::int64_t difference(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
// Undoes difference() exactly, even where the subtraction wrapped around.
std::int64_t sum(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// Reads the body from front to back. A failure is kept in `failed` and the read returns 0, so the
// column readers can run on and unpack tests the flag once at the end. `at` does not move past the
// end of the bytes.
struct Reader {
    QByteArrayView bytes;
    qsizetype at = 0;
    bool failed = false;

    std::uint64_t varint() {
        std::uint64_t value = 0;
        // Ten bytes are enough for 64 bits. If the tenth still announces another, the number is
        // refused rather than read on.
        for (int shift = 0; shift < 64; shift += 7) {
            if (at >= bytes.size()) {
                failed = true;
                return 0;
            }
            const auto byte = static_cast<std::uint8_t>(bytes[at++]);
            value |= std::uint64_t(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return value;
        }
        failed = true;
        return 0;
    }
    std::int64_t signedVarint() { return unzigzag(varint()); }
    std::uint8_t byte() {
        if (at >= bytes.size()) {
            failed = true;
            return 0;
        }
        return static_cast<std::uint8_t>(bytes[at++]);
    }
    double plainDouble() {
        // Compares what is left instead of adding to `at`, so a cut-off value fails before a byte
        // of it is read.
        if (bytes.size() - at < 8) {
            failed = true;
            return 0;
        }
        const auto bits = qFromLittleEndian<quint64>(bytes.data() + at);
        at += 8;
        return std::bit_cast<double>(bits);
    }
};

// Stores each value as its distance from the one before, the first from 0. Times 60, 120, 180
// become 60 three times, one byte each, and such repeats also compress well.
void putDifferences(QByteArray &out, const std::vector<std::int64_t> &values) {
    std::int64_t before = 0;
    for (const std::int64_t value : values) {
        putVarint(out, zigzag(difference(value, before)));
        before = value;
    }
}

// Allocates for `count` values at once, so the count must have been checked against the body's
// size, as unpack does.
std::vector<std::int64_t> readDifferences(Reader &in, qsizetype count) {
    std::vector<std::int64_t> values(static_cast<std::size_t>(count));
    std::int64_t before = 0;
    for (auto &value : values) {
        before = sum(before, in.signedVarint());
        value = before;
    }
    return values;
}

void putPlainDoubles(QByteArray &out, const std::vector<double> &values) {
    for (const double value : values) {
        char bytes[8];
        qToLittleEndian(std::bit_cast<quint64>(value), bytes);
        out.append(bytes, 8);
    }
}

// A column of `count` values: its form byte, then plain doubles or the
// column's compact form, which `readCompact` decodes into the values.
template <typename ReadCompact> std::vector<double> readColumn(Reader &in, qsizetype count, ReadCompact readCompact) {
    std::vector<double> values(static_cast<std::size_t>(count));
    const std::uint8_t form = in.byte();
    if (form == PlainDoubles) {
        for (auto &value : values)
            value = in.plainDouble();
    } else if (form == Compact) {
        readCompact(in, values);
    } else {
        // An unknown form byte gives no hint of the column's length, so nothing after it could be
        // read.
        in.failed = true;
    }
    return values;
}

// --- voltage and current: the meter's whole units and ten-thousandths -------------

double fromMeterUnits(std::int64_t whole, std::int64_t fraction) {
    // Builds the three bytes, one for the whole and two for the fraction with the high one first,
    // and leaves the arithmetic to RecordCodec. Packing checks against this same function, so
    // unpacking gives the very bits that were checked.
    const char bytes[3] = {static_cast<char>(whole), static_cast<char>(fraction >> 8), static_cast<char>(fraction)};
    return RecordCodec::parseVoltageFrom3Bytes(QByteArrayView(bytes, 3));
}

bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The meter's form of `value`, when it reads back exactly.
std::optional<std::pair<std::int64_t, std::int64_t>> meterUnits(double value) {
    // Keeps NaN, infinities and large values away from lround, whose result is unspecified when it
    // does not fit.
    if (!std::isfinite(value) || std::fabs(value) > 200)
        return std::nullopt;
    const double whole = std::trunc(value);
    // The same value can be split in several ways: 3.75 is 3 with 7500, 2 with 17500 or 4 with
    // -2500. The first split that reads back to the same bits is taken.
    for (const double w : {whole, whole - 1, whole + 1}) {
        if (w < -128 || w > 127)
            continue;
        const long fraction = std::lround((value - w) * 10000.0);
        if (fraction < std::numeric_limits<std::int16_t>::min() || fraction > std::numeric_limits<std::int16_t>::max())
            continue;
        if (sameBits(fromMeterUnits(std::int64_t(w), fraction), value))
            return std::pair{std::int64_t(w), std::int64_t(fraction)};
    }
    return std::nullopt;
}

void putMeterColumn(QByteArray &out, const std::vector<double> &values) {
    std::vector<std::int64_t> wholes;
    std::vector<std::int64_t> fractions;
    wholes.reserve(values.size());
    fractions.reserve(values.size());
    for (const double value : values) {
        // One value that does not fit turns the whole column into plain doubles. Nothing has been
        // appended by then, so no half-written compact column is left behind.
        const auto units = meterUnits(value);
        if (!units) {
            out.append(char(PlainDoubles));
            putPlainDoubles(out, values);
            return;
        }
        wholes.push_back(units->first);
        fractions.push_back(units->second);
    }
    out.append(char(Compact));
    putDifferences(out, wholes);
    putDifferences(out, fractions);
}

std::vector<double> readMeterColumn(Reader &in, qsizetype count) {
    return readColumn(in, count, [](Reader &compact, std::vector<double> &values) {
        const std::vector<std::int64_t> wholes = readDifferences(compact, qsizetype(values.size()));
        const std::vector<std::int64_t> fractions = readDifferences(compact, qsizetype(values.size()));
        for (std::size_t i = 0; i < values.size() && !compact.failed; ++i) {
            // Checked before the casts in fromMeterUnits, which would drop the upper bits without
            // a word: a whole of 300 would come back as 44.
            if (wholes[i] < -128 || wholes[i] > 127 || fractions[i] < std::numeric_limits<std::int16_t>::min() ||
                fractions[i] > std::numeric_limits<std::int16_t>::max()) {
                compact.failed = true;
                break;
            }
            values[i] = fromMeterUnits(wholes[i], fractions[i]);
        }
    });
}

// --- energy: the bits of the meter's float -----------------------------------------

void putEnergyColumn(QByteArray &out, const std::vector<double> &values) {
    std::vector<std::int64_t> bits;
    bits.reserve(values.size());
    for (const double value : values) {
        const auto single = static_cast<float>(value);
        // A double that came from a float survives the trip back bit for bit. One that did not,
        // such as 0.1, makes the whole column plain.
        if (!sameBits(static_cast<double>(single), value)) {
            out.append(char(PlainDoubles));
            putPlainDoubles(out, values);
            return;
        }
        // The bit pattern is widened as unsigned, so it lies between 0 and 4294967295, the range
        // readEnergyColumn insists on. Floats close in value have close patterns, which keeps the
        // differences small.
        bits.push_back(std::bit_cast<std::uint32_t>(single));
    }
    out.append(char(Compact));
    putDifferences(out, bits);
}

std::vector<double> readEnergyColumn(Reader &in, qsizetype count) {
    return readColumn(in, count, [](Reader &compact, std::vector<double> &values) {
        const std::vector<std::int64_t> bits = readDifferences(compact, qsizetype(values.size()));
        for (std::size_t i = 0; i < values.size() && !compact.failed; ++i) {
            if (bits[i] < 0 || bits[i] > std::numeric_limits<std::uint32_t>::max()) {
                compact.failed = true;
                break;
            }
            values[i] = static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits[i])));
        }
    });
}
} // namespace

namespace RecordPack {
// Records are stored by column, not one after another, because neighbouring values of one quantity
// differ little. The round trip keeps each double's bits, on which the comparison of run heads
// depends. An empty list packs to a valid body with a count of 0.
QByteArray pack(const EnergyRecords &records) {
    std::vector<std::int64_t> times;
    std::vector<double> voltages, currents, energies;
    times.reserve(std::size_t(records.size()));
    voltages.reserve(std::size_t(records.size()));
    currents.reserve(std::size_t(records.size()));
    energies.reserve(std::size_t(records.size()));
    for (const EnergyModel &record : records) {
        times.push_back(record.time());
        voltages.push_back(record.voltage());
        currents.push_back(record.current());
        energies.push_back(record.energy());
    }
    QByteArray body;
    body.reserve(records.size() * 8);
    putVarint(body, std::uint64_t(records.size()));
    putDifferences(body, times);
    putMeterColumn(body, voltages);
    putMeterColumn(body, currents);
    putEnergyColumn(body, energies);
    return QByteArray(kMagic) + qCompress(body, 6);
}

std::optional<EnergyRecords> unpack(QByteArrayView bytes) {
    // sizeof counts the closing zero of the string, which is not stored.
    const qsizetype magic = qsizetype(sizeof(kMagic)) - 1;
    if (bytes.size() < magic || bytes.first(magic) != QByteArrayView(kMagic))
        return std::nullopt;
    // The deflated body starts with its unpacked size: a damaged one must not
    // ask for gigabytes.
    constexpr quint32 kLargestBody = 64 * 1024 * 1024;
    if (bytes.size() < magic + 4 || qFromBigEndian<quint32>(bytes.data() + magic) > kLargestBody)
        return std::nullopt;
    const QByteArray body = qUncompress(reinterpret_cast<const uchar *>(bytes.data() + magic), bytes.size() - magic);
    // qUncompress returns an empty array for damaged data. No valid body is empty, since even one
    // without records holds its count and three form bytes.
    if (body.isEmpty())
        return std::nullopt;
    Reader in{body};
    const std::uint64_t count = in.varint();
    // Every record takes at least a byte of each column.
    if (in.failed || count > std::uint64_t(body.size()))
        return std::nullopt;
    const auto n = static_cast<qsizetype>(count);
    const std::vector<std::int64_t> times = readDifferences(in, n);
    const std::vector<double> voltages = readMeterColumn(in, n);
    const std::vector<double> currents = readMeterColumn(in, n);
    const std::vector<double> energies = readEnergyColumn(in, n);
    // Bytes left over mean that the count and the columns do not belong together, so the data is
    // refused even though each read succeeded.
    if (in.failed || in.at != body.size())
        return std::nullopt;
    EnergyRecords records;
    records.reserve(n);
    for (std::size_t i = 0; i < std::size_t(n); ++i)
        records.append(EnergyModel::fromDeviceData(voltages[i], currents[i], energies[i], times[i]));
    return records;
}
} // namespace RecordPack

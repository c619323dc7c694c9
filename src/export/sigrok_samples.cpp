// SPDX-License-Identifier: MIT
#include "export/sigrok_samples.h"

#include "model/csv_text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {
// Places timed records on an even grid of float samples and turns these into bytes. gridOf comes
// first: it takes start and count from the records of all series, and samplesOnGrid then fills one
// series' array on that shared grid, beginning with NaN so that gaps stay visible. A record is on
// the interval when its time divides by the step without remainder, which works for negative times
// too. float32LittleEndian is the last stage.
bool onInterval(const EnergyModel &record, std::int64_t step) {
    return record.time() % step == 0;
}

// later − earlier (later ≥ earlier) without overflow, for any two times.
std::uint64_t distance(std::int64_t earlier, std::int64_t later) {
    // Unsigned subtraction wraps by definition, so even the smallest and the largest int64 give
    // the right 2^64 - 1, where a signed one would overflow.
    return static_cast<std::uint64_t>(later) - static_cast<std::uint64_t>(earlier);
}

// A value as float32: NaN for a value that is not finite (the CSV export
// leaves its field empty), an infinity of its sign beyond the float32 range
// (where a plain conversion is undefined).
float toFloat32(double value) {
    if (!std::isfinite(value))
        return std::numeric_limits<float>::quiet_NaN();
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest)
        return std::numeric_limits<float>::infinity();
    if (value < -largest)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}
} // namespace

namespace SigrokSamples {
SigrokGrid gridOf(const QList<CsvSeriesData> &series, SamplingInterval interval, std::int64_t from) {
    const std::int64_t step = SamplingIntervals::seconds(interval);
    bool any = false;
    std::int64_t first = 0;
    std::int64_t last = 0;
    for (const CsvSeriesData &s : series)
        for (const EnergyModel &record : s.data) {
            if (!onInterval(record, step))
                continue;
            first = any ? std::min(first, record.time()) : record.time();
            last = any ? std::max(last, record.time()) : record.time();
            any = true;
        }
    SigrokGrid grid;
    grid.interval = interval;
    if (any) {
        // On the interval, like every record the grid holds.
        const std::int64_t start = from >= 0 ? from - from % step : from - (step + from % step) % step;
        // start is the last multiple of step at or before `from`. Its negative branch is needed
        // because % keeps the sign: with step 4, 7 becomes 4 and -3 becomes -4. The minimum also
        // keeps grid.start at or before last, as distance requires.
        grid.start = std::min(first, start);
        const std::uint64_t steps = distance(grid.start, last) / static_cast<std::uint64_t>(step);
        constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        // One sample more than steps: 0 to 8 s at step 4 makes 3 samples. The cap keeps the + 1
        // from overflowing.
        grid.count = steps < most ? static_cast<std::int64_t>(steps) + 1 : std::numeric_limits<std::int64_t>::max();
    }
    return grid;
}

std::vector<float> samplesOnGrid(const CsvSeriesData &series, const SigrokGrid &grid) {
    std::vector<float> samples(static_cast<std::size_t>(std::max<std::int64_t>(grid.count, 0)),
                               std::numeric_limits<float>::quiet_NaN());
    const auto step = static_cast<std::uint64_t>(SamplingIntervals::seconds(grid.interval));
    const DataTypes::Info &info = DataTypes::info(series.dataType);
    for (const EnergyModel &record : series.data) {
        // Tested before distance, which would wrap to a huge offset for an earlier record.
        if (record.time() < grid.start)
            continue;
        const std::uint64_t offset = distance(grid.start, record.time());
        // The index is compared as a 64-bit number, before the cast to size_t could shorten it.
        if (offset % step != 0 || offset / step >= samples.size())
            continue;
        const std::uint64_t k = offset / step;
        samples[static_cast<std::size_t>(k)] = toFloat32(CsvText::exportedValue(series.dataType, info.valueOf(record)));
    }
    return samples;
}

std::vector<float> samplesOf(const CsvSeriesData &series, SamplingInterval interval) {
    return samplesOnGrid(series, gridOf({series}, interval));
}

QByteArray float32LittleEndian(const std::vector<float> &samples) {
    // Can stay uninitialized because the loop writes all four bytes of each sample.
    QByteArray bytes(static_cast<qsizetype>(samples.size() * 4), Qt::Uninitialized);
    char *out = bytes.data();
    for (const float sample : samples) {
        // Shifting the bit pattern gives the same byte order on any host: 1.0f is 0x3f800000 and
        // becomes 00 00 80 3f.
        const auto bits = std::bit_cast<std::uint32_t>(sample);
        *out++ = static_cast<char>(bits & 0xff);
        *out++ = static_cast<char>((bits >> 8) & 0xff);
        *out++ = static_cast<char>((bits >> 16) & 0xff);
        *out++ = static_cast<char>(bits >> 24);
    }
    return bytes;
}
} // namespace SigrokSamples

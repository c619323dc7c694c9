// SPDX-License-Identifier: MIT
#include "model/series_statistics.h"

#include "model/data_types.h"
#include "model/units.h"

#include <algorithm>
#include <cmath>

namespace SeriesStatistics {

namespace {
bool timeBefore(const EnergyModel &record, double t) {
    return static_cast<double>(record.time()) < t;
}
} // namespace

qsizetype nearestRecord(const EnergyRecords &records, double t) {
    // A NaN compares false with every time, so the search would stop at the first record and pass
    // it off as the nearest.
    if (records.isEmpty() || std::isnan(t))
        return -1;
    const auto at = std::lower_bound(records.begin(), records.end(), t, timeBefore);
    if (at == records.begin())
        return 0;
    if (at == records.end())
        return records.size() - 1;
    const qsizetype after = at - records.begin();
    const double toAfter = static_cast<double>(records[after].time()) - t;
    const double toBefore = t - static_cast<double>(records[after - 1].time());
    // With records at 10 and 12, t = 11 is 1 s from both and the earlier one is taken.
    return toBefore <= toAfter ? after - 1 : after;
}

IndexRange recordsBetween(const EnergyRecords &records, double from, double to) {
    // Lets callers pass two markers in either order.
    if (from > to)
        std::swap(from, to);
    // Both searches need the records in ascending time. A NaN bound compares false throughout,
    // which leaves its side open: as `from` it starts at the first record, as `to` it ends after
    // the last.
    const auto first = std::lower_bound(records.begin(), records.end(), from, timeBefore);
    const auto end = std::upper_bound(records.begin(), records.end(), to, [](double t, const EnergyModel &record) {
        return t < static_cast<double>(record.time());
    });
    IndexRange range;
    range.first = first - records.begin();
    range.end = std::max(range.first, static_cast<qsizetype>(end - records.begin()));
    return range;
}

Figures between(const ChartSeries &series, double from, double to) {
    return between(series, SeriesGaps::find(series.records()), from, to);
}

// One pass over the range gathers everything. Energy counts 5, 6, 7, 9, 10 at 0, 1, 2, 10, 11 s
// have a gap after index 2: 3 s are covered and 8 s are not, and the energy taken is (7 - 5) + (10
// - 9) = 3, not 5.
Figures between(const ChartSeries &series, const SeriesGaps::Gaps &gaps, double from, double to) {
    const EnergyRecords &records = series.records();
    const IndexRange range = recordsBetween(records, from, to);
    const auto valueOf = series.displayValueOf();
    Figures figures;
    figures.count = range.count();
    // Leaves the defaults: no count, and NaN for the values and for `taken`, which is set to 0
    // further down once there is a record.
    if (figures.count == 0)
        return figures;
    figures.firstTime = static_cast<double>(records[range.first].time());
    figures.lastTime = static_cast<double>(records[range.end - 1].time());
    figures.first = valueOf(records[range.first]);
    figures.last = valueOf(records[range.end - 1]);
    const SeriesGaps::Within inside = SeriesGaps::within(gaps, range.first, range.end);
    // Whole seconds, added up exactly.
    std::int64_t covered = 0;
    std::int64_t uncovered = 0;
    std::int64_t weighed = 0;
    // The gaps ascend as the records do, so one position moving along with i replaces a search at
    // each step.
    qsizetype nextGap = inside.begin;
    qsizetype stretchFirst = range.first;
    figures.taken = 0.0;
    double sum = 0.0;
    qsizetype finite = 0;
    for (qsizetype i = range.first; i < range.end; ++i) {
        const double v = valueOf(records[i]);
        if (i > range.first) {
            const std::int64_t dt = records[i].time() - records[i - 1].time();
            if (nextGap < inside.stop && gaps[nextGap] == i - 1) {
                ++nextGap;
                uncovered += dt;
                // Closes the stretch that ended before the gap; the next one starts at the record
                // after it. The last stretch is closed after the loop.
                figures.taken += valueOf(records[i - 1]) - valueOf(records[stretchFirst]);
                stretchFirst = i;
            } else {
                covered += dt;
                const double before = valueOf(records[i - 1]);
                // A step with a missing value at either end still counts as covered but not as
                // weighed, so the mean is divided by just the seconds that went into the integral.
                if (std::isfinite(v) && std::isfinite(before)) {
                    figures.integral += (v + before) / 2 * static_cast<double>(dt);
                    weighed += dt;
                }
            }
        }
        if (!std::isfinite(v))
            continue;
        // The first finite value has to be taken as it is: std::min and std::max against the
        // initial NaN would keep the NaN.
        figures.min = finite == 0 ? v : std::min(figures.min, v);
        figures.max = finite == 0 ? v : std::max(figures.max, v);
        sum += v;
        ++finite;
    }
    // One stretch gives exactly its last value minus its first.
    figures.taken = stretchFirst == range.first ? figures.last - figures.first
                                                : figures.taken + (figures.last - valueOf(records[stretchFirst]));
    figures.covered = static_cast<double>(covered);
    figures.uncovered = static_cast<double>(uncovered);
    // With no step to weigh, the plain mean stands in; with no finite value at all, the mean stays
    // NaN.
    if (weighed > 0)
        figures.mean = figures.integral / static_cast<double>(weighed);
    else if (finite > 0)
        figures.mean = sum / static_cast<double>(finite);
    return figures;
}

QuantityFigures quantityFigures(Quantity quantity, const Figures &figures) {
    QuantityFigures answer;
    if (figures.count == 0)
        return answer;
    switch (quantity) {
    case Quantity::Power:
        answer.energyJ = figures.integral;
        break;
    case Quantity::Energy:
        // A missing first or last value makes the difference NaN, which is given as absent
        // instead.
        if (std::isfinite(figures.energyTaken()))
            answer.energyJ = figures.energyTaken();
        // One record took 0 J over 0 s, which gives an energy but no mean power. With time
        // covered, 7200 J over 3600 s is 2 W.
        if (answer.energyJ && figures.duration() > 0)
            answer.meanPowerW = *answer.energyJ / figures.duration();
        break;
    case Quantity::Current:
        // 1 A for 36 s is 36 A·s, which is 10 mAh.
        answer.chargeMah = figures.integral / kAmpereSecondsPerMilliampereHour;
        break;
    case Quantity::Voltage:
        break;
    }
    return answer;
}

std::optional<BatteryAnswer> batteryAnswer(Quantity quantity, const Figures &figures, const BatteryCapacity &battery) {
    // Written as a negated comparison so that a NaN capacity is refused along with zero and
    // negative ones.
    if (figures.count < 2 || figures.duration() <= 0 || !(battery.value > 0))
        return std::nullopt;
    const QuantityFigures own = quantityFigures(quantity, figures);
    // What the records took and the battery holds, in one unit: J, or A·s for
    // a current against a capacity in mAh.
    double taken = 0;
    double holds = 0;
    if (quantity == Quantity::Current) {
        if (!battery.milliampereHours || !own.chargeMah)
            return std::nullopt;
        // Both sides are already in mAh here, so neither needs a factor.
        taken = *own.chargeMah;
        holds = battery.value;
    } else if (own.energyJ) {
        // A capacity in mAh becomes an energy only through a voltage.
        if (battery.milliampereHours && !(battery.nominalVoltage > 0))
            return std::nullopt;
        taken = *own.energyJ;
        // 2000 mAh at 3.7 V is 7200 A·s times 3.7 V, or 26640 J; the same battery given as 7.4 Wh
        // comes to 26640 J too.
        holds = battery.milliampereHours ? battery.value * kAmpereSecondsPerMilliampereHour * battery.nominalVoltage
                                         : battery.value * kJoulesPerWattHour;
    } else {
        return std::nullopt;
    }
    // Nothing taken would make the runtime a division by zero, and a falling count would make it
    // negative.
    if (!(taken > 0) || !std::isfinite(taken))
        return std::nullopt;
    BatteryAnswer answer;
    answer.usedFraction = taken / holds;
    // 600 s that used 0.05 of the battery give 12000 s for all of it.
    answer.runtimeS = figures.duration() / answer.usedFraction;
    return answer;
}

QString valueText(Quantity dataType, double value) {
    if (std::isnan(value))
        return QStringLiteral("—");
    return DataTypes::info(dataType).displayText(value);
}

QString noRecordsText() {
    return QStringLiteral("no records");
}

QString durationText(double seconds) {
    if (!std::isfinite(seconds))
        return QStringLiteral("—");
    // Rounding comes before the choice of form, so 59.6 s reads "1:00 (60 s)" and not "60 s". The
    // sign is kept apart, so that -0.4 s reads "0 s" without a minus and -95 s reads "-1:35 (-95
    // s)".
    const auto whole = static_cast<long long>(std::llround(std::abs(seconds)));
    const QString sign = seconds < 0 && whole > 0 ? QStringLiteral("-") : QString();
    if (whole < 60)
        return sign + QString::number(whole) + QStringLiteral(" s");
    const long long h = whole / 3600;
    const long long m = (whole / 60) % 60;
    const long long s = whole % 60;
    const auto two = [](long long v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // The leading part is not padded: 95 s starts with "1:35", 3723 s with "1:02:03".
    const QString clock = h > 0 ? QString::number(h) + QLatin1Char(':') + two(m) + QLatin1Char(':') + two(s)
                                : QString::number(m) + QLatin1Char(':') + two(s);
    return sign + clock + QStringLiteral(" (") + sign + QString::number(whole) + QStringLiteral(" s)");
}

} // namespace SeriesStatistics

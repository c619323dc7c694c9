// SPDX-License-Identifier: MIT
#pragma once

#include "model/chart_series.h"
#include "model/series_gaps.h"

#include <QString>

#include <limits>
#include <optional>

// Figures of a series over a stretch of time, for the statistics panel, the
// markers and the cursor readout. Pure functions of the records.
namespace SeriesStatistics {

// Index of the record whose time is nearest to t (the earlier one on a tie);
// -1 when there are no records.
qsizetype nearestRecord(const EnergyRecords &records, double t);

// The records with from <= time <= to, as the index range [first, end).
struct IndexRange {
    qsizetype first = 0;
    qsizetype end = 0;
    qsizetype count() const { return end - first; }
};
IndexRange recordsBetween(const EnergyRecords &records, double from, double to);

// The figures count only the time the records cover: the time across a gap
// (see series_gaps.h) was not measured, so its trapezoids are left out of
// the duration, the integrals and the mean, and an energy count taken is
// what it counted within each covered stretch.
//
// The mean of every quantity is weighted by time over that covered time:
// the integral by trapezoids over the seconds whose two records both have a
// value. Then mean × duration is the energy of a power series and the
// charge of a current series (0, 0 and 3 W a second apart have a mean of
// 0.75 W: 1.5 J over 2 s, not the 1 W of the three values); a voltage and
// an energy count are weighted alike. Records that cover no time (one
// record, or records that each stand alone between gaps) have the plain
// mean of their values.
struct Figures {
    qsizetype count = 0;
    double firstTime = 0.0;
    double lastTime = 0.0;
    // Seconds between consecutive records that are not across a gap, and
    // seconds across gaps; together the span from the first to the last.
    double covered = 0.0;
    double uncovered = 0.0;
    // Of the plotted value (the series' data type), over finite values.
    double min = std::numeric_limits<double>::quiet_NaN();
    double max = std::numeric_limits<double>::quiet_NaN();
    double mean = std::numeric_limits<double>::quiet_NaN();
    // The values of the first and the last record.
    double first = std::numeric_limits<double>::quiet_NaN();
    double last = std::numeric_limits<double>::quiet_NaN();
    // The value integrated over the covered time by trapezoids (value ×
    // seconds): for a current the charge in A·s.
    double integral = 0.0;
    // The last value minus the first of each covered stretch, added up.
    double taken = std::numeric_limits<double>::quiet_NaN();

    double duration() const { return covered; }
    bool hasGap() const { return uncovered > 0; }
    // The meter's energy counts up: what it took is what it counted.
    double energyTaken() const { return taken; }
};

// The figures of the records with from <= time <= to, with the series' gaps
// worked out here, or given (SeriesGaps::find of its records).
Figures between(const ChartSeries &series, double from, double to);
Figures between(const ChartSeries &series, const SeriesGaps::Gaps &gaps, double from, double to);

// A reading at a time shows the record nearest to it; within this many
// seconds of a record it shows that record even at the ends of the series
// and at the edges of a gap.
inline constexpr double kReadingReach = 1.0;
// What a reading inside a gap says in place of a value: "no records".
QString noRecordsText();

inline constexpr double kJoulesPerWattHour = 3600.0;
// A·s to mAh.
inline constexpr double kAmpereSecondsPerMilliampereHour = 3.6;

// What each quantity answers besides its minimum, mean and maximum: the
// energy a power series took (its integral over time), the energy an energy
// series took (its last value minus its first) and the mean power that
// implies, the charge a current series moved (its integral). Absent where
// the quantity has no such figure or the records cannot give it (none, or
// one record for a mean power).
struct QuantityFigures {
    std::optional<double> energyJ;
    std::optional<double> meanPowerW;
    std::optional<double> chargeMah;

    std::optional<double> energyWh() const {
        return energyJ ? std::optional(*energyJ / kJoulesPerWattHour) : std::nullopt;
    }
};
QuantityFigures quantityFigures(Quantity quantity, const Figures &figures);

// How long a battery lasts at the mean consumption of `figures` and how much
// of it they used. The capacity is in Wh, or in mAh at a nominal voltage.
struct BatteryCapacity {
    double value = 0;
    bool milliampereHours = false; // else Wh
    double nominalVoltage = 0;     // V, for mAh
};
struct BatteryAnswer {
    double runtimeS = 0;     // the whole battery at the mean consumption
    double usedFraction = 0; // what the records took of it (1 = all of it)
};
// Needs a power or energy series with a consumption above zero, or a current
// series with a capacity in mAh (a current alone gives no Wh); none otherwise.
std::optional<BatteryAnswer> batteryAnswer(Quantity quantity, const Figures &figures, const BatteryCapacity &battery);

// A value of a data type as the chart shows values: in the display unit that
// keeps it at 1 or more ("12.30 mW", "3.40 V"); "—" for a value that is not
// a number.
QString valueText(Quantity dataType, double value);

// Seconds as "95 s" below a minute, else "1:35" (m:ss) or "1:02:03" (h:mm:ss),
// followed by the seconds in brackets when longer than a minute.
QString durationText(double seconds);

} // namespace SeriesStatistics

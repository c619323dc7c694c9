// SPDX-License-Identifier: MIT
#include "chart/chart_scales.h"

#include <QFontMetricsF>
#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace ChartScales {
namespace {

// ln(10), written out so that the exponent of a span comes out exactly as the
// tick rules expect (ln(1000) / ln(10) is a hair below 3 and gives 2).
constexpr double kLn10 = 2.302585092994046;

// A tick list never gets near this; it only stops a runaway loop on a range
// built from unusable values.
constexpr int kMaxTicks = 10000;

// Needs a positive, finite value, which both callers check first. An exact power may come out one
// step low (1000 gives 100), so a caller's step table must still hold a fitting row for that case.
double powerOfTenBelow(double value) {
    return std::pow(10.0, std::floor(std::log(value) / kLn10));
}

// Which side of zero the data lies on. It decides which end of a value axis is pinned at 0: the
// lower one for NonNegative, the upper one for NonPositive, neither for Mixed.
enum class Sign { NonNegative, NonPositive, Mixed, Unusable };

// A log this long (an hour) reads as h:mm:ss.
constexpr double kHoursFrom = 3600.0;

// Seconds from the local midnight before `start` to `start`: clock ticks
// fall where this plus the tick is a multiple of the interval.
qint64 secondsIntoDay(const QDateTime &start) {
    // The integer division drops the milliseconds, so the offset stays a whole number of seconds:
    // 10:07:30 gives 36450.
    return start.time().msecsSinceStartOfDay() / 1000;
}

} // namespace

static TickList secondTicks(const AxisRange &xRange, bool compact);
static TickList clockTicks(const AxisRange &xRange, bool compact, const TimeLabels &labels);

// Measures one series in a single pass, in whatever order its records come. A record with an
// unusable value still counts for hasRecords and largestTime, so it can lengthen the time axis
// without touching the value bounds.
SeriesExtent measureSeries(const ChartSeries &series) {
    SeriesExtent extent;
    const auto &records = series.records();
    const auto valueOf = series.displayValueOf();
    for (const auto &record : records) {
        // The first record sets the time whatever it is, so hasRecords may only be set after this
        // test.
        if (!extent.hasRecords || record.time() > extent.largestTime)
            extent.largestTime = record.time();
        extent.hasRecords = true;
        const double v = valueOf(record);
        // An infinite value is as unusable as a missing one: it would
        // stretch the axis to infinity and leave no ticks at all.
        if (!std::isfinite(v))
            continue;
        extent.smallest = std::min(extent.smallest, v);
        extent.largest = std::max(extent.largest, v);
    }
    return extent;
}

AxisRange calculateXRange(const ChartSeriesList &seriesList) {
    return calculateXRange(seriesList, measureSeries);
}

// Takes the way of measuring as a parameter, so that a caller holding extents already measured
// need not walk the records again. Series without records are passed over.
AxisRange calculateXRange(const ChartSeriesList &seriesList, const ExtentOf &extentOf) {
    bool any = false;
    std::int64_t largest = 0;
    for (const auto &series : seriesList) {
        const SeriesExtent extent = extentOf(*series);
        if (!extent.hasRecords)
            continue;
        if (!any || extent.largestTime > largest)
            largest = extent.largestTime;
        any = true;
    }
    // `any` tells a chart without records, which gets a nominal 100 seconds, from one whose latest
    // record is at second 0.
    const double maxTime = any ? static_cast<double>(largest) : 100.0;
    AxisRange range;
    // A little room on both sides keeps the first and last points off the plot's edges: a latest
    // time of 1000 gives -0.11 to 1004.5.
    range.max = maxTime * 1.0045;
    range.min = maxTime > 0 ? -(maxTime * 0.00011) : 0.0;
    return range;
}

std::optional<AxisRange> calculateYRange(const ChartSeriesList &seriesList, std::optional<Quantity> dataType,
                                         bool isSecondary) {
    return calculateYRange(seriesList, dataType, isSecondary, measureSeries);
}

// Finds the bounds over the series of this type, adds headroom by sign, then snaps both ends
// outward to a round interval. Values from 20 to 95 on the primary axis reach 114 with headroom,
// get an interval of 20 and end as 0 to 120. Gives nothing without a type or when no series of
// that type has records, which means no axis.
std::optional<AxisRange> calculateYRange(const ChartSeriesList &seriesList, std::optional<Quantity> dataType,
                                         bool isSecondary, const ExtentOf &extentOf) {
    if (!dataType)
        return std::nullopt;

    bool anyRecord = false;
    double smallest = std::numeric_limits<double>::infinity();
    double largest = -std::numeric_limits<double>::infinity();
    for (const auto &series : seriesList) {
        if (series->dataType() != *dataType)
            continue;
        const SeriesExtent extent = extentOf(*series);
        if (!extent.hasRecords)
            continue;
        anyRecord = true;
        smallest = std::min(smallest, extent.smallest);
        largest = std::max(largest, extent.largest);
    }
    if (!anyRecord)
        return std::nullopt;
    // Records without a finite bound still get an axis: 0 and 10 stand in, which on the primary
    // axis ends as 0 to 12 in steps of 2.
    if (!std::isfinite(smallest))
        smallest = 0.0;
    if (!std::isfinite(largest))
        largest = 10.0;

    Sign sign = Sign::Unusable;
    // The order of the tests matters for data that is zero throughout: it passes this one first
    // and so gets an axis going up from 0.
    if (smallest >= 0)
        sign = Sign::NonNegative;
    else if (largest <= 0)
        sign = Sign::NonPositive;
    else if (smallest < 0 && largest > 0)
        sign = Sign::Mixed;
    // The larger factor holds the secondary line in roughly the lower third of the plot for values
    // up to 100. Larger magnitudes get fixed factors, the same on both axes.
    const double factor = isSecondary ? 3.0 : 1.2;

    double min = 0.0;
    double max = 0.0;
    switch (sign) {
    case Sign::NonNegative:
        max = getAdjustedMaxY(largest, factor);
        min = 0.0;
        break;
    case Sign::NonPositive:
        min = getAdjustedMinY(smallest, factor);
        max = 0.0;
        break;
    case Sign::Unusable:
        min = -10.0;
        max = 10.0;
        break;
    case Sign::Mixed:
        // Data on both sides of zero with a span under 10 is padded by 15% of the span at each
        // end, whichever axis it is on. Values from -2 to 3 become -2.75 to 3.75 and then snap to
        // -3 to 4.
        if (largest - smallest >= 10) {
            min = getAdjustedMinY(smallest, factor);
            max = getAdjustedMaxY(largest, factor);
        } else {
            const double pad = 0.15 * (largest - smallest);
            min = smallest - pad;
            max = largest + pad;
        }
        break;
    }

    // Data that is zero throughout gets no headroom from a factor and arrives here as 0 to 0. It
    // is opened to 0 to 10, since the interval below needs a positive span.
    if (max <= min) {
        if (sign == Sign::NonNegative)
            max = min + 10;
        else if (sign == Sign::NonPositive)
            min = max - 10;
        else
            max = min + 20;
    }

    // Both ends become multiples of the interval, moving outward so that no value is cut off.
    // calculateYTicks counts up from min and relies on this for round ticks, and for one at 0 when
    // the range crosses it.
    const double interval = calculateNiceInterval(max - min);
    min = std::floor(min / interval) * interval;
    max = std::ceil(max / interval) * interval;
    if (sign == Sign::NonNegative && min > 0)
        min = 0.0;
    if (sign == Sign::NonPositive && max < 0)
        max = 0.0;

    if ((max - min) / interval < 3) {
        if (sign == Sign::NonNegative) {
            max += 2 * interval;
        } else if (sign == Sign::NonPositive) {
            min -= 2 * interval;
        } else {
            min -= interval;
            max += interval;
        }
    }
    return AxisRange{min, max, interval};
}

// Headroom above the largest value, as a smaller share for large values. `factor` only counts up
// to 100: with 3.0, a value of 100 gives 300 while 200 gives 246.
double getAdjustedMaxY(double value, double factor) {
    if (value <= 0)
        return 0.0;
    if (value > 1000)
        return value * 1.17;
    if (value > 100)
        return value * 1.23;
    return value * factor;
}

// Mirrors getAdjustedMaxY below zero: multiplying a negative value moves it further down, so -50
// with 1.2 gives -60.
double getAdjustedMinY(double value, double factor) {
    if (value >= 0)
        return 0.0;
    const double magnitude = std::abs(value);
    if (magnitude > 1000)
        return value * 1.17;
    if (magnitude > 100)
        return value * 1.23;
    return value * factor;
}

// Aims at about eight intervals and rounds the step up, so there are rarely more. A span of 114
// gives 0.1425 of its magnitude 100, which rounds up to 0.2 and an interval of 20. An unusable
// span gives 1, never 0, because calculateYRange divides by the result.
double calculateNiceInterval(double span) {
    // Written as a negation so that NaN is caught as well.
    if (!(span > 0) || !std::isfinite(span))
        return 1.0;
    const double magnitude = powerOfTenBelow(span);
    const double rough = span / 8 / magnitude;
    static constexpr std::array<double, 9> steps{0.1, 0.2, 0.25, 0.5, 1.0, 2.0, 2.5, 5.0, 10.0};
    for (double step : steps)
        if (rough <= step)
            return step * magnitude;
    return 10 * magnitude;
}

// Rounds up to 1, 2, 5 or 10 times a power of ten, so the result is not below the rough interval:
// 67 becomes 100. The step of 10 covers what lies above 5.
double makeNiceInterval(double rough) {
    if (!(rough > 0) || !std::isfinite(rough))
        return 1.0;
    const double magnitude = powerOfTenBelow(rough);
    const double normalised = rough / magnitude;
    static constexpr std::array<double, 4> steps{1.0, 2.0, 5.0, 10.0};
    for (double step : steps)
        if (normalised <= step)
            return step * magnitude;
    return 10 * magnitude;
}

// Rounding the interval up makes targetCount roughly an upper bound: 1004.61 seconds aimed at 15
// give 100-second steps.
double calculateXIntervalForLargeRange(int targetCount, double span) {
    return makeNiceInterval(span / targetCount);
}

// A valid clock start wins over the length of the log. The length is judged by the end of the
// range passed in, including any margin: a latest time of 3590 widened by calculateXRange ends
// near 3606 and already reads as hours.
TimeLabels timeLabelsFor(const AxisRange &fullRange, const QDateTime &clockStart, bool startEstimated) {
    TimeLabels labels;
    if (clockStart.isValid()) {
        labels.style = TimeLabels::Style::ClockTime;
        // The axis reads whole seconds: the start's milliseconds would put
        // every tick a fraction off its round clock time.
        QDateTime start = clockStart;
        start.setTime(QTime(start.time().hour(), start.time().minute(), start.time().second()));
        labels.start = start;
        labels.startEstimated = startEstimated;
    } else if (std::isfinite(fullRange.max) && fullRange.max >= kHoursFrom) {
        labels.style = TimeLabels::Style::HoursMinutesSeconds;
    }
    return labels;
}

// Each step divides a day evenly, so clock ticks repeat at the same times daily and meet midnight.
// Anything rougher than 12 hours gets one tick a day, however many days that makes.
double makeNiceTimeInterval(double rough) {
    static constexpr std::array<double, 17> steps{1,    2,    5,    10,   15,    30,    60,    120,  300,
                                                  600,  900,  1800, 3600, 7200,  10800, 21600, 43200};
    for (double step : steps)
        if (rough <= step)
            return step;
    return 86400.0;
}

TickList calculateXTicks(const AxisRange &xRange, bool compact, const TimeLabels &labels) {
    if (labels.style != TimeLabels::Style::Seconds)
        return clockTicks(xRange, compact, labels);
    return secondTicks(xRange, compact);
}

// Collects multiples of the interval outward from 0, or from the start of a zoomed window, then
// rounds, sorts and clips them to the range. A range that is not finite or does not reach above 0
// gives the fixed ticks 0 and 1.
TickList secondTicks(const AxisRange &xRange, bool compact) {
    if (!(xRange.max > 0) || !std::isfinite(xRange.max) || !std::isfinite(xRange.min))
        return {0.0, 1.0};

    const double span = xRange.max - xRange.min;
    // Ticks are rounded to whole seconds further down, so the interval must not go below 1. Spans
    // of up to 10 seconds use exactly that.
    double interval = span > 10 ? calculateXIntervalForLargeRange(compact ? 11 : 15, span) : 1.0;
    if (interval < 1)
        interval = 1.0;

    TickList raw;
    // Zero is left to the loop below, which starts there. The slight negative margin of the full
    // view adds no tick here.
    if (xRange.min < 0) {
        for (double v = 0; v >= xRange.min && raw.size() < kMaxTicks; v -= interval)
            if (v != 0)
                raw.append(v);
    }
    // A zoomed window that starts after 0 gets its ticks from the first
    // multiple of the interval inside it (the full view always starts at 0).
    const double first = xRange.min > 0 ? std::ceil(xRange.min / interval) * interval : 0.0;
    // Running half an interval past the end keeps a last tick that rounding pushed slightly over.
    // One that is really outside, such as 1000 for a range ending at 960, is dropped by the filter
    // below.
    for (double v = first; v <= xRange.max + 0.5 * interval && raw.size() < kMaxTicks; v += interval)
        raw.append(v);

    for (double &v : raw)
        v = std::round(v);
    // The negative ticks were added in descending order, and std::unique only removes equal
    // neighbours, so the sort must come first.
    std::sort(raw.begin(), raw.end());
    raw.erase(std::unique(raw.begin(), raw.end()), raw.end());

    TickList ticks;
    ticks.reserve(raw.size());
    for (double v : raw)
        if (v >= xRange.min && v <= xRange.max)
            ticks.append(v);
    return compact ? thinTicksForNarrowPlot(ticks) : ticks;
}

// Places ticks on round clock times, or on round elapsed times when the style is h:mm:ss. An empty
// or unusable range gives the single tick 0.
TickList clockTicks(const AxisRange &xRange, bool compact, const TimeLabels &labels) {
    if (!std::isfinite(xRange.max) || !std::isfinite(xRange.min) || !(xRange.max > xRange.min))
        return {0.0};
    const double span = xRange.max - xRange.min;
    // Fewer, wider labels than plain seconds ("10:15:00" against "600").
    const double interval = makeNiceTimeInterval(span / (compact ? 6 : 10));
    const double offset =
        labels.style == TimeLabels::Style::ClockTime ? static_cast<double>(secondsIntoDay(labels.start)) : 0.0;
    TickList ticks;
    // Rounds up on the clock and then converts back to log seconds. With a start at 10:07:30
    // (36450), a view from 0 and an interval of 600, the next multiple is 36600, so the first tick
    // is at 150 and reads 10:10:00.
    const double first = std::ceil((xRange.min + offset) / interval) * interval - offset;
    // Interval and offset are whole seconds, so the sums stay exact and need no allowance at the
    // end.
    for (double v = first; v <= xRange.max && ticks.size() < kMaxTicks; v += interval)
        ticks.append(v);
    return compact ? thinTicksForNarrowPlot(ticks) : ticks;
}

// Keeps both ends, the tick at 0 if there is one, and others spread evenly by index. Eleven ticks
// from 0 to 1000 leave 0, 200, 300, 500, 700, 800 and 1000. Fewer than seven stay as they are.
TickList thinTicksForNarrowPlot(const TickList &ticks) {
    const qsizetype n = ticks.size();
    if (n < 7)
        return ticks;
    // Drops four ticks but aims for at least five: 7, 8 and 9 ticks all give 5.
    const qsizetype target = std::clamp<qsizetype>(n - 4, 5, n);

    QList<qsizetype> kept{0, n - 1};
    const qsizetype zeroAt = ticks.indexOf(0.0);
    // Zero is often the first tick and then already kept; adding it twice would draw its label
    // twice.
    if (zeroAt >= 0 && !kept.contains(zeroAt))
        kept.append(zeroAt);

    const qsizetype extra = target - kept.size();
    if (extra > 0) {
        const double step = static_cast<double>(n - 1) / static_cast<double>(extra + 1);
        for (qsizetype i = 1; i <= extra; ++i) {
            const auto index = static_cast<qsizetype>(std::round(static_cast<double>(i) * step));
            // A spread index can fall on the zero tick, so the result may hold fewer ticks than
            // the target.
            if (!kept.contains(index))
                kept.append(index);
        }
    }
    std::sort(kept.begin(), kept.end());

    TickList result;
    result.reserve(kept.size());
    for (qsizetype index : kept)
        result.append(ticks[index]);
    return result;
}

// Expects a range whose ends are multiples of its interval, as calculateYRange returns it: 0 to
// 120 by 20 gives seven ticks. An interval that is not positive gives none, as the loop would not
// advance.
TickList calculateYTicks(const AxisRange &yRange) {
    TickList ticks;
    if (!(yRange.interval > 0) || !std::isfinite(yRange.min) || !std::isfinite(yRange.max))
        return ticks;
    // Each tick is the previous one plus the interval; the half-interval
    // allowance keeps the top tick despite the rounding this accumulates.
    const double limit = yRange.max + 0.5 * yRange.interval;
    for (double v = yRange.min; v <= limit && ticks.size() < kMaxTicks; v += yRange.interval)
        ticks.append(v);
    return ticks;
}

QString formatXValue(double value, const TimeLabels &labels) {
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // Rounding to an integer before formatting also keeps a time just below 0 from reading "-0".
    const auto seconds = static_cast<qint64>(std::round(value));
    switch (labels.style) {
    case TimeLabels::Style::Seconds:
        break;
    case TimeLabels::Style::HoursMinutesSeconds: {
        // The sign is taken off first and printed once, because dividing a negative number would
        // carry it into each part: -75 reads -0:01:15.
        const qint64 magnitude = seconds < 0 ? -seconds : seconds;
        return QStringLiteral("%1%2:%3:%4")
            .arg(seconds < 0 ? QStringLiteral("-") : QString())
            .arg(magnitude / 3600)
            .arg(magnitude / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
    }
    case TimeLabels::Style::ClockTime: {
        // A tick at midnight names the day it begins: a view that spans
        // midnight, or days, says which day each stretch is.
        const QDateTime at = labels.start.addSecs(seconds);
        // The C locale keeps the month name in English whatever the system's language.
        if (at.time() == QTime(0, 0))
            return QLocale::c().toString(at, QStringLiteral("d MMM"));
        return at.toString(QStringLiteral("HH:mm:ss"));
    }
    }
    return QString::number(seconds);
}

// Whether the two ends of the view fall on different dates. The ends are rounded outward to whole
// seconds, so a view ending within the last second before midnight counts as reaching the next
// day.
bool spansMidnight(const AxisRange &shown, const TimeLabels &labels) {
    if (labels.style != TimeLabels::Style::ClockTime || !std::isfinite(shown.min) || !std::isfinite(shown.max))
        return false;
    const QDateTime from = labels.start.addSecs(static_cast<qint64>(std::floor(shown.min)));
    const QDateTime to = labels.start.addSecs(static_cast<qint64>(std::ceil(shown.max)));
    return from.date() != to.date();
}

// The clock time under a pointed position, with the day added only when the view spans midnight
// and the time alone would be ambiguous. Other label styles give an empty text.
QString pointedTimeText(double value, const TimeLabels &labels, const AxisRange &shown) {
    if (labels.style != TimeLabels::Style::ClockTime || !std::isfinite(value))
        return {};
    const QDateTime at = labels.start.addSecs(static_cast<qint64>(std::round(value)));
    return spansMidnight(shown, labels) ? QLocale::c().toString(at, QStringLiteral("d MMM HH:mm:ss"))
                                        : at.toString(QStringLiteral("HH:mm:ss"));
}

// Must name the same unit that formatXValue prints for each style. Plain seconds leave the switch
// and take the last line.
QString timeAxisTitle(const TimeLabels &labels) {
    switch (labels.style) {
    case TimeLabels::Style::Seconds:
        break;
    case TimeLabels::Style::HoursMinutesSeconds:
        return QStringLiteral("Time (h:mm:ss)");
    case TimeLabels::Style::ClockTime:
        return QStringLiteral("Time of day (log started %1%2)")
            .arg(labels.start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                 labels.startEstimated ? QStringLiteral(", estimated") : QString());
    }
    return QStringLiteral("Time (Seconds)");
}

// Picks the decimals from the size of the value, about two significant digits below 10: 2.5 reads
// "2.5" and 0.025 reads "0.025". The first matching row wins, so the rows must run from large to
// small.
QString formatYValueHighPrecision(double value) {
    if (value == 0)
        return QStringLiteral("0");
    static constexpr std::array<std::pair<double, int>, 13> decimalsFor{{
        {10, 0},
        {1, 1},
        {0.1, 2},
        {0.01, 3},
        {0.001, 4},
        {0.0001, 5},
        {0.00001, 6},
        {1e-6, 7},
        {1e-7, 8},
        {1e-8, 9},
        {1e-9, 10},
        {1e-10, 11},
        {1e-11, 12},
    }};
    const double magnitude = std::abs(value);
    for (const auto &[atLeast, places] : decimalsFor)
        if (magnitude >= atLeast)
            return QString::number(value, 'f', places);
    // Below every row: a crumb of accumulated rounding error (or NaN). Printed
    // with no decimals it would read "-0" on the negative side; say "0".
    if (std::isnan(value))
        return QString::number(value, 'f', 0);
    return QStringLiteral("0");
}

// Measures each tick's text, because the highest number need not be the widest: on an axis up to
// 1, "0.50" is longer than "1.0". Without an axis the width is 0.
double estimateMaxYAxisLabelWidth(const std::optional<AxisRange> &yRange, const QFontMetricsF &labelMetrics) {
    if (!yRange)
        return 0.0;
    double widest = 0.0;
    for (double tick : calculateYTicks(*yRange))
        widest = std::max(widest, labelMetrics.horizontalAdvance(formatYValueHighPrecision(tick)));
    return widest;
}

} // namespace ChartScales

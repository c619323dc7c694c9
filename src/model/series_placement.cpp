// SPDX-License-Identifier: MIT
#include "model/series_placement.h"

#include "model/series_statistics.h"

#include <QTime>

#include <algorithm>

namespace {

// The start of a series to the whole second: records are whole seconds apart,
// so every offset is too.
QDateTime wholeSecond(const QDateTime &time) {
    const qint64 ms = time.toMSecsSinceEpoch();
    // The remainder of a negative number is negative in C++, so it is shifted to 0 … 999 to round
    // down before 1970 as well: -250 ms gives 750 and ends at -1000, while 1250 ms gives 250 and
    // ends at 1000.
    const qint64 below = ((ms % 1000) + 1000) % 1000;
    QDateTime whole = time;
    whole.setMSecsSinceEpoch(ms - below);
    return whole;
}

// A series without records must not set the origin, even if its start is known, because nothing of
// it would be seen there.
bool placeable(const ChartSeries &series) {
    return !series.records().isEmpty() && series.origin().start.isValid();
}

// A copy of `series` with every record `offset` seconds later, its log
// starting at `origin`.
ChartSeriesPtr movedCopy(const ChartSeries &series, std::int64_t offset, const QDateTime &origin) {
    EnergyRecords moved;
    moved.reserve(series.records().size());
    for (const EnergyModel &r : series.records())
        moved.append(r.movedBy(offset));
    // The start moves to the axis origin as the record times move the other way, so start plus
    // time still names the same moment: a record at 5 s of a log that began 30 s after the origin
    // becomes 35 s from the origin.
    SeriesOrigin where = series.origin();
    where.start = origin;
    return std::make_shared<ChartSeries>(series.dataType(), series.lineName(), series.lineColor(), std::move(moved),
                                         std::move(where));
}

// The copy `previous` made of `series`, if it still shows it as it is now.
ChartSeriesPtr reusableCopy(const SeriesPlacement *previous, const ChartSeries &series, std::int64_t offset,
                            const QDateTime &origin) {
    // The copy carries the origin as its own start, so an equal offset is not enough. A series
    // that `previous` did not place has no offset, which compares unequal to any number.
    if (!previous || !previous->clockTime || previous->origin != origin || previous->offsetOf(series) != offset)
        return nullptr;
    ChartSeriesPtr copy = previous->copies.value(&series);
    // The record count and the last time stand for the records: a log that grew since fails here
    // and is copied afresh. The caller passes a series with records, so last() has one to read.
    if (!copy || copy->records().size() != series.records().size() ||
        copy->records().last().time() != series.records().last().time() + offset)
        return nullptr;
    return copy;
}

} // namespace

std::optional<std::int64_t> SeriesPlacement::offsetOf(const ChartSeries &source) const {
    const auto it = offsets.constFind(&source);
    if (it == offsets.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<TimeSpan> SeriesPlacement::spanOf(const ChartSeries &source, const TimeSpan &span) const {
    const std::optional<std::int64_t> offset = offsetOf(source);
    if (!offset)
        return std::nullopt;
    // The reverse of the move: with an offset of 30, the axis span 40 to 50 is 10 to 20 in the
    // series.
    return TimeSpan{span.from - double(*offset), span.to - double(*offset)};
}

ChartSeriesPtr SeriesPlacement::placedOf(const ChartSeriesPtr &source) const {
    // Membership of `offsets` decides whether a series is on the axis. A missing copy does not,
    // since a series with offset 0 is shown as itself and has none.
    if (!offsets.contains(source.get()))
        return nullptr;
    const ChartSeriesPtr copy = copies.value(source.get());
    return copy ? copy : source;
}

bool SeriesPlacement::holdsRecords(const TimeSpan &span) const {
    return std::any_of(placed.begin(), placed.end(), [&span](const ChartSeriesPtr &series) {
        return SeriesStatistics::recordsBetween(series->records(), span.from, span.to).count() > 0;
    });
}

QStringList SeriesPlacement::leftOutNames() const {
    QStringList names;
    for (const ChartSeriesPtr &series : leftOut)
        names << series->lineName();
    return names;
}

namespace SeriesPlacements {

// clockTime stays false, so a later onClock given this placement as `previous` takes no copies
// from it.
SeriesPlacement inSeconds(const ChartSeriesList &seriesList) {
    SeriesPlacement placement;
    placement.placed = seriesList;
    placement.sources = seriesList;
    for (const ChartSeriesPtr &series : seriesList)
        placement.offsets.insert(series.get(), 0);
    return placement;
}

bool anyStartKnown(const ChartSeriesList &seriesList) {
    return std::any_of(seriesList.begin(), seriesList.end(),
                       [](const ChartSeriesPtr &series) { return placeable(*series); });
}

SeriesPlacement onClock(const ChartSeriesList &seriesList, const SeriesPlacement *previous) {
    SeriesPlacement placement;
    placement.clockTime = true;
    placement.sources = seriesList;
    // The origin has to be final before any offset is measured, hence two passes. Starts at
    // 12:00:10.4 and 12:00:40.9 give the origin 12:00:10 and then the offsets 0 and 30.
    for (const ChartSeriesPtr &series : seriesList) {
        if (!placeable(*series))
            continue;
        const QDateTime start = wholeSecond(series->origin().start);
        if (!placement.origin.isValid() || start < placement.origin)
            placement.origin = start;
        placement.estimated = placement.estimated || series->origin().startEstimated;
    }
    for (const ChartSeriesPtr &series : seriesList) {
        if (series->records().isEmpty())
            continue; // nothing to place, nothing left out
        if (!placeable(*series)) {
            placement.leftOut << series;
            continue;
        }
        // Both times are whole seconds and the origin is the earliest of them, so the offset is
        // exact and not negative.
        const std::int64_t offset = placement.origin.secsTo(wholeSecond(series->origin().start));
        placement.offsets.insert(series.get(), offset);
        // The series that starts at the origin needs no moved records, so the chart gets the
        // series itself and no entry is made in `copies`.
        if (offset == 0) {
            placement.placed << series;
            continue;
        }
        ChartSeriesPtr copy = reusableCopy(previous, *series, offset, placement.origin);
        if (!copy)
            copy = movedCopy(*series, offset, placement.origin);
        placement.copies.insert(series.get(), copy);
        placement.placed << copy;
    }
    return placement;
}

} // namespace SeriesPlacements

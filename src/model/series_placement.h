// SPDX-License-Identifier: MIT
#pragma once

#include "model/chart_series.h"
#include "model/time_span.h"

#include <QDateTime>
#include <QHash>

#include <cstdint>
#include <optional>

// Where the series of a chart sit on its time axis.
//
// In seconds every series starts at its own second 0: the axis reads the
// time since each log began. On the clock every series sits at its own
// start: the axis counts seconds from the earliest start among them (the
// origin), a series that started later is moved right by the difference,
// and a series whose start nobody knows (a file from elsewhere, a meter
// first read full) is left out, since it has no place there.
//
// A moved series is a copy with its record times moved; the chart, the
// markers, the readout and the statistics read the placed series and need
// not know. What goes back to a series itself (a range to export, a note)
// goes through offsetOf / spanOf.
struct SeriesPlacement {
    bool clockTime = false;
    // On the clock: the time of the axis's second 0, to the second, and
    // whether a start of a series on the axis is an estimate.
    QDateTime origin;
    bool estimated = false;
    // The series as the axis shows them, in the chart's order.
    ChartSeriesList placed;
    // On the clock: the series with records whose start is not known.
    ChartSeriesList leftOut;

    // The seconds series `source` is moved by on the axis; none when it is
    // not on the axis.
    std::optional<std::int64_t> offsetOf(const ChartSeries &source) const;
    // The axis span `span` in the seconds of `source`; none when `source`
    // is not on the axis.
    std::optional<TimeSpan> spanOf(const ChartSeries &source, const TimeSpan &span) const;
    // `source` as the axis shows it: itself, or its moved copy; none when it
    // is not on the axis.
    ChartSeriesPtr placedOf(const ChartSeriesPtr &source) const;
    // Whether any series on the axis has a record within the axis span.
    bool holdsRecords(const TimeSpan &span) const;
    // The names of the series left out, for a person.
    QStringList leftOutNames() const;

    QHash<const ChartSeries *, std::int64_t> offsets; // by the series itself
    // The series placed (held, so that the keys above stay theirs) and the
    // moved copies made of them.
    ChartSeriesList sources;
    QHash<const ChartSeries *, ChartSeriesPtr> copies;
};

namespace SeriesPlacements {

// Every series at its own second 0.
SeriesPlacement inSeconds(const ChartSeriesList &seriesList);

// Every series with a known start at that start. The moved copies of
// `previous` are used again where a series, its records and its offset are
// unchanged, so that what the chart keeps per series (its thinned points)
// stays valid.
SeriesPlacement onClock(const ChartSeriesList &seriesList, const SeriesPlacement *previous = nullptr);

// Whether any series with records knows its start: only then has the clock
// anything to show.
bool anyStartKnown(const ChartSeriesList &seriesList);

} // namespace SeriesPlacements

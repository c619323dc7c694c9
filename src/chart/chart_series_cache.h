// SPDX-License-Identifier: MIT
#pragma once

#include "chart/chart_scales.h"
#include "model/chart_series.h"
#include "model/series_gaps.h"

#include <QPointF>

#include <memory>
#include <vector>

// What the chart works out once per series and keeps between paint passes:
// the extent that the ranges are built from, the series' gaps, and the
// points that a series is drawn with for one thinning target (time, value;
// LTTB for long series). Thinning never joins records across a gap: each
// stretch between gaps is thinned on its own, and a gap is a point in the
// middle of it whose value is not a number, where the line breaks.
// Records never change once a series exists, so an entry stays valid for as
// long as its series lives and holds the same records; a resize only redoes
// the thinning when the plot width changes the target. Nothing here copies
// the records: thinning and windows read them where the series keeps them.
class ChartSeriesCache {
public:
    ChartScales::SeriesExtent extent(const ChartSeries &series);

    // The gaps of the series' records (SeriesGaps::find).
    const SeriesGaps::Gaps &gaps(const ChartSeries &series);

    // The points of `series` thinned to `target` (all of them when target >= n).
    const std::vector<QPointF> &displayPoints(const ChartSeries &series, qsizetype target);

    // The extent of the records inside a time window (times from window.min
    // to window.max); a window between two records measures those two, so
    // the line that crosses it stays on the axis.
    ChartScales::SeriesExtent windowExtent(const ChartSeries &series, const AxisRange &window);

    // The points of `series` a zoomed plot of the given width draws: the
    // records inside the window and one on either side (the line leaves the
    // plot towards them), thinned as a series of that many records is. Very
    // long stretches are thinned from a coarse copy that keeps each small
    // bucket's first, lowest, highest and last record, so a frame costs
    // about the same however much of the series is in view.
    const std::vector<QPointF> &windowPoints(const ChartSeries &series, const AxisRange &window, double plotWidth);

    // The points a drag that pans draws `series` with: thinned as
    // windowPoints thins the window, but over a span of three windows around
    // it, and kept while the window (and `margin` either side) stays inside
    // that span at the same width, so that every frame of the drag draws
    // from the same points and the strips drawn one by one join up.
    const std::vector<QPointF> &panPoints(const ChartSeries &series, const AxisRange &window, double plotWidth,
                                          double margin);

    // Records per bucket of the coarse copy, and the stretch from which on
    // it is used instead of the records.
    static constexpr qsizetype kCoarseBucket = 16;
    static constexpr qsizetype kCoarseFrom = 32000;

    // Follows the series of a paint pass: forgets those not in the list and
    // makes room for new ones. Only series of the last list are kept.
    void track(const ChartSeriesList &seriesList);

    qsizetype size() const { return static_cast<qsizetype>(_entries.size()); }

private:
    struct Entry {
        // Held weakly: while the entry lives, no other series can take the
        // address of a deleted one and inherit its figures.
        std::weak_ptr<const ChartSeries> owner;
        const ChartSeries *series = nullptr;
        // The records' identity: a series given other records is a new entry.
        const EnergyModel *records = nullptr;
        qsizetype count = 0;
        bool measured = false;
        ChartScales::SeriesExtent extent;
        bool gapsFound = false;
        SeriesGaps::Gaps gaps;
        qsizetype target = -1;
        std::vector<QPointF> points;
        // Smallest and largest finite value of each block of kExtentBlock
        // records, for the extent of a window.
        std::vector<double> blockMin;
        std::vector<double> blockMax;
        // The coarse copy for long windows (times and values); its buckets
        // end at gaps, and coarseGaps holds the index of its last point
        // before each gap.
        std::vector<double> coarseTimes;
        std::vector<double> coarseValues;
        SeriesGaps::Gaps coarseGaps;
        // The last window thinned: its record span and target.
        qsizetype windowFrom = -1;
        qsizetype windowTo = -1;
        qsizetype windowTarget = -1;
        std::vector<QPointF> windowPoints;
        // The span a pan thinned, for a window of this width and plot width.
        AxisRange panSpan;
        double panWindowWidth = -1.0;
        double panPlotWidth = -1.0;
        std::vector<QPointF> panPoints;
    };
    // The records inside `window` and one on either side, thinned to `target`,
    // into `points`.
    static void thinRecords(Entry &entry, const ChartSeries &series, const AxisRange &window, qsizetype target,
                            std::vector<QPointF> &points);
    static constexpr qsizetype kExtentBlock = 256;
    static void buildBlocks(Entry &entry, const ChartSeries &series);
    static void buildCoarse(Entry &entry, const ChartSeries &series);
    static const SeriesGaps::Gaps &findGaps(Entry &entry, const ChartSeries &series);
    Entry *entryFor(const ChartSeries &series);
    // For a series that track() was not told of: measured, not kept.
    Entry _scratch;

    std::vector<Entry> _entries;
};

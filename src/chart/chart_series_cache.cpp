// SPDX-License-Identifier: MIT
#include "chart/chart_series_cache.h"

#include "chart/chart_downsample.h"
#include "model/series_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Works out and keeps the figures and thinned points a chart needs for its series, so a repaint
// with nothing changed reuses them. Calls reach an entry through entryFor, which drops stale
// results, and then fill the parts they lack: gaps first, since thinning needs them, then block
// extents or the coarse copy for windows. windowPoints and panPoints choose a target and share
// thinRecords. track has to list a series before its results last beyond one call. References
// returned point into entries or the scratch entry, so they hold until track runs or another call
// refills them.
ChartSeriesCache::Entry *ChartSeriesCache::entryFor(const ChartSeries &series) {
    const EnergyRecords &records = series.records();
    auto it = std::find_if(_entries.begin(), _entries.end(), [&](const Entry &e) { return e.series == &series; });
    Entry *entry = &_scratch;
    // An entry whose owner has died is passed over even if the address matches, because a new
    // series may now live there. The scratch entry is emptied on each such lookup, so a series
    // that is not tracked is worked out afresh every time.
    if (it != _entries.end() && !it->owner.expired())
        entry = &*it;
    else
        _scratch = Entry{};
    // The same series with another record array or length counts as changed, and everything
    // derived from the old records goes at once. A freshly emptied scratch entry has a null
    // series, so it takes this path too and gets its identity here.
    if (entry->series != &series || entry->records != records.constData() || entry->count != records.size()) {
        // The owner is taken out before the entry is overwritten and put back after. Without it a
        // tracked entry would look expired at the next lookup and its results would never be
        // reused.
        std::weak_ptr<const ChartSeries> owner = std::move(entry->owner);
        *entry = Entry{};
        entry->owner = std::move(owner);
        entry->series = &series;
        entry->records = records.constData();
        entry->count = records.size();
    }
    return entry;
}

ChartScales::SeriesExtent ChartSeriesCache::extent(const ChartSeries &series) {
    Entry &entry = *entryFor(series);
    if (!entry.measured) {
        entry.extent = ChartScales::measureSeries(series);
        entry.measured = true;
    }
    return entry.extent;
}

// Takes the entry rather than looking it up, so that a caller in the middle of filling one can use
// it. A second entryFor for an untracked series would empty the scratch entry under that caller.
const SeriesGaps::Gaps &ChartSeriesCache::findGaps(Entry &entry, const ChartSeries &series) {
    if (!entry.gapsFound) {
        entry.gaps = SeriesGaps::find(series.records());
        entry.gapsFound = true;
    }
    return entry.gaps;
}

const SeriesGaps::Gaps &ChartSeriesCache::gaps(const ChartSeries &series) {
    return findGaps(*entryFor(series), series);
}

namespace {
// Thins n points (times t(i), values v(i)) with the gaps `gaps` (the index
// before each) into `points`: each stretch on its own, a point with no value
// in the middle of each gap.
template <typename T, typename V>
void thinStretches(qsizetype n, qsizetype target, const SeriesGaps::Gaps &gaps, qsizetype gapsFrom, qsizetype gapsTo,
                   qsizetype offset, T &&t, V &&v, std::vector<QPointF> &points) {
    // The gaps as indices of these n points.
    std::vector<qsizetype> local;
    // gapsFrom to gapsTo is a half-open range of positions in `gaps`. Subtracting the offset turns
    // them into indices of the slice: with a slice starting at record 1000, a gap after record
    // 1005 becomes 5.
    local.reserve(static_cast<std::size_t>(gapsTo - gapsFrom));
    for (qsizetype k = gapsFrom; k < gapsTo; ++k)
        local.push_back(gaps[k] - offset);
    // The second callback gets the index before a gap and reads t(i + 1), so the point after the
    // gap must lie within the n points. Times 100 and 160 around a gap put the break at 130.
    ChartDownsample::lttbStretches(
        n, target, local.data(), static_cast<qsizetype>(local.size()), t, v,
        [&](qsizetype i) { points.emplace_back(t(i), v(i)); },
        [&](qsizetype i) { points.emplace_back((t(i) + t(i + 1)) / 2, std::numeric_limits<double>::quiet_NaN()); });
}
} // namespace

const std::vector<QPointF> &ChartSeriesCache::displayPoints(const ChartSeries &series, qsizetype target) {
    Entry &entry = *entryFor(series);
    if (entry.target == target)
        return entry.points;
    const EnergyRecords &records = series.records();
    const auto valueOf = series.displayValueOf();
    const qsizetype n = records.size();
    const SeriesGaps::Gaps &gaps = findGaps(entry, series);
    entry.points.clear();
    // Reserves for the thinned points plus two for each gap; a negative target counts as 0 here,
    // as a negative size would turn into a huge unsigned one.
    entry.points.reserve(static_cast<std::size_t>(std::min(n, std::max<qsizetype>(target, 0)) + 2 * gaps.size()));
    thinStretches(
        n, target, gaps, 0, gaps.size(), 0, [&](qsizetype i) { return static_cast<double>(records[i].time()); },
        [&](qsizetype i) { return valueOf(records[i]); }, entry.points);
    entry.target = target;
    return entry.points;
}

void ChartSeriesCache::buildBlocks(Entry &entry, const ChartSeries &series) {
    const EnergyRecords &records = series.records();
    const auto valueOf = series.displayValueOf();
    const auto n = static_cast<std::size_t>(records.size());
    // Rounds up so that a last, partly filled block gets its own figures: 600 records in blocks of
    // 256 give 3 blocks.
    const std::size_t blocks = (n + kExtentBlock - 1) / kExtentBlock;
    // The block count doubles as the built flag. That is enough because entryFor clears both lists
    // when the records change.
    if (entry.blockMin.size() == blocks)
        return;
    // A block without a finite value keeps its minimum above its maximum, which is how
    // windowExtent recognises it.
    entry.blockMin.assign(blocks, std::numeric_limits<double>::infinity());
    entry.blockMax.assign(blocks, -std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < n; ++i) {
        const double v = valueOf(records[static_cast<qsizetype>(i)]);
        if (!std::isfinite(v))
            continue;
        const std::size_t b = i / kExtentBlock;
        entry.blockMin[b] = std::min(entry.blockMin[b], v);
        entry.blockMax[b] = std::max(entry.blockMax[b], v);
    }
}

// Built once per entry, on the first long window that needs thinning; filled times mark it as
// done. It walks the records in order and relies on the gaps being in ascending order, as nextGap
// never goes back.
void ChartSeriesCache::buildCoarse(Entry &entry, const ChartSeries &series) {
    if (!entry.coarseTimes.empty())
        return;
    const EnergyRecords &records = series.records();
    const auto valueOf = series.displayValueOf();
    const qsizetype n = records.size();
    const SeriesGaps::Gaps &gaps = findGaps(entry, series);
    // Four points for each full bucket, four for a partial last one and four more for each bucket
    // that a gap cuts short.
    entry.coarseTimes.reserve(static_cast<std::size_t>(n / kCoarseBucket * 4 + 4 + 4 * gaps.size()));
    entry.coarseValues.reserve(entry.coarseTimes.capacity());
    entry.coarseGaps.clear();
    qsizetype nextGap = 0;
    for (qsizetype from = 0; from < n;) {
        // A bucket ends at a gap; the next one starts after it.
        qsizetype to = std::min(n, from + kCoarseBucket);
        // With a bucket from 32 and a gap after record 40, the bucket is cut to 32 … 40 and the
        // next starts at 41, so no bucket mixes records from both sides of a gap.
        const bool gapInside = nextGap < gaps.size() && gaps[nextGap] < to;
        if (gapInside)
            to = gaps[nextGap++] + 1;
        // The bucket's lowest and highest finite value (its first record
        // when it has none).
        qsizetype low = -1;
        qsizetype high = -1;
        double lowest = 0;
        double highest = 0;
        for (qsizetype i = from; i < to; ++i) {
            const double v = valueOf(records[i]);
            if (!std::isfinite(v))
                continue;
            if (low < 0 || v < lowest) {
                low = i;
                lowest = v;
            }
            if (high < 0 || v > highest) {
                high = i;
                highest = v;
            }
        }
        if (low < 0)
            low = high = from;
        // Ordered by index, not by value, so the copy's times stay ascending for the binary
        // searches: a bucket 32 … 47 with its lowest at 40 and its highest at 35 gives 32, 35, 40,
        // 47.
        qsizetype picks[4] = {from, std::min(low, high), std::max(low, high), to - 1};
        qsizetype last = -1;
        for (qsizetype i : picks) {
            // The picks ascend, so equal ones are neighbours and comparing with the last one is
            // enough to keep a record from being added twice.
            if (i == last)
                continue;
            entry.coarseTimes.push_back(static_cast<double>(records[i].time()));
            entry.coarseValues.push_back(valueOf(records[i]));
            last = i;
        }
        // The bucket's last pick is the record just before the gap, so the newest coarse point is
        // the one to note.
        if (gapInside)
            entry.coarseGaps.append(static_cast<qsizetype>(entry.coarseTimes.size()) - 1);
        from = to;
    }
}

namespace {
// Index of the first time at or after t, and of the first after t.
qsizetype firstAtOrAfter(const std::vector<double> &times, double t) {
    return std::lower_bound(times.begin(), times.end(), t) - times.begin();
}
qsizetype firstAfter(const std::vector<double> &times, double t) {
    return std::upper_bound(times.begin(), times.end(), t) - times.begin();
}

// The records inside a window and one on either side: a line drawn over
// the window leaves its edges towards them.
struct RecordSpan {
    qsizetype from = 0;
    qsizetype to = 0;
    qsizetype count() const { return std::max<qsizetype>(0, to - from); }
};
// The inner range is half-open, so records 10 to 19 inside give 9 to 20, that is from 9 to 21. At
// the ends of the series the span is clamped, and an empty series gives an empty span.
RecordSpan recordsAround(const EnergyRecords &records, const AxisRange &window) {
    const SeriesStatistics::IndexRange inside = SeriesStatistics::recordsBetween(records, window.min, window.max);
    return {std::max<qsizetype>(0, inside.first - 1), std::min(records.size(), inside.end + 1)};
}
} // namespace

ChartScales::SeriesExtent ChartSeriesCache::windowExtent(const ChartSeries &series, const AxisRange &window) {
    Entry &entry = *entryFor(series);
    ChartScales::SeriesExtent extent;
    const EnergyRecords &records = series.records();
    const auto valueOf = series.displayValueOf();
    const qsizetype n = records.size();
    // Returns before records[to - 1] is read below; the extent then has no records and infinite
    // bounds.
    if (n == 0)
        return extent;
    buildBlocks(entry, series);
    const SeriesStatistics::IndexRange inside = SeriesStatistics::recordsBetween(records, window.min, window.max);
    qsizetype from = inside.first;
    qsizetype to = inside.end;
    // For a window between records 4 and 5 both ends are 5, which widens to the half-open range 4
    // to 6. Before the first or after the last record, the clamping leaves the one nearest record.
    if (from >= to) {
        // Nothing inside: the records on either side.
        from = std::max<qsizetype>(0, from - 1);
        to = std::min(n, to + 1);
    }
    extent.hasRecords = true;
    extent.largestTime = records[to - 1].time();
    const auto take = [&](double v) {
        if (!std::isfinite(v))
            return;
        extent.smallest = std::min(extent.smallest, v);
        extent.largest = std::max(extent.largest, v);
    };
    // Single records up to a block boundary, then whole blocks, then the rest. From 100 to 1000
    // that is records 100 to 255, blocks 1 and 2, and records 768 to 999. A range that ends before
    // the first boundary is finished by this loop alone.
    qsizetype i = from;
    for (; i < to && i % kExtentBlock != 0; ++i)
        take(valueOf(records[i]));
    for (; i + kExtentBlock <= to; i += kExtentBlock) {
        const auto b = static_cast<std::size_t>(i / kExtentBlock);
        if (entry.blockMin[b] <= entry.blockMax[b]) {
            take(entry.blockMin[b]);
            take(entry.blockMax[b]);
        }
    }
    for (; i < to; ++i)
        take(valueOf(records[i]));
    return extent;
}

const std::vector<QPointF> &ChartSeriesCache::windowPoints(const ChartSeries &series, const AxisRange &window,
                                                           double plotWidth) {
    Entry &entry = *entryFor(series);
    const RecordSpan span = recordsAround(series.records(), window);
    const qsizetype target = ChartDownsample::displayTarget(span.count(), plotWidth);
    // Compares record indices rather than window times, so a small move that brings no record in
    // or out returns the points as they are.
    if (entry.windowFrom == span.from && entry.windowTo == span.to && entry.windowTarget == target)
        return entry.windowPoints;
    entry.windowFrom = span.from;
    entry.windowTo = span.to;
    entry.windowTarget = target;
    thinRecords(entry, series, window, target, entry.windowPoints);
    return entry.windowPoints;
}

const std::vector<QPointF> &ChartSeriesCache::panPoints(const ChartSeries &series, const AxisRange &window,
                                                        double plotWidth, double margin) {
    Entry &entry = *entryFor(series);
    const double width = window.max - window.min;
    // For a window 100 … 200 the span is 0 … 300; with a margin of 10 the points serve until the
    // window passes 10 … 110 or 190 … 290. The widths are compared exactly, so any zoom or resize
    // thins again.
    if (entry.panWindowWidth == width && entry.panPlotWidth == plotWidth && window.min - margin >= entry.panSpan.min &&
        window.max + margin <= entry.panSpan.max)
        return entry.panPoints;
    // Thinned as densely as the window itself would be.
    const AxisRange span{window.min - width, window.max + width, 0};
    const qsizetype inView = recordsAround(series.records(), window).count();
    const qsizetype inSpan = recordsAround(series.records(), span).count();
    const qsizetype target = ChartDownsample::displayTarget(inView, plotWidth);
    // If the view needs no thinning, the span keeps all its records. Otherwise the target grows in
    // proportion: 10000 records in view thinned to 2000, with 30000 in the span, gives 6000.
    const qsizetype spanTarget =
        target >= inView
            ? inSpan
            : static_cast<qsizetype>(std::llround(static_cast<double>(inSpan) * static_cast<double>(target) /
                                                  static_cast<double>(std::max<qsizetype>(1, inView))));
    entry.panSpan = span;
    entry.panWindowWidth = width;
    entry.panPlotWidth = plotWidth;
    thinRecords(entry, series, span, std::max<qsizetype>(3, spanTarget), entry.panPoints);
    return entry.panPoints;
}

void ChartSeriesCache::thinRecords(Entry &entry, const ChartSeries &series, const AxisRange &window, qsizetype target,
                                   std::vector<QPointF> &points) {
    const EnergyRecords &records = series.records();
    const RecordSpan around = recordsAround(records, window);
    const qsizetype from = around.from;
    const qsizetype count = around.count();
    points.clear();
    // When the target covers all records they must come from the series itself, since the coarse
    // copy has already dropped some.
    if (count >= kCoarseFrom && target < count) {
        // Very long stretches are thinned from the coarse copy.
        buildCoarse(entry, series);
        // One coarse point before the window and one after it are included, so that the line still
        // runs to both edges.
        const qsizetype start = std::max<qsizetype>(0, firstAtOrAfter(entry.coarseTimes, window.min) - 1);
        const qsizetype length =
            std::min(static_cast<qsizetype>(entry.coarseTimes.size()), firstAfter(entry.coarseTimes, window.max) + 1) -
            start;
        const SeriesGaps::Within gaps = SeriesGaps::within(entry.coarseGaps, start, start + length);
        points.reserve(static_cast<std::size_t>(std::min(length, target) + 2 * gaps.count()));
        // The pointers start at the slice, so index 0 is its first point, while coarseGaps counts
        // from the start of the copy; hence `start` is passed as the offset.
        const double *t = entry.coarseTimes.data() + start;
        const double *v = entry.coarseValues.data() + start;
        thinStretches(
            length, target, entry.coarseGaps, gaps.begin, gaps.stop, start, [t](qsizetype i) { return t[i]; },
            [v](qsizetype i) { return v[i]; }, points);
        return;
    }
    // findGaps must run before thinStretches below, which reads entry.gaps directly.
    const SeriesGaps::Within gaps = SeriesGaps::within(findGaps(entry, series), from, from + count);
    points.reserve(static_cast<std::size_t>(std::min(count, target) + 2 * gaps.count()));
    const auto valueOf = series.displayValueOf();
    const EnergyModel *r = records.constData() + from;
    thinStretches(
        count, target, entry.gaps, gaps.begin, gaps.stop, from,
        [r](qsizetype i) { return static_cast<double>(r[i].time()); },
        [r, valueOf](qsizetype i) { return valueOf(r[i]); }, points);
}

void ChartSeriesCache::track(const ChartSeriesList &seriesList) {
    // Removing and adding entries moves others in the vector, so references handed out earlier
    // must not be used after this.
    std::erase_if(_entries, [&](const Entry &e) {
        return e.owner.expired() || std::none_of(seriesList.begin(), seriesList.end(),
                                                 [&](const ChartSeriesPtr &s) { return s.get() == e.series; });
    });
    for (const ChartSeriesPtr &s : seriesList) {
        // Null pointers are skipped, and a series listed twice gets one entry because the search
        // also sees those just added.
        if (!s || std::any_of(_entries.begin(), _entries.end(), [&](const Entry &e) { return e.series == s.get(); }))
            continue;
        Entry entry;
        entry.owner = s;
        entry.series = s.get();
        // The identity is set here so that the first entryFor finds a match and has nothing to
        // clear.
        entry.records = s->records().constData();
        entry.count = s->records().size();
        _entries.push_back(std::move(entry));
    }
}

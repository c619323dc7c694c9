// SPDX-License-Identifier: MIT
#include "chart/chart_series_cache.h"

#include "chart/chart_downsample.h"

#include <algorithm>
#include <cmath>
#include <limits>

ChartSeriesCache::Entry *ChartSeriesCache::entryFor(const ChartSeries &series) {
    const EnergyRecords &records = series.records();
    auto it = std::find_if(_entries.begin(), _entries.end(), [&](const Entry &e) { return e.series == &series; });
    Entry *entry = &_scratch;
    if (it != _entries.end() && !it->owner.expired())
        entry = &*it;
    else
        _scratch = Entry{};
    if (entry->series != &series || entry->records != records.constData() || entry->count != records.size()) {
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

const std::vector<QPointF> &ChartSeriesCache::displayPoints(const ChartSeries &series, qsizetype target) {
    Entry &entry = *entryFor(series);
    if (entry.target == target)
        return entry.points;
    const EnergyRecords &records = series.records();
    const auto valueOf = series.displayValueOf();
    const qsizetype n = records.size();
    entry.points.clear();
    entry.points.reserve(static_cast<std::size_t>(std::min(n, std::max<qsizetype>(target, 0))));
    const auto keep = [&](qsizetype i) {
        entry.points.emplace_back(static_cast<double>(records[i].time()), valueOf(records[i]));
    };
    // The first thinning reads the records; from the second on (the plot
    // width changed) the flat arrays pay for themselves.
    const bool rethinning = entry.target != -1 || !entry.times.empty();
    if (n >= kFlatFrom && target < n && rethinning) {
        flatten(entry, series);
        const double *times = entry.times.data();
        const double *values = entry.values.data();
        ChartDownsample::lttbIndices(
            n, target, [times](qsizetype i) { return times[i]; }, [values](qsizetype i) { return values[i]; },
            [&](qsizetype i) { entry.points.emplace_back(times[i], values[i]); });
    } else {
        ChartDownsample::lttbIndices(
            n, target, [&](qsizetype i) { return static_cast<double>(records[i].time()); },
            [&](qsizetype i) { return valueOf(records[i]); }, keep);
    }
    entry.target = target;
    return entry.points;
}

void ChartSeriesCache::flatten(Entry &entry, const ChartSeries &series) {
    const EnergyRecords &records = series.records();
    const qsizetype n = records.size();
    if (entry.times.size() == static_cast<std::size_t>(n))
        return;
    const auto valueOf = series.displayValueOf();
    entry.times.resize(static_cast<std::size_t>(n));
    entry.values.resize(static_cast<std::size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        entry.times[static_cast<std::size_t>(i)] = static_cast<double>(records[i].time());
        entry.values[static_cast<std::size_t>(i)] = valueOf(records[i]);
    }
}

void ChartSeriesCache::buildBlocks(Entry &entry) {
    const std::size_t n = entry.values.size();
    const std::size_t blocks = (n + kExtentBlock - 1) / kExtentBlock;
    if (entry.blockMin.size() == blocks)
        return;
    entry.blockMin.assign(blocks, std::numeric_limits<double>::infinity());
    entry.blockMax.assign(blocks, -std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < n; ++i) {
        const double v = entry.values[i];
        if (!std::isfinite(v))
            continue;
        const std::size_t b = i / kExtentBlock;
        entry.blockMin[b] = std::min(entry.blockMin[b], v);
        entry.blockMax[b] = std::max(entry.blockMax[b], v);
    }
}

void ChartSeriesCache::buildCoarse(Entry &entry) {
    if (!entry.coarseTimes.empty())
        return;
    const auto n = static_cast<qsizetype>(entry.values.size());
    entry.coarseTimes.reserve(static_cast<std::size_t>(n / kCoarseBucket * 4 + 4));
    entry.coarseValues.reserve(entry.coarseTimes.capacity());
    for (qsizetype from = 0; from < n; from += kCoarseBucket) {
        const qsizetype to = std::min(n, from + kCoarseBucket);
        // The bucket's lowest and highest finite value (its first record
        // when it has none).
        qsizetype low = -1;
        qsizetype high = -1;
        for (qsizetype i = from; i < to; ++i) {
            const double v = entry.values[static_cast<std::size_t>(i)];
            if (!std::isfinite(v))
                continue;
            if (low < 0 || v < entry.values[static_cast<std::size_t>(low)])
                low = i;
            if (high < 0 || v > entry.values[static_cast<std::size_t>(high)])
                high = i;
        }
        if (low < 0)
            low = high = from;
        qsizetype picks[4] = {from, std::min(low, high), std::max(low, high), to - 1};
        qsizetype last = -1;
        for (qsizetype i : picks) {
            if (i == last)
                continue;
            entry.coarseTimes.push_back(entry.times[static_cast<std::size_t>(i)]);
            entry.coarseValues.push_back(entry.values[static_cast<std::size_t>(i)]);
            last = i;
        }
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
} // namespace

ChartScales::SeriesExtent ChartSeriesCache::windowExtent(const ChartSeries &series, const AxisRange &window) {
    Entry &entry = *entryFor(series);
    ChartScales::SeriesExtent extent;
    const qsizetype n = series.records().size();
    if (n == 0)
        return extent;
    flatten(entry, series);
    buildBlocks(entry);
    qsizetype from = firstAtOrAfter(entry.times, window.min);
    qsizetype to = firstAfter(entry.times, window.max);
    if (from >= to) {
        // Nothing inside: the records on either side.
        from = std::max<qsizetype>(0, from - 1);
        to = std::min(n, to + 1);
    }
    extent.hasRecords = true;
    extent.largestTime = series.records()[to - 1].time();
    const auto take = [&](double v) {
        if (!std::isfinite(v))
            return;
        extent.smallest = std::min(extent.smallest, v);
        extent.largest = std::max(extent.largest, v);
    };
    qsizetype i = from;
    for (; i < to && i % kExtentBlock != 0; ++i)
        take(entry.values[static_cast<std::size_t>(i)]);
    for (; i + kExtentBlock <= to; i += kExtentBlock) {
        const auto b = static_cast<std::size_t>(i / kExtentBlock);
        if (entry.blockMin[b] <= entry.blockMax[b]) {
            take(entry.blockMin[b]);
            take(entry.blockMax[b]);
        }
    }
    for (; i < to; ++i)
        take(entry.values[static_cast<std::size_t>(i)]);
    return extent;
}

const std::vector<QPointF> &ChartSeriesCache::windowPoints(const ChartSeries &series, const AxisRange &window,
                                                         double plotWidth) {
    Entry &entry = *entryFor(series);
    const qsizetype n = series.records().size();
    flatten(entry, series);
    // The records inside and one neighbour on either side.
    const qsizetype from = std::max<qsizetype>(0, firstAtOrAfter(entry.times, window.min) - 1);
    const qsizetype to = std::min(n, firstAfter(entry.times, window.max) + 1);
    const qsizetype count = std::max<qsizetype>(0, to - from);
    const qsizetype target = ChartDownsample::displayTarget(count, plotWidth);
    if (entry.windowFrom == from && entry.windowTo == to && entry.windowTarget == target)
        return entry.windowPoints;
    entry.windowFrom = from;
    entry.windowTo = to;
    entry.windowTarget = target;
    entry.windowPoints.clear();
    const double *times = entry.times.data();
    const double *values = entry.values.data();
    qsizetype start = from;
    qsizetype length = count;
    if (count >= kCoarseFrom && target < count) {
        buildCoarse(entry);
        times = entry.coarseTimes.data();
        values = entry.coarseValues.data();
        start = std::max<qsizetype>(0, firstAtOrAfter(entry.coarseTimes, window.min) - 1);
        length = std::min(static_cast<qsizetype>(entry.coarseTimes.size()), firstAfter(entry.coarseTimes, window.max) + 1) -
                 start;
    }
    entry.windowPoints.reserve(static_cast<std::size_t>(std::min(length, target)));
    const double *t = times + start;
    const double *v = values + start;
    ChartDownsample::lttbIndices(
        length, target, [t](qsizetype i) { return t[i]; }, [v](qsizetype i) { return v[i]; },
        [&](qsizetype i) { entry.windowPoints.emplace_back(t[i], v[i]); });
    return entry.windowPoints;
}

void ChartSeriesCache::track(const ChartSeriesList &seriesList) {
    std::erase_if(_entries, [&](const Entry &e) {
        return e.owner.expired() || std::none_of(seriesList.begin(), seriesList.end(), [&](const ChartSeriesPtr &s) {
                   return s.get() == e.series;
               });
    });
    for (const ChartSeriesPtr &s : seriesList) {
        if (!s || std::any_of(_entries.begin(), _entries.end(), [&](const Entry &e) { return e.series == s.get(); }))
            continue;
        Entry entry;
        entry.owner = s;
        entry.series = s.get();
        entry.records = s->records().constData();
        entry.count = s->records().size();
        _entries.push_back(std::move(entry));
    }
}

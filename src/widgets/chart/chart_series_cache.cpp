// SPDX-License-Identifier: MIT
#include "widgets/chart/chart_series_cache.h"

#include "widgets/chart/chart_downsample.h"

#include <algorithm>

// Finds the tracked entry of a series, or falls back to the one scratch entry, emptied on every
// such call. Matching by address alone is not enough, since a new series can be allocated where a
// dead one was; hence the check that the owner is still alive. The pointer leads into _entries or
// _scratch and must not be kept across calls.
ChartSeriesCache::Entry *ChartSeriesCache::entryFor(const ChartSeries &series) {
    const EnergyRecords &records = series.records();
    auto it = std::find_if(_entries.begin(), _entries.end(), [&](const Entry &e) { return e.series == &series; });
    Entry *entry = &_scratch;
    if (it != _entries.end() && !it->owner.expired())
        entry = &*it;
    else
        _scratch = Entry{};
    // The address and the number of the records tell whether cached results still belong to them.
    if (entry->series != &series || entry->records != records.constData() || entry->count != records.size()) {
        // The owner is carried over the reset: without it a tracked entry would count as expired.
        std::weak_ptr<const ChartSeries> owner = std::move(entry->owner);
        *entry = Entry{};
        entry->owner = std::move(owner);
        entry->series = &series;
        entry->records = records.constData();
        entry->count = records.size();
    }
    return entry;
}

// Measures a tracked series once per set of records. An untracked one is measured on each call,
// because its scratch entry starts empty.
ChartScales::SeriesExtent ChartSeriesCache::extent(const ChartSeries &series) {
    Entry &entry = *entryFor(series);
    if (!entry.measured) {
        entry.extent = ChartScales::_measureSeries(series);
        entry.measured = true;
    }
    return entry.extent;
}

// The reference points into the cache entry, so use it before the next call that refills or drops
// that entry.
const std::vector<QPointF> &ChartSeriesCache::displayPoints(const ChartSeries &series, qsizetype target) {
    Entry &entry = *entryFor(series);
    if (entry.target == target)
        return entry.points;
    const EnergyRecords &records = series.records();
    const auto valueOf = series.displayValueOf();
    const qsizetype n = records.size();
    entry.points.clear();
    // With 5000 records and a target of 800 this reserves 800; a negative target reserves 0
    // instead of wrapping to a huge unsigned size.
    entry.points.reserve(static_cast<std::size_t>(std::min(n, std::max<qsizetype>(target, 0))));
    const auto keep = [&](qsizetype i) {
        entry.points.emplace_back(static_cast<double>(records[i].time()), valueOf(records[i]));
    };
    // The first thinning reads the records; from the second on (the plot
    // width changed) the flat arrays pay for themselves.
    const bool rethinning = entry.target != -1 || !entry.times.empty();
    if (n >= kFlatFrom && target < n && rethinning) {
        // A matching size means the arrays are already filled; changed records have emptied them
        // through entryFor.
        if (entry.times.size() != static_cast<std::size_t>(n)) {
            entry.times.resize(static_cast<std::size_t>(n));
            entry.values.resize(static_cast<std::size_t>(n));
            for (qsizetype i = 0; i < n; ++i) {
                entry.times[static_cast<std::size_t>(i)] = static_cast<double>(records[i].time());
                entry.values[static_cast<std::size_t>(i)] = valueOf(records[i]);
            }
        }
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

void ChartSeriesCache::track(const ChartSeriesList &seriesList) {
    // Dead entries go first: one left at the address of a new series would make the loop below
    // take that series for tracked. Survivors keep their cached points.
    std::erase_if(_entries, [&](const Entry &e) {
        return e.owner.expired() || std::none_of(seriesList.begin(), seriesList.end(), [&](const ChartSeriesPtr &s) {
                   return s.get() == e.series;
               });
    });
    for (const ChartSeriesPtr &s : seriesList) {
        // Also passes over a series listed twice, as the first occurrence has just been added.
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

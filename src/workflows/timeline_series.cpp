// SPDX-License-Identifier: MIT
#include "workflows/timeline_series.h"

#include "model/record_filter.h"

#include <cmath>

namespace TimelineSeriesOf {

// Puts a meter's runs from the history on one axis of whole seconds. read() fetches the timeline
// and the runs, meterOf() finds the meter's identity, and build() joins them: it fixes second 0,
// notes where each download begins, then moves the records that are kept to their seconds.
TimelineSeries build(const MeterTimeline &timeline, const QList<HistoryRun> &runs, const MeterIdentity &meter) {
    TimelineSeries series;
    series.leftOut = timeline.leftOut;
    series.origin.meter = meter;
    if (timeline.records.isEmpty())
        return series;
    // Second 0 is the start of the first run on it.
    const TimedRecord &first = timeline.records.first();
    // A record's time counts seconds within its run: a first record at 100000 ms with time 5 puts
    // the start at 95000 ms.
    const qint64 startMs = first.epochMs - first.record.time() * 1000;
    series.origin.start = QDateTime::fromMSecsSinceEpoch(startMs);
    series.origin.startEstimated = false;
    // Each run's downloads, at the second the run began: a note on the
    // timeline is kept with the download under it.
    for (const HistoryRun &run : runs) {
        if (!run.start)
            continue;
        // One run with an estimated start marks the whole series as estimated.
        series.origin.startEstimated = series.origin.startEstimated || run.startEstimated();
        const qint64 offset = std::llround(double(run.start->toMSecsSinceEpoch() - startMs) / 1000.0);
        for (const qint64 id : run.downloadIds)
            series.origin.historyParts.append({id, offset});
    }
    // Below 0, so that a record on second 0 is kept.
    std::int64_t last = -1;
    for (const TimedRecord &t : timeline.records) {
        const EnergyModel &r = t.record;
        // Skipped before `last` is set, so an implausible record doesn't take the second from a
        // good one.
        if (!RecordFilter::withinLimits(r.voltage(), r.current(), r.power(), r.time())) {
            ++series.implausible;
            continue;
        }
        const auto second = std::int64_t(std::llround(double(t.epochMs - startMs) / 1000.0));
        if (second <= last)
            continue; // two runs on one second: the earlier record stays
        // movedBy() takes the difference: a record with time 10 that belongs on second 3610 is
        // moved by 3600.
        series.records.append(r.movedBy(second - r.time()));
        last = second;
    }
    return series;
}

HistoryResult<TimelineSeries> read(const DownloadHistory &history, const QString &meterKey) {
    const HistoryResult<MeterTimeline> timeline = history.timeline(meterKey);
    if (!timeline)
        return timeline.error();
    const HistoryResult<QList<HistoryRun>> runs = history.runs(meterKey);
    if (!runs)
        return runs.error();
    return build(timeline.value(), runs.value(), meterOf(history, runs.value()));
}

MeterIdentity meterOf(const DownloadHistory &history, const QList<HistoryRun> &runs) {
    // No runs, no downloads or an unreadable entry give an empty identity; read() still returns
    // the series.
    if (!runs.isEmpty() && !runs.first().downloadIds.isEmpty())
        if (const HistoryResult<HistoryEntry> entry = history.entry(runs.first().downloadIds.first()))
            return entry.value().meter;
    return {};
}

} // namespace TimelineSeriesOf

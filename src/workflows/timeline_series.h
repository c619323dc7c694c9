// SPDX-License-Identifier: MIT
#pragma once

#include "history/download_history.h"
#include "model/chart_series.h"

#include <QDateTime>

// A meter's runs from the history as one series' records: seconds from the
// start of its first run, each record once, on the clock at that start.
struct TimelineSeries {
    EnergyRecords records;
    SeriesOrigin origin;
    // Records beyond the meter's limits, left out.
    qsizetype implausible = 0;
    // Records of runs whose start is not known: they have no place on it.
    qsizetype leftOut = 0;
};

namespace TimelineSeriesOf {

// The series of `timeline`, whose runs are `runs` (DownloadHistory::runs).
TimelineSeries build(const MeterTimeline &timeline, const QList<HistoryRun> &runs, const MeterIdentity &meter);

// The meter the runs were downloaded from, as its first download says.
MeterIdentity meterOf(const DownloadHistory &history, const QList<HistoryRun> &runs);

// Reads the meter's timeline from `history` and builds its series.
HistoryResult<TimelineSeries> read(const DownloadHistory &history, const QString &meterKey);

} // namespace TimelineSeriesOf

// SPDX-License-Identifier: MIT
#include "workflows/download_keeping.h"

#include "model/chart_series.h"

#include <algorithm>

QDateTime DownloadKeeping::startOf(const DownloadToKeep &download) {
    if (download.start)
        return *download.start;
    // The meter logged until the first data request; its latest record is
    // the one logged then, wherever a stray one stands in the log.
    std::int64_t latest = 0;
    for (const EnergyModel &record : download.records)
        latest = std::max<std::int64_t>(latest, record.time());
    return estimatedLogStart(download.requestedAt.isValid() ? download.requestedAt : download.time, latest);
}

KeepOutcome DownloadKeeping::keep(DownloadHistory &history, const DownloadToKeep &download) {
    KeepOutcome outcome;
    outcome.start = startOf(download);
    outcome.startEstimated = !download.start.has_value();
    if (download.records.isEmpty()) {
        outcome.kept = HistoryError{HistoryError::Kind::NotFound, QStringLiteral("no records")};
        return outcome;
    }
    outcome.kept = history.add(download.meter, download.interval, download.time, download.records,
                               KeepOptions{download.meterKey, download.requestedAt, download.erasedAt, download.start});
    if (outcome.kept && !download.name.isEmpty())
        if (const HistoryStatus named = history.rename(outcome.kept.value().id, download.name); !named)
            outcome.notNamed = named.error();
    return outcome;
}

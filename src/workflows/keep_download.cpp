// SPDX-License-Identifier: MIT
#include "workflows/keep_download.h"

#include "model/chart_series.h"

// Stores a finished download in the history under its given or estimated start, then names it if a
// name came with it.
QDateTime DownloadKeeping::startOf(const DownloadToKeep &download) {
    if (download.start)
        return *download.start;
    // last() needs a non-empty list, so an empty log counts as ending at 0.
    return estimatedLogStart(download.time, download.records.isEmpty() ? 0 : download.records.last().time());
}

KeptDownload DownloadKeeping::keep(DownloadHistory &history, const DownloadToKeep &download) {
    KeptDownload kept;
    kept.start = startOf(download);
    kept.startEstimated = !download.start.has_value();
    if (download.records.isEmpty()) {
        kept.id = HistoryError{HistoryError::Kind::NotFound, QStringLiteral("no records")};
        return kept;
    }
    kept.id = history.add(download.meter, download.interval, download.time, download.records, download.start);
    // A failed rename leaves the id in place: the download stays kept, only unnamed.
    if (kept.id && !download.name.isEmpty())
        if (const HistoryStatus named = history.rename(kept.id.value(), download.name); !named)
            kept.notNamed = named.error();
    return kept;
}

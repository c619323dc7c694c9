// SPDX-License-Identifier: MIT
#pragma once

#include "history/download_history.h"
#include "model/device_entry.h"
#include "model/energy_model.h"
#include "model/sampling_interval.h"

#include <QDateTime>
#include <QString>

#include <optional>

// A finished download, as it is kept in the history.
struct DownloadToKeep {
    MeterIdentity meter;
    SamplingInterval interval = SamplingInterval::Seconds1; // the interval it was read at
    QDateTime time;                                         // when it was read
    EnergyRecords records;                                  // whole, as the meter gave them
    std::optional<QDateTime> start;                         // when the log started; none: estimated
    QString name;                                           // "" : none given
    // Which meter and run it belongs to (history/download_history.h
    // KeepOptions): "" and invalid leave the history's defaults.
    QString meterKey;
    QDateTime requestedAt;              // when its first data request went out
    std::optional<QDateTime> erasedAt;  // we erased the meter then, and this is its first download since
};

// What became of keeping it.
struct KeepOutcome {
    // The kept download (its id, its run, its new records), or why it could
    // not be kept.
    HistoryResult<KeptDownload> kept = HistoryError{HistoryError::Kind::Failed, {}};
    // Kept, but the name given could not be written.
    std::optional<HistoryError> notNamed;
    // When its log started: the one given, else estimated from its first data
    // request (else when it was read) less its latest record time (the meter
    // is taken to have logged until then).
    QDateTime start;
    bool startEstimated = true;
};

namespace DownloadKeeping {
// Keeps `download` in `history`, named when a name is given. A download with
// no records is not kept (its id is a NotFound error).
KeepOutcome keep(DownloadHistory &history, const DownloadToKeep &download);
// The start `keep` gives a download, without keeping it.
QDateTime startOf(const DownloadToKeep &download);
} // namespace DownloadKeeping

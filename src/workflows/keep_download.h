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
};

// What became of keeping it.
struct KeptDownload {
    // The kept download's id, or why it could not be kept.
    HistoryResult<qint64> id = HistoryError{HistoryError::Kind::Failed, {}};
    // Kept, but the name given could not be written.
    std::optional<HistoryError> notNamed;
    // When its log started: the one given, else estimated from when it was
    // read and its last record (the meter is taken to have logged until then).
    QDateTime start;
    bool startEstimated = true;
};

namespace DownloadKeeping {
// Keeps `download` in `history`, named when a name is given. A download with
// no records is not kept (its id is a NotFound error).
KeptDownload keep(DownloadHistory &history, const DownloadToKeep &download);
// The start `keep` gives a download, without keeping it.
QDateTime startOf(const DownloadToKeep &download);
} // namespace DownloadKeeping

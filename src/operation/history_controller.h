// SPDX-License-Identifier: MIT
#pragma once

#include "core/observable.h"
#include "history/download_history.h"
#include "model/chart_series.h"
#include "operation/operation_platform.h"
#include "operation/operation_state.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

// The window's side of the download history: keeps each finished download
// (unless the user switched that off, which is remembered), and lists,
// reads, renames and deletes what is kept. The database opens on first use;
// a history that cannot be used never stops a download or a series: the
// user sees one warning, once a session.
class HistoryController {
public:
    HistoryController(OperationState &state, OperationPlatform &platform,
                      QString path = DownloadHistory::defaultPath());

    // The switch "Keep downloads in history", kept beside the database.
    bool keepsDownloads() const { return _keepsDownloads; }
    void setKeepsDownloads(bool keep);

    // Keeps a finished download from `meter`, with the state's interval; where
    // its series come from: the meter, the log's estimated start and the
    // kept download's id (none when nothing was kept).
    SeriesOrigin keep(const EnergyRecords &received, const MeterIdentity &meter, const QDateTime &requestedAt = {});

    HistoryResult<QList<HistoryEntry>> recent(int limit = 500);
    HistoryResult<HistoryEntry> entry(qint64 id);
    HistoryResult<EnergyRecords> records(qint64 id);
    HistoryStatus rename(qint64 id, const QString &name);
    HistoryStatus setStart(qint64 id, const QDateTime &start);
    // The download reached `server` (InfluxTarget::key) now.
    HistoryStatus markSent(qint64 id, const QString &server);
    // The settings file beside the database (switches and server addresses;
    // never a secret).
    QString settingsPath() const;
    HistoryStatus remove(qint64 id);

    // Counts the changes of the history, so that a list of it can follow.
    Observable<int> changes{0};

    static constexpr const char *kWarningTitle = "History";

    // `use` on the database, or the error that kept it from opening.
    template <typename Use> auto withDatabase(Use use) -> decltype(use(std::declval<DownloadHistory &>())) {
        const HistoryResult<DownloadHistory *> db = database();
        if (!db)
            return db.error();
        return use(*db.value());
    }

private:
    HistoryResult<DownloadHistory *> database();
    // A change that took counts as one.
    HistoryStatus changed(HistoryStatus status);
    void warnOnce(const HistoryError &error);

    OperationState &_state;
    OperationPlatform &_platform;
    QString _path;
    std::unique_ptr<DownloadHistory> _database;
    bool _keepsDownloads = true;
    bool _warned = false;
};

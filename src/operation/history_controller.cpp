// SPDX-License-Identifier: MIT
#include "operation/history_controller.h"

#include "operation/operation_looks.h"
#include "workflows/download_keeping.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSettings>

namespace {
constexpr const char *kKeepKey = "history/keepDownloads";
}

HistoryController::HistoryController(OperationState &state, OperationPlatform &platform, QString path)
    : _state(state), _platform(platform), _path(std::move(path)) {
    // settingsPath() reads _path, which the initialiser list has filled by now.
    const QSettings settings(settingsPath(), QSettings::IniFormat);
    // A missing key reads as true, so downloads are kept until the user switches that off.
    _keepsDownloads = settings.value(QLatin1String(kKeepKey), true).toBool();
}

// Swaps the database's file name for settings.ini: a _path of /data/log.db gives
// /data/settings.ini. InfluxController stores its target in the same file, so keys need distinct
// group prefixes.
QString HistoryController::settingsPath() const {
    return QFileInfo(_path).absolutePath() + QStringLiteral("/settings.ini");
}

void HistoryController::setKeepsDownloads(bool keep) {
    _keepsDownloads = keep;
    QSettings settings(settingsPath(), QSettings::IniFormat);
    settings.setValue(QLatin1String(kKeepKey), keep);
}

// Opens the database on the first call and lends out a pointer that _database owns; it dangles
// once keep() resets _database, so callers must not store it. A failed open stores nothing, so the
// next call tries again.
HistoryResult<DownloadHistory *> HistoryController::database() {
    if (!_database) {
        auto opened = DownloadHistory::open(_path);
        if (!opened)
            return opened.error();
        _database = std::move(opened.value());
    }
    return _database.get();
}

void HistoryController::warnOnce(const HistoryError &error) {
    // exchange() sets the flag and hands back its old value: the first call sees false and goes
    // on, later ones see true and return. Failures to open and failures to store share this one
    // warning.
    if (std::exchange(_warned, true))
        return;
    _platform.showNotification(QLatin1String(kWarningTitle),
                               QStringLiteral("The download is on the chart but not kept in the history: ") +
                                   HistoryErrors::describe(error),
                               OperationLooks::warning());
}

SeriesOrigin HistoryController::keep(const EnergyRecords &received, const MeterIdentity &meter,
                                     const QDateTime &requestedAt) {
    DownloadToKeep download;
    download.meter = meter;
    download.interval = _state.sampleRate();
    download.time = QDateTime::currentDateTime();
    download.requestedAt = requestedAt;
    download.records = received;
    // Built before anything can fail, so every early return still gives the series its meter and
    // estimated start, only without a historyId.
    SeriesOrigin origin{meter, DownloadKeeping::startOf(download), true, {}, {}};
    // Leaves before database(), so an unwanted or empty download neither opens the database nor
    // warns.
    if (!_keepsDownloads || received.isEmpty())
        return origin;
    const HistoryResult<DownloadHistory *> db = database();
    if (!db) {
        warnOnce(db.error());
        return origin;
    }
    const KeepOutcome kept = DownloadKeeping::keep(*db.value(), download);
    if (!kept.kept) {
        // A connection that failed once (a full disk, a lock) is opened
        // afresh next time.
        _database.reset();
        warnOnce(kept.kept.error());
        return origin;
    }
    // Counted only after the download is stored, so a list that reloads on the change can find it.
    changes.set(changes() + 1);
    origin.historyId = kept.kept.value().id;
    return origin;
}

HistoryResult<QList<HistoryEntry>> HistoryController::recent(int limit) {
    // Listing a history that was never kept creates none.
    if (!_database && !QFileInfo::exists(_path))
        return QList<HistoryEntry>{};
    // An existing file or an open database leads here; entry() and records() skip that check and
    // go straight to opening.
    return withDatabase([limit](DownloadHistory &db) { return db.list(limit); });
}

HistoryResult<HistoryEntry> HistoryController::entry(qint64 id) {
    return withDatabase([id](DownloadHistory &db) { return db.entry(id); });
}

HistoryResult<EnergyRecords> HistoryController::records(qint64 id) {
    return withDatabase([id](DownloadHistory &db) { return db.records(id); });
}

// The lambda runs before withDatabase() returns, so capturing the name by reference is sound. An
// error from opening also passes through changed(), uncounted.
HistoryStatus HistoryController::rename(qint64 id, const QString &name) {
    return changed(withDatabase([id, &name](DownloadHistory &db) { return db.rename(id, name); }));
}

HistoryStatus HistoryController::setStart(qint64 id, const QDateTime &start) {
    return changed(withDatabase([id, &start](DownloadHistory &db) { return db.setStart(id, start); }));
}

HistoryStatus HistoryController::markSent(qint64 id, const QString &server) {
    const QDateTime now = QDateTime::currentDateTime();
    return changed(withDatabase([id, &server, &now](DownloadHistory &db) { return db.markSent(id, server, now); }));
}

HistoryStatus HistoryController::remove(qint64 id) {
    return changed(withDatabase([id](DownloadHistory &db) { return db.remove(id); }));
}

// Passes the status through untouched; a failure leaves the counter alone, so followers do not
// reload for nothing.
HistoryStatus HistoryController::changed(HistoryStatus status) {
    if (status)
        changes.set(changes() + 1);
    return status;
}

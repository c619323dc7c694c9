// SPDX-License-Identifier: MIT
#pragma once

#include "core/result.h"
#include "model/device_entry.h"
#include "model/energy_model.h"
#include "model/sampling_interval.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

struct sqlite3;

// What went wrong with the history database.
struct HistoryError {
    enum class Kind {
        CannotOpen, // no such folder, no right to create the file, …
        ReadOnly,   // the file or its folder cannot be written
        Locked,     // another program held it longer than the wait
        Full,       // the disk is full
        Damaged,    // not a database, or a damaged one
        TooNew,     // written by a newer version of this program
        NotFound,   // no download of that id
        Failed,     // any other failure of SQLite
    };
    Kind kind;
    QString detail; // SQLite's or the system's own words

    bool operator==(const HistoryError &) const = default;
};

template <typename T> using HistoryResult = Result<T, HistoryError>;
using HistoryStatus = HistoryResult<std::monostate>;

// One download in the history, without its records.
struct HistoryEntry {
    qint64 id = 0;
    QDateTime time; // local time of the download
    MeterIdentity meter;
    SamplingInterval interval = SamplingInterval::Seconds1;
    QString name; // given by the user; "" until renamed
    qsizetype records = 0;
    std::int64_t firstTime = 0; // s, of the first and the last record
    std::int64_t lastTime = 0;
    // The clock time of the meter's second 0: as set by the user, or else
    // estimated as the download's time less the last record's (the meter is
    // taken to have logged until it was read).
    QDateTime start;
    bool startEstimated = true;
    // The servers it was sent to (InfluxTarget::key), oldest first.
    QStringList sentTo;

    std::int64_t durationS() const { return records > 0 ? lastTime - firstTime : 0; }
    // The name it goes by where one is needed (a series sent to a server):
    // its own, or "download 12".
    QString nameOrId() const { return name.isEmpty() ? QStringLiteral("download %1").arg(id) : name; }
};

// Every completed download, kept in a local SQLite database so that none is
// lost when the window closes or the meter is erased. Each download is one
// row, written in one transaction; its records are packed (RecordPack). The
// database is in WAL mode, so several windows and joulix-cli can use it at
// once; a writer waits up to kBusyWaitMs for another.
class DownloadHistory {
public:
    // The schema this program writes. 1: the downloads; 2: a name for each;
    // 3: when each log started, and the servers each download was sent to.
    static constexpr int kSchemaVersion = 3;
    static constexpr int kBusyWaitMs = 5000;

    // The database in the platform's data folder (the XDG data folder on
    // Linux, the local application data folder on Windows), or the file
    // JOULIX_HISTORY_PATH names.
    static QString defaultPath();

    // Opens (creating the file and its folder when missing) and brings an
    // older schema up to date.
    static HistoryResult<std::unique_ptr<DownloadHistory>> open(const QString &path, int busyWaitMs = kBusyWaitMs);
    ~DownloadHistory();
    DownloadHistory(const DownloadHistory &) = delete;
    DownloadHistory &operator=(const DownloadHistory &) = delete;

    const QString &path() const { return _path; }

    // Keeps a download; its id. `start`: when the log started, if the user
    // said so; none: estimated from `time` and the last record.
    HistoryResult<qint64> add(const MeterIdentity &meter, SamplingInterval interval, const QDateTime &time,
                              const EnergyRecords &records, const std::optional<QDateTime> &start = std::nullopt);
    // Newest first; at most `limit` of them (all when negative).
    HistoryResult<QList<HistoryEntry>> list(int limit = -1) const;
    HistoryResult<HistoryEntry> entry(qint64 id) const;
    HistoryResult<EnergyRecords> records(qint64 id) const;
    HistoryStatus rename(qint64 id, const QString &name);
    // Sets when the log started (no longer an estimate).
    HistoryStatus setStart(qint64 id, const QDateTime &start);
    // Records that the download reached `server` (InfluxTarget::key); once
    // per server, the latest time kept.
    HistoryStatus markSent(qint64 id, const QString &server, const QDateTime &time);
    // The downloads not yet sent to `server`, oldest first.
    HistoryResult<QList<qint64>> notSentTo(const QString &server) const;
    HistoryStatus remove(qint64 id);

private:
    explicit DownloadHistory(sqlite3 *db, QString path) : _db(db), _path(std::move(path)) {}
    HistoryResult<qint64> schemaVersion() const;
    HistoryStatus migrate();

    sqlite3 *_db;
    QString _path;
};

namespace HistoryErrors {
// "the history database is read-only: …", for the one warning the user sees.
QString describe(const HistoryError &error);
} // namespace HistoryErrors

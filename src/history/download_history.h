// SPDX-License-Identifier: MIT
#pragma once

#include "core/result.h"
#include "model/device_entry.h"
#include "model/data_note.h"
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
        NoSuchRun,  // no run of that id
        NoSuchNote, // no note of that id
        Failed,     // any other failure of SQLite
    };
    Kind kind;
    QString detail; // SQLite's or the system's own words

    bool operator==(const HistoryError &) const = default;
};

template <typename T> using HistoryResult = Result<T, HistoryError>;
using HistoryStatus = HistoryResult<std::monostate>;

// The meter was erased after a download was kept.
struct DownloadErase {
    QDateTime at;
    // How many records the meter may have logged between the download and
    // the erase, and so never reached the history.
    qint64 gapRecords = 0;

    bool operator==(const DownloadErase &) const = default;
};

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
    // Which meter it came from: its serial number, or where that does not
    // tell it apart, with its port path (given by the caller).
    QString meterKey;
    // The run (the meter's log between two erases) it belongs to, and how
    // many of its records the history did not hold before.
    qint64 runId = 0;
    qsizetype newRecords = 0;
    // The erase that followed it, if one did.
    std::optional<DownloadErase> eraseAfter;

    std::int64_t durationS() const { return records > 0 ? lastTime - firstTime : 0; }
    // The name it goes by where one is needed (a series sent to a server):
    // its own, or "download 12".
    QString nameOrId() const { return name.isEmpty() ? QStringLiteral("download %1").arg(id) : name; }
};

// Where a run's start comes from.
enum class RunStart {
    Unknown,   // not known: read full at its first download, or no record yet
    Estimated, // its first download's first data request less its latest record
    Erase,     // the erase this program made
    Person,    // set by a person
};

// One meter's log between two erases, as the history holds it: every
// download of it, each record once.
struct HistoryRun {
    qint64 id = 0;
    QString meterKey;
    std::optional<QDateTime> start; // the clock time of the log's second 0
    RunStart startFrom = RunStart::Unknown;
    // s, of the first and the last record kept; none while it has no record.
    std::optional<std::int64_t> firstTime;
    std::optional<std::int64_t> lastTime;
    QList<qint64> downloadIds; // oldest first

    bool operator==(const HistoryRun &) const = default;
    bool startEstimated() const { return startFrom == RunStart::Estimated; }
    // The clock time of a record of this run, in ms since the epoch; none
    // while the start is not known.
    std::optional<qint64> clockMs(std::int64_t recordTime) const {
        if (!start)
            return std::nullopt;
        return start->toMSecsSinceEpoch() + recordTime * 1000;
    }
};

// What keeping a download did.
struct KeptDownload {
    qint64 id = 0;
    qint64 runId = 0;
    qsizetype newRecords = 0; // records the run did not hold before
    bool beganRun = false;

    bool operator==(const KeptDownload &) const = default;
};

// How a download is kept, beyond its records.
struct KeepOptions {
    // Tells the meter apart from every other; "": meterKeyOf(meter).
    QString meterKey;
    // When the first data request of the download was sent; the start of a
    // new run is estimated from it. Invalid: the download's time.
    QDateTime requestedAt;
    // This program erased the meter at this time and this is the first
    // download since: the records are a new run, which started then.
    std::optional<QDateTime> erasedAt;
    // When the log started, as a person said: kept with the download, and
    // the start of a run it begins (a run already begun keeps its own;
    // setRunStart changes that).
    std::optional<QDateTime> start;
};

// A record of a meter's timeline, at its clock time.
struct TimedRecord {
    qint64 epochMs = 0; // run start + record time
    EnergyModel record;
    qint64 runId = 0;

    QDateTime time() const { return QDateTime::fromMSecsSinceEpoch(epochMs); }
};

// A meter's records from all its runs, oldest first, each once.
struct MeterTimeline {
    QList<TimedRecord> records;
    // Records of runs whose start is not known, so not in `records`, and
    // those runs.
    qsizetype leftOut = 0;
    QList<qint64> runsWithoutStart;
};

// Every completed download, kept in a local SQLite database so that none is
// lost when the window closes or the meter is erased. Each download is one
// row, written in one transaction; its records are packed (RecordPack). The
// database is in WAL mode, so several windows and joulix-cli can use it at
// once; a writer waits up to kBusyWaitMs for another.
class DownloadHistory {
public:
    // The schema this program writes. 1: the downloads; 2: a name for each;
    // 3: when each log started, and the servers each download was sent to;
    // 4: runs (each meter's log between two erases), the erase after a
    // download, and how far each run was sent to each server; 5: notes on
    // the downloads, and the servers each note was sent to.
    static constexpr int kSchemaVersion = 5;
    static constexpr int kBusyWaitMs = 5000;
    // The most records a meter holds: a first download this long may have
    // lost its beginning, so its start is not estimated.
    static constexpr qsizetype kMeterCapacity = 2500;
    // How many first records tell whether a download continues a run.
    static constexpr qsizetype kRunHead = 8;

    // The meter key of a caller that knows no better: the serial number, or
    // the port path when there is none (downloads of older versions).
    static QString meterKeyOf(const MeterIdentity &meter);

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
    // said so; none: estimated from `time` and the last record. The meter
    // key is meterKeyOf(meter) and the data request taken to be at `time`.
    HistoryResult<qint64> add(const MeterIdentity &meter, SamplingInterval interval, const QDateTime &time,
                              const EnergyRecords &records, const std::optional<QDateTime> &start = std::nullopt);
    // Keeps a download and, in the same transaction, places it in its run.
    // It continues the meter's last run when its first records are those of
    // the run (the first min(kRunHead, n) of the shorter, bit for bit), it
    // reaches at least the run's last kept record, and the meter was not
    // erased since (`options.erasedAt`, recordErase); otherwise it begins a
    // new run. A new run starts at the erase, at the person's start, or at
    // `requestedAt` less its latest record time; a full first read
    // (kMeterCapacity records) has no start. A later download never moves a
    // run's start.
    HistoryResult<KeptDownload> add(const MeterIdentity &meter, SamplingInterval interval, const QDateTime &time,
                                    const EnergyRecords &records, const KeepOptions &options);
    // Newest first; at most `limit` of them (all when negative).
    HistoryResult<QList<HistoryEntry>> list(int limit = -1) const;
    HistoryResult<HistoryEntry> entry(qint64 id) const;
    // The meter's newest download (by meter key); none when it has none.
    HistoryResult<std::optional<HistoryEntry>> latestOf(const QString &meterKey) const;
    HistoryResult<EnergyRecords> records(qint64 id) const;
    HistoryStatus rename(qint64 id, const QString &name);
    // Sets when the log started (no longer an estimate).
    HistoryStatus setStart(qint64 id, const QDateTime &start);
    // Records that the download reached `server` (InfluxTarget::key); once
    // per server, the latest time kept.
    HistoryStatus markSent(qint64 id, const QString &server, const QDateTime &time);
    // The downloads not yet sent to `server`, oldest first.
    HistoryResult<QList<qint64>> notSentTo(const QString &server) const;
    // Removes a download. Its run stays, with its start and its marks, so
    // that nothing is sent twice; the records that later downloads of the
    // run also hold stay on the timeline.
    HistoryStatus remove(qint64 id);

    // The meter was erased after download `id` (erasedAt; `gapRecords` may
    // have been logged in between and lost). Its run ends: the next download
    // of the meter begins a new one.
    HistoryStatus recordErase(qint64 id, const QDateTime &erasedAt, qint64 gapRecords);

    // The meter's runs, oldest first.
    HistoryResult<QList<HistoryRun>> runs(const QString &meterKey) const;
    HistoryResult<HistoryRun> run(qint64 runId) const;
    // Sets when the run started (no longer an estimate).
    HistoryStatus setRunStart(qint64 runId, const QDateTime &start);

    // How far the run's records were sent to `server` (InfluxTarget::key):
    // the last record time sent; none when nothing was.
    HistoryResult<std::optional<std::int64_t>> sentUntil(qint64 runId, const QString &server) const;
    // Moves the mark forward to `lastTime`, never back; a write of its own,
    // so that a caller keeps each batch the server took.
    HistoryStatus markSentUntil(qint64 runId, const QString &server, std::int64_t lastTime);
    // The run's records past the mark of `server`, each once, by time.
    HistoryResult<EnergyRecords> unsentRecords(qint64 runId, const QString &server) const;
    // The run's records, each once (the first download that held a record
    // time gives it), by time.
    HistoryResult<EnergyRecords> runRecords(qint64 runId) const;

    // The meter's records from every run at their clock times (run start +
    // record time), oldest first, each once; within [from, to] when given.
    HistoryResult<MeterTimeline> timeline(const QString &meterKey, const std::optional<QDateTime> &from = std::nullopt,
                                          const std::optional<QDateTime> &to = std::nullopt) const;

    // Notes: a text at a second of a download, or over a range of its
    // seconds (`endS` at or after `atS`), kept with it and removed with it.
    // The new note; NotFound when there is no such download.
    HistoryResult<DataNote> addNote(qint64 downloadId, std::int64_t atS, std::optional<std::int64_t> endS,
                                    const QString &text, const QDateTime &created = QDateTime::currentDateTime());
    HistoryStatus setNoteText(qint64 noteId, const QString &text);
    HistoryStatus removeNote(qint64 noteId);
    HistoryResult<DataNote> note(qint64 noteId) const;
    // A download's notes by time; NotFound when there is no such download.
    HistoryResult<DataNotes> notes(qint64 downloadId) const;
    // The notes of every download of a run, by time (a run's seconds are its
    // downloads' seconds); NoSuchRun when there is no such run.
    HistoryResult<DataNotes> runNotes(qint64 runId) const;
    // Leaves out of `notes` those that reached `server` already.
    HistoryResult<DataNotes> notesNotSentTo(const DataNotes &notes, const QString &server) const;
    // The notes reached `server` (InfluxTarget::key); once per server. Notes
    // of no download, or removed meanwhile, are passed over.
    HistoryStatus markNotesSent(const DataNotes &notes, const QString &server);

private:
    explicit DownloadHistory(sqlite3 *db, QString path) : _db(db), _path(std::move(path)) {}
    HistoryResult<qint64> schemaVersion() const;
    HistoryStatus migrate();
    HistoryStatus assignRuns();

    sqlite3 *_db;
    QString _path;
};

namespace HistoryErrors {
// "the history database is read-only: …", for the one warning the user sees.
QString describe(const HistoryError &error);
} // namespace HistoryErrors

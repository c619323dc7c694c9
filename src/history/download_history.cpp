// SPDX-License-Identifier: MIT
#include "history/download_history.h"

#include "history/history_sql.h"
#include "history/record_pack.h"
#include "model/chart_series.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <sqlite3.h>

using namespace HistorySql;

namespace {
// Keeps meter downloads in an SQLite database, with their names, start times and the servers they
// were sent to. open prepares the connection and brings the tables up to date through migrate
// before a DownloadHistory is handed out, so the other methods can count on the current schema.
// They share that one connection, and the queries that return entries share this column list,
// which entryFrom reads by position. Changes that touch several tables run in a transaction and
// take effect together at commit.
constexpr const char *kEntryColumns =
    "id, time, product, serial, path, interval_s, name, record_count, first_time, last_time, start_time,"
    " (SELECT group_concat(server, char(10)) FROM (SELECT server FROM sent WHERE sent.download_id = downloads.id"
    " ORDER BY time, server)),"
    " meter_key, run_id, new_records, erased_at, erase_gap";

// The numbers are positions in kEntryColumns, counted from 0; the subquery over sent is one
// column, number 11. A column added or moved there shifts the numbers here.
HistoryEntry entryFrom(const Statement &row) {
    HistoryEntry e;
    e.id = row.integer(0);
    e.time = QDateTime::fromString(row.text(1), Qt::ISODate).toLocalTime();
    e.meter = {row.text(2), row.text(3), row.text(4)};
    // A stored interval that fits none of the known ones is read as 1 s instead of failing the
    // entry.
    e.interval = SamplingIntervals::fromSeconds(int(row.integer(5))).value_or(SamplingInterval::Seconds1);
    e.name = row.text(6);
    e.records = qsizetype(row.integer(7));
    e.firstTime = row.integer(8);
    e.lastTime = row.integer(9);
    const QString start = row.text(10);
    // Without a stored start, the start is worked out from the download's time and its last
    // record's time, and the entry is marked as estimated. setStart ends that state by filling the
    // column.
    e.startEstimated = start.isEmpty();
    e.start = e.startEstimated ? estimatedLogStart(e.time, e.lastTime)
                               : QDateTime::fromString(start, Qt::ISODate).toLocalTime();
    const QString sent = row.text(11);
    // Splitting an empty text would give a list with one empty name, so a download that was not
    // sent keeps an empty list. The line feed matches the char(10) that joins the servers in the
    // query.
    if (!sent.isEmpty())
        e.sentTo = sent.split(QLatin1Char('\n'));
    e.meterKey = row.text(12);
    e.runId = row.integer(13);
    e.newRecords = qsizetype(row.integer(14));
    // erased_at decides whether there is an erase at all; erase_gap is read along with it.
    if (const QString erased = row.text(15); !erased.isEmpty())
        e.eraseAfter = DownloadErase{readTime(erased), row.integer(16)};
    return e;
}
} // namespace

// The path stands in for a missing serial number. The result is what the shorter add stores as the
// meter's key, and latestOf finds downloads by an exact match with such a key.
QString DownloadHistory::meterKeyOf(const MeterIdentity &meter) {
    return meter.serial.isEmpty() ? meter.path : meter.serial;
}

// JOULIX_HISTORY_PATH replaces the default place when it is set and not empty; otherwise the file
// lies in the user's shared data folder. Nothing is created here, open makes the folder.
QString DownloadHistory::defaultPath() {
    if (const QString chosen = qEnvironmentVariable("JOULIX_HISTORY_PATH"); !chosen.isEmpty())
        return chosen;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("joulix/history.sqlite"));
}

namespace {
// An existing database that cannot be written (or whose folder cannot take
// the WAL files beside it) is read-only, whatever SQLite called the failure.
// Tried, not looked up: only an attempt sees every reason (a read-only
// mount, an access list).
bool writable(const QString &path) {
    // ExistingOnly keeps the attempt from creating the database file.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return false;
    // In WAL mode SQLite puts its own files next to the database, so a writable file in a closed
    // folder is not enough. The test file is deleted when `besides` goes out of scope.
    QTemporaryFile besides(QFileInfo(path).absolutePath() + QStringLiteral("/.joulix-XXXXXX"));
    return besides.open();
}

// Damaged stays as it is, since it says more than a missing write permission. A path where no file
// exists keeps its kind too, as there is nothing that could be read-only.
HistoryError openingError(const QString &path, HistoryError error) {
    if (error.kind != HistoryError::Kind::Damaged && QFileInfo::exists(path) && !writable(path))
        error.kind = HistoryError::Kind::ReadOnly;
    return error;
}
} // namespace

// The order matters: the folder has to exist before SQLite can create the file, the waiting time
// is set before the first statement that could meet a lock, and migrate comes last. Once `history`
// holds the connection, an early return closes it through the destructor.
HistoryResult<std::unique_ptr<DownloadHistory>> DownloadHistory::open(const QString &path, int busyWaitMs) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return HistoryError{HistoryError::Kind::CannotOpen, QStringLiteral("cannot create the folder ") + folder};
    sqlite3 *db = nullptr;
    // NOMUTEX drops SQLite's own locking of the connection, so two threads must not use one
    // DownloadHistory at the same time.
    const int code = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails. The error is read from it
        // first, then it is closed by hand, since no DownloadHistory owns it yet.
        const HistoryError error = openingError(path, errorOf(db, code));
        sqlite3_close(db);
        return error;
    }
    std::unique_ptr<DownloadHistory> history(new DownloadHistory(db, path));
    sqlite3_busy_timeout(db, busyWaitMs);
    // Extended codes tell apart failures that share one basic code. The failed open above is
    // judged before this is switched on.
    sqlite3_extended_result_codes(db, 1);
    // WAL: readers never wait for the writer. FULL: a committed download
    // survives a power cut too.
    if (HistoryStatus wal = execute(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON");
        !wal)
        return openingError(path, wal.error());
    if (HistoryStatus migrated = history->migrate(); !migrated)
        return openingError(path, migrated.error());
    return history;
}

// Statements on this connection must be finalized before this point: sqlite3_close refuses to
// close while one is left.
DownloadHistory::~DownloadHistory() {
    sqlite3_close(_db);
}

// user_version is a number in the database file that SQLite leaves to the program. In a new file
// it is 0, which makes migrate run all of its steps.
HistoryResult<qint64> DownloadHistory::schemaVersion() const {
    Statement version(_db, "PRAGMA user_version");
    if (!version.prepared() || version.step() != SQLITE_ROW)
        return version.error();
    return version.integer(0);
}

// Brings the tables from whatever version they have to kSchemaVersion. Each `found < n` block adds
// what version n brought, so a file at version 2 skips the first two blocks and goes through 3, 4
// and 5. The blocks share one transaction with the new version number, so a failure halfway does
// not leave a half-changed schema under an old number.
HistoryStatus DownloadHistory::migrate() {
    // Up to date: nothing to write, so another program's write does not
    // hold up the opening.
    if (const HistoryResult<qint64> current = schemaVersion(); !current)
        return current.error();
    else if (current.value() == kSchemaVersion)
        return std::monostate{};
    Transaction transaction(_db);
    if (HistoryStatus begun = transaction.begin(); !begun)
        return begun;
    // Read again inside the transaction: another program may have migrated the file between the
    // first look and begin, and running a step twice would fail on tables that exist already.
    const HistoryResult<qint64> version = schemaVersion();
    if (!version)
        return version.error();
    const qint64 found = version.value();
    // A higher number means tables this program does not know, so it stops before it changes
    // anything.
    if (found > kSchemaVersion)
        return HistoryError{HistoryError::Kind::TooNew,
                            QStringLiteral("schema %1; this program knows up to %2").arg(found).arg(kSchemaVersion)};
    if (found < 1) {
        if (HistoryStatus created = execute(_db, "CREATE TABLE downloads ("
                                                 " id INTEGER PRIMARY KEY,"
                                                 " time TEXT NOT NULL,"
                                                 " product TEXT NOT NULL,"
                                                 " serial TEXT NOT NULL,"
                                                 " path TEXT NOT NULL,"
                                                 " interval_s INTEGER NOT NULL,"
                                                 " record_count INTEGER NOT NULL,"
                                                 " first_time INTEGER NOT NULL,"
                                                 " last_time INTEGER NOT NULL,"
                                                 " records BLOB NOT NULL);"
                                                 "CREATE INDEX downloads_by_time ON downloads(time)");
            !created)
            return created;
    }
    if (found < 2) {
        // SQLite adds a NOT NULL column to an existing table only with a default other than NULL;
        // older downloads get the empty name.
        if (HistoryStatus named = execute(_db, "ALTER TABLE downloads ADD COLUMN name TEXT NOT NULL DEFAULT ''");
            !named)
            return named;
    }
    if (found < 3) {
        // start_time may be NULL, which entryFrom takes as "estimate it". The primary key of sent
        // allows one row per download and server, and markSent relies on that conflict to refresh
        // the time of a repeated sending.
        if (HistoryStatus started =
                execute(_db, "ALTER TABLE downloads ADD COLUMN start_time TEXT;"
                             "CREATE TABLE sent ("
                             " download_id INTEGER NOT NULL REFERENCES downloads(id) ON DELETE CASCADE,"
                             " server TEXT NOT NULL,"
                             " time TEXT NOT NULL,"
                             " PRIMARY KEY (download_id, server))");
            !started)
            return started;
    }
    if (found < 4) {
        // The added run_id has no default and so is NULL in older rows. SQLite demands this of a
        // new column with REFERENCES while foreign keys are on. marks keeps one row per run and
        // server, with the time of the last record that server has.
        if (HistoryStatus runs = execute(_db, "CREATE TABLE runs ("
                                              " id INTEGER PRIMARY KEY,"
                                              " meter_key TEXT NOT NULL,"
                                              " start_time TEXT,"   // NULL: not known
                                              " start_origin TEXT," // estimated, erase or person
                                              " first_time INTEGER," // NULL while no record is kept
                                              " last_time INTEGER,"
                                              " head BLOB NOT NULL," // the first records, packed
                                              " ended INTEGER NOT NULL);"
                                              "CREATE INDEX runs_by_meter ON runs(meter_key, id);"
                                              "ALTER TABLE downloads ADD COLUMN meter_key TEXT NOT NULL DEFAULT '';"
                                              "ALTER TABLE downloads ADD COLUMN run_id INTEGER REFERENCES runs(id);"
                                              "ALTER TABLE downloads ADD COLUMN new_records INTEGER NOT NULL DEFAULT 0;"
                                              "ALTER TABLE downloads ADD COLUMN erased_at TEXT;"
                                              "ALTER TABLE downloads ADD COLUMN erase_gap INTEGER;"
                                              "CREATE INDEX downloads_by_run ON downloads(run_id);"
                                              "CREATE TABLE marks ("
                                              " run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,"
                                              " server TEXT NOT NULL,"
                                              " last_time INTEGER NOT NULL,"
                                              " PRIMARY KEY (run_id, server))");
            !runs)
            return runs;
        // Needs the tables and columns made just above, and runs in the same transaction. The
        // notes tables do not exist yet in a file coming from version 3 or older, so this step
        // must not use them.
        if (HistoryStatus assigned = assignRuns(); !assigned)
            return assigned;
    }
    if (found < 5) {
        // The deletes chain: removing a download removes its notes, and removing a note removes
        // its rows in notes_sent. end_s may equal at_s but not lie before it.
        if (HistoryStatus noted = execute(_db, "CREATE TABLE notes ("
                                               " id INTEGER PRIMARY KEY,"
                                               " download_id INTEGER NOT NULL REFERENCES downloads(id) ON DELETE CASCADE,"
                                               " at_s INTEGER NOT NULL,"
                                               " end_s INTEGER CHECK (end_s IS NULL OR end_s >= at_s)," // NULL: a time
                                               " text TEXT NOT NULL,"
                                               " created TEXT NOT NULL);"
                                               "CREATE INDEX notes_by_download ON notes(download_id, at_s);"
                                               "CREATE TABLE notes_sent ("
                                               " note_id INTEGER NOT NULL REFERENCES notes(id) ON DELETE CASCADE,"
                                               " server TEXT NOT NULL,"
                                               " PRIMARY KEY (note_id, server))");
            !noted)
            return noted;
    }
    if (found < kSchemaVersion) {
        const QByteArray set = "PRAGMA user_version = " + QByteArray::number(kSchemaVersion);
        if (HistoryStatus stamped = execute(_db, set.constData()); !stamped)
            return stamped;
    }
    // Reached when each needed step succeeded; until then other connections still see the old
    // tables.
    return transaction.commit();
}

// The downloads of an older version, oldest first, placed in runs by the
// rule a new download follows, the meter told apart by its serial number or
// else its path; what was sent of them is marked sent in their runs.
HistoryResult<qint64> DownloadHistory::add(const MeterIdentity &meter, SamplingInterval interval, const QDateTime &time,
                                           const EnergyRecords &records, const std::optional<QDateTime> &start) {
    // Passes the work to the fuller add, with the meter's own key and the download's time, and
    // keeps just the id of the result.
    const HistoryResult<KeptDownload> kept =
        add(meter, interval, time, records, KeepOptions{meterKeyOf(meter), time, std::nullopt, start});
    if (!kept)
        return kept.error();
    return kept.value().id;
}

HistoryResult<QList<HistoryEntry>> DownloadHistory::list(int limit) const {
    // Newest first, and the higher id first among equal times. Times are sorted as text, so they
    // have to be stored in one form whose text order is the time order.
    const QByteArray sql =
        QByteArray("SELECT ") + kEntryColumns + " FROM downloads ORDER BY time DESC, id DESC LIMIT ?";
    Statement select(_db, sql.constData());
    if (!select.prepared())
        return select.error();
    // SQLite reads a negative limit as no limit; 0 gives an empty list.
    select.bind(1, qint64(limit));
    QList<HistoryEntry> entries;
    int code;
    while ((code = select.step()) == SQLITE_ROW)
        entries.append(entryFrom(select));
    // The loop also ends on an error. Without this check a list cut short by a lock or a damaged
    // page would look complete.
    if (code != SQLITE_DONE)
        return select.error();
    return entries;
}

HistoryResult<HistoryEntry> DownloadHistory::entry(qint64 id) const {
    const QByteArray sql = QByteArray("SELECT ") + kEntryColumns + " FROM downloads WHERE id = ?";
    Statement select(_db, sql.constData());
    if (!select.prepared())
        return select.error();
    select.bind(1, id);
    // Moves the statement to its row; entryFrom reads the current row and must not be called
    // before this.
    if (HistoryStatus found = oneRow(select); !found)
        return found.error();
    return entryFrom(select);
}

HistoryResult<std::optional<HistoryEntry>> DownloadHistory::latestOf(const QString &meterKey) const {
    // Goes by id, not by time, so the latest is the download added last, even if the clock was set
    // back in between.
    const QByteArray sql =
        QByteArray("SELECT ") + kEntryColumns + " FROM downloads WHERE meter_key = ? ORDER BY id DESC LIMIT 1";
    Statement select(_db, sql.constData());
    if (!select.prepared())
        return select.error();
    select.bind(1, meterKey);
    const int code = select.step();
    // A meter without downloads is an ordinary answer here: success with an empty optional, where
    // entry passes on a failure from oneRow.
    if (code == SQLITE_DONE)
        return std::optional<HistoryEntry>();
    if (code != SQLITE_ROW)
        return select.error();
    return std::optional<HistoryEntry>(entryFrom(select));
}

HistoryResult<EnergyRecords> DownloadHistory::records(qint64 id) const {
    Statement select(_db, "SELECT records, record_count FROM downloads WHERE id = ?");
    if (!select.prepared())
        return select.error();
    select.bind(1, id);
    if (HistoryStatus found = oneRow(select); !found)
        return found.error();
    std::optional<EnergyRecords> records = RecordPack::unpack(select.blob(0));
    // Unpacking can succeed and still give the wrong number of records, so the count stored beside
    // them is compared too: 119 records where record_count says 120 are reported as damaged.
    if (!records || records->size() != select.integer(1))
        return HistoryError{HistoryError::Kind::Damaged,
                            QStringLiteral("the records of download %1 are damaged").arg(id)};
    // `records` is an optional and the result holds the list itself, so the list is moved out of
    // it.
    return std::move(*records);
}

// Changes the download's row alone. Parameters are bound by position from 1, in the order of the
// question marks, so the name comes before the id.
HistoryStatus DownloadHistory::rename(qint64 id, const QString &name) {
    Statement update(_db, "UPDATE downloads SET name = ? WHERE id = ?");
    if (!update.prepared())
        return update.error();
    update.bind(1, name);
    update.bind(2, id);
    return changedOne(_db, update);
}

// Writes the start of this download; the start_time that the runs table holds stays as it is.
HistoryStatus DownloadHistory::setStart(qint64 id, const QDateTime &start) {
    Statement update(_db, "UPDATE downloads SET start_time = ? WHERE id = ?");
    if (!update.prepared())
        return update.error();
    update.bind(1, storedTime(start));
    update.bind(2, id);
    return changedOne(_db, update);
}

// Records a sending in two places, sent for the download and marks for its run. Both are in one
// transaction, because a download marked as sent without its run's mark would have its records
// sent again with the run.
HistoryStatus DownloadHistory::markSent(qint64 id, const QString &server, const QDateTime &time) {
    Transaction transaction(_db);
    if (HistoryStatus begun = transaction.begin(); !begun)
        return begun;
    // The row is selected from downloads rather than given as values: an unknown id then inserts
    // nothing, which changedOne can tell from a success. Sending to the same server again updates
    // the time of the existing row.
    Statement insert(_db, "INSERT INTO sent (download_id, server, time) SELECT id, ?, ? FROM downloads WHERE id = ?"
                          " ON CONFLICT (download_id, server) DO UPDATE SET time = excluded.time");
    if (!insert.prepared())
        return insert.error();
    insert.bind(1, server);
    insert.bind(2, storedTime(time));
    insert.bind(3, id);
    if (HistoryStatus marked = changedOne(_db, insert); !marked)
        return marked;
    // The whole download reached the server: so did its run up to its last
    // record, which the run's sending must not send again.
    Statement run(_db, "INSERT INTO marks (run_id, server, last_time) SELECT run_id, ?, last_time FROM downloads"
                       " WHERE id = ? AND run_id IS NOT NULL AND record_count > 0"
                       " ON CONFLICT (run_id, server) DO UPDATE SET last_time = max(last_time, excluded.last_time)");
    if (!run.prepared())
        return run.error();
    // The mark can move forward but not back: if the server has the run up to 600 s, sending an
    // older download that ends at 300 s leaves it at 600.
    run.bind(1, server);
    run.bind(2, id);
    // Checks for completion and not for a changed row, because a download without a run or without
    // records rightly adds no mark.
    if (run.step() != SQLITE_DONE)
        return run.error();
    return transaction.commit();
}

HistoryResult<QList<qint64>> DownloadHistory::notSentTo(const QString &server) const {
    // Oldest first, so that sending in this order follows the log. The server's text must match
    // the one given to markSent exactly. NOT IN would find nothing if the inner list held a NULL,
    // which the NOT NULL on download_id rules out.
    Statement select(_db, "SELECT id FROM downloads WHERE id NOT IN (SELECT download_id FROM sent WHERE server = ?)"
                          " ORDER BY time, id");
    if (!select.prepared())
        return select.error();
    select.bind(1, server);
    QList<qint64> ids;
    int code;
    while ((code = select.step()) == SQLITE_ROW)
        ids.append(select.integer(0));
    if (code != SQLITE_DONE)
        return select.error();
    return ids;
}

// The rows in sent and notes go with the download through ON DELETE CASCADE, which works because
// open turned foreign keys on. The run and its marks stay.
HistoryStatus DownloadHistory::remove(qint64 id) {
    Statement erase(_db, "DELETE FROM downloads WHERE id = ?");
    if (!erase.prepared())
        return erase.error();
    erase.bind(1, id);
    return changedOne(_db, erase);
}

namespace HistoryErrors {
// Each kind has a fixed sentence, and the detail follows after a colon when there is one: "the
// history database is damaged: the records of download 7 are damaged".
QString describe(const HistoryError &error) {
    QString what;
    switch (error.kind) {
    case HistoryError::Kind::CannotOpen:
        what = QStringLiteral("the history database cannot be opened");
        break;
    case HistoryError::Kind::ReadOnly:
        what = QStringLiteral("the history database is read-only");
        break;
    case HistoryError::Kind::Locked:
        what = QStringLiteral("the history database is locked by another program");
        break;
    case HistoryError::Kind::Full:
        what = QStringLiteral("the disk of the history database is full");
        break;
    case HistoryError::Kind::Damaged:
        what = QStringLiteral("the history database is damaged");
        break;
    case HistoryError::Kind::TooNew:
        what = QStringLiteral("the history database is from a newer Joulix");
        break;
    case HistoryError::Kind::NotFound:
        what = QStringLiteral("no such download in the history");
        break;
    case HistoryError::Kind::NoSuchRun:
        what = QStringLiteral("no such run in the history");
        break;
    case HistoryError::Kind::NoSuchNote:
        what = QStringLiteral("no such note in the history");
        break;
    case HistoryError::Kind::Failed:
        what = QStringLiteral("the history database failed");
        break;
    }
    return error.detail.isEmpty() ? what : what + QStringLiteral(": ") + error.detail;
}
} // namespace HistoryErrors

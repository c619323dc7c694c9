// SPDX-License-Identifier: MIT
#include "history/download_history.h"

#include "history/record_pack.h"
#include "model/chart_series.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <sqlite3.h>

namespace {
HistoryError errorOf(sqlite3 *db, int code) {
    using Kind = HistoryError::Kind;
    Kind kind = Kind::Failed;
    switch (code & 0xff) {
    case SQLITE_CANTOPEN:
        kind = Kind::CannotOpen;
        break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        kind = Kind::ReadOnly;
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        kind = Kind::Locked;
        break;
    case SQLITE_FULL:
        kind = Kind::Full;
        break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        kind = Kind::Damaged;
        break;
    default:
        break;
    }
    const char *words = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return HistoryError{kind, QString::fromUtf8(words)};
}

// One prepared statement, finalised when it goes.
class Statement {
public:
    Statement(sqlite3 *db, const char *sql) : _db(db) { _code = sqlite3_prepare_v2(db, sql, -1, &_statement, nullptr); }
    ~Statement() { sqlite3_finalize(_statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool prepared() const { return _code == SQLITE_OK; }
    HistoryError error() const { return errorOf(_db, _code); }
    sqlite3_stmt *get() const { return _statement; }
    // SQLITE_ROW, SQLITE_DONE or an error code (kept for error()).
    int step() {
        const int code = sqlite3_step(_statement);
        if (code != SQLITE_ROW && code != SQLITE_DONE)
            _code = code;
        return code;
    }
    void bind(int index, qint64 value) { sqlite3_bind_int64(_statement, index, value); }
    void bind(int index, const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, const QByteArray &bytes) {
        sqlite3_bind_blob(_statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    qint64 integer(int column) const { return sqlite3_column_int64(_statement, column); }
    QString text(int column) const {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(_statement, column)),
                                 sqlite3_column_bytes(_statement, column));
    }
    QByteArrayView blob(int column) const {
        return QByteArrayView(static_cast<const char *>(sqlite3_column_blob(_statement, column)),
                              sqlite3_column_bytes(_statement, column));
    }

private:
    sqlite3 *_db;
    sqlite3_stmt *_statement = nullptr;
    int _code = SQLITE_OK;
};

HistoryStatus execute(sqlite3 *db, const char *sql) {
    const int code = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        return errorOf(db, code);
    return std::monostate{};
}

// A transaction that is rolled back unless committed.
class Transaction {
public:
    explicit Transaction(sqlite3 *db) : _db(db) {}
    ~Transaction() {
        if (_open)
            sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    HistoryStatus begin() {
        // IMMEDIATE takes the write lock now, waiting for another writer,
        // instead of failing half-way.
        HistoryStatus begun = execute(_db, "BEGIN IMMEDIATE");
        _open = begun.ok();
        return begun;
    }
    HistoryStatus commit() {
        HistoryStatus committed = execute(_db, "COMMIT");
        if (committed)
            _open = false;
        return committed;
    }

private:
    sqlite3 *_db;
    bool _open = false;
};

// Steps a statement that selects one download's row: NotFound when there is
// none.
HistoryStatus oneRow(Statement &select) {
    const int code = select.step();
    if (code == SQLITE_DONE)
        return HistoryError{HistoryError::Kind::NotFound, {}};
    if (code != SQLITE_ROW)
        return select.error();
    return std::monostate{};
}

// Runs a statement that changes one download: NotFound when it changed none.
HistoryStatus changedOne(sqlite3 *db, Statement &change) {
    if (change.step() != SQLITE_DONE)
        return change.error();
    if (sqlite3_changes(db) == 0)
        return HistoryError{HistoryError::Kind::NotFound, {}};
    return std::monostate{};
}

constexpr const char *kEntryColumns =
    "id, time, product, serial, path, interval_s, name, record_count, first_time, last_time, start_time,"
    " (SELECT group_concat(server, char(10)) FROM (SELECT server FROM sent WHERE sent.download_id = downloads.id"
    " ORDER BY time, server))";

// Clock times are kept as ISO 8601 text with their offset.
QString storedTime(const QDateTime &time) {
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

HistoryEntry entryFrom(const Statement &row) {
    HistoryEntry e;
    e.id = row.integer(0);
    e.time = QDateTime::fromString(row.text(1), Qt::ISODate).toLocalTime();
    e.meter = {row.text(2), row.text(3), row.text(4)};
    e.interval = SamplingIntervals::fromSeconds(int(row.integer(5))).value_or(SamplingInterval::Seconds1);
    e.name = row.text(6);
    e.records = qsizetype(row.integer(7));
    e.firstTime = row.integer(8);
    e.lastTime = row.integer(9);
    const QString start = row.text(10);
    e.startEstimated = start.isEmpty();
    e.start = e.startEstimated ? estimatedLogStart(e.time, e.lastTime)
                               : QDateTime::fromString(start, Qt::ISODate).toLocalTime();
    const QString sent = row.text(11);
    if (!sent.isEmpty())
        e.sentTo = sent.split(QLatin1Char('\n'));
    return e;
}
} // namespace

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
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return false;
    QTemporaryFile besides(QFileInfo(path).absolutePath() + QStringLiteral("/.joulix-XXXXXX"));
    return besides.open();
}

HistoryError openingError(const QString &path, HistoryError error) {
    if (error.kind != HistoryError::Kind::Damaged && QFileInfo::exists(path) && !writable(path))
        error.kind = HistoryError::Kind::ReadOnly;
    return error;
}
} // namespace

HistoryResult<std::unique_ptr<DownloadHistory>> DownloadHistory::open(const QString &path, int busyWaitMs) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return HistoryError{HistoryError::Kind::CannotOpen, QStringLiteral("cannot create the folder ") + folder};
    sqlite3 *db = nullptr;
    const int code = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        const HistoryError error = openingError(path, errorOf(db, code));
        sqlite3_close(db);
        return error;
    }
    std::unique_ptr<DownloadHistory> history(new DownloadHistory(db, path));
    sqlite3_busy_timeout(db, busyWaitMs);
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

DownloadHistory::~DownloadHistory() {
    sqlite3_close(_db);
}

HistoryResult<qint64> DownloadHistory::schemaVersion() const {
    Statement version(_db, "PRAGMA user_version");
    if (!version.prepared() || version.step() != SQLITE_ROW)
        return version.error();
    return version.integer(0);
}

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
    const HistoryResult<qint64> version = schemaVersion();
    if (!version)
        return version.error();
    const qint64 found = version.value();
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
        if (HistoryStatus named = execute(_db, "ALTER TABLE downloads ADD COLUMN name TEXT NOT NULL DEFAULT ''");
            !named)
            return named;
    }
    if (found < 3) {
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
    if (found < kSchemaVersion) {
        const QByteArray set = "PRAGMA user_version = " + QByteArray::number(kSchemaVersion);
        if (HistoryStatus stamped = execute(_db, set.constData()); !stamped)
            return stamped;
    }
    return transaction.commit();
}

HistoryResult<qint64> DownloadHistory::add(const MeterIdentity &meter, SamplingInterval interval, const QDateTime &time,
                                           const EnergyRecords &records, const std::optional<QDateTime> &start) {
    const QByteArray packed = RecordPack::pack(records);
    Transaction transaction(_db);
    if (HistoryStatus begun = transaction.begin(); !begun)
        return begun.error();
    Statement insert(_db, "INSERT INTO downloads (time, product, serial, path, interval_s, record_count,"
                          " first_time, last_time, records, start_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert.prepared())
        return insert.error();
    insert.bind(1, storedTime(time));
    insert.bind(2, meter.product);
    insert.bind(3, meter.serial);
    insert.bind(4, meter.path);
    insert.bind(5, qint64(SamplingIntervals::seconds(interval)));
    insert.bind(6, qint64(records.size()));
    insert.bind(7, qint64(records.isEmpty() ? 0 : records.first().time()));
    insert.bind(8, qint64(records.isEmpty() ? 0 : records.last().time()));
    insert.bind(9, packed);
    if (start)
        insert.bind(10, storedTime(*start));
    if (insert.step() != SQLITE_DONE)
        return insert.error();
    const qint64 id = sqlite3_last_insert_rowid(_db);
    if (HistoryStatus committed = transaction.commit(); !committed)
        return committed.error();
    return id;
}

HistoryResult<QList<HistoryEntry>> DownloadHistory::list(int limit) const {
    const QByteArray sql =
        QByteArray("SELECT ") + kEntryColumns + " FROM downloads ORDER BY time DESC, id DESC LIMIT ?";
    Statement select(_db, sql.constData());
    if (!select.prepared())
        return select.error();
    select.bind(1, qint64(limit));
    QList<HistoryEntry> entries;
    int code;
    while ((code = select.step()) == SQLITE_ROW)
        entries.append(entryFrom(select));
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
    if (HistoryStatus found = oneRow(select); !found)
        return found.error();
    return entryFrom(select);
}

HistoryResult<EnergyRecords> DownloadHistory::records(qint64 id) const {
    Statement select(_db, "SELECT records, record_count FROM downloads WHERE id = ?");
    if (!select.prepared())
        return select.error();
    select.bind(1, id);
    if (HistoryStatus found = oneRow(select); !found)
        return found.error();
    std::optional<EnergyRecords> records = RecordPack::unpack(select.blob(0));
    if (!records || records->size() != select.integer(1))
        return HistoryError{HistoryError::Kind::Damaged,
                            QStringLiteral("the records of download %1 are damaged").arg(id)};
    return std::move(*records);
}

HistoryStatus DownloadHistory::rename(qint64 id, const QString &name) {
    Statement update(_db, "UPDATE downloads SET name = ? WHERE id = ?");
    if (!update.prepared())
        return update.error();
    update.bind(1, name);
    update.bind(2, id);
    return changedOne(_db, update);
}

HistoryStatus DownloadHistory::setStart(qint64 id, const QDateTime &start) {
    Statement update(_db, "UPDATE downloads SET start_time = ? WHERE id = ?");
    if (!update.prepared())
        return update.error();
    update.bind(1, storedTime(start));
    update.bind(2, id);
    return changedOne(_db, update);
}

HistoryStatus DownloadHistory::markSent(qint64 id, const QString &server, const QDateTime &time) {
    Statement insert(_db, "INSERT INTO sent (download_id, server, time) SELECT id, ?, ? FROM downloads WHERE id = ?"
                          " ON CONFLICT (download_id, server) DO UPDATE SET time = excluded.time");
    if (!insert.prepared())
        return insert.error();
    insert.bind(1, server);
    insert.bind(2, storedTime(time));
    insert.bind(3, id);
    return changedOne(_db, insert);
}

HistoryResult<QList<qint64>> DownloadHistory::notSentTo(const QString &server) const {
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

HistoryStatus DownloadHistory::remove(qint64 id) {
    Statement erase(_db, "DELETE FROM downloads WHERE id = ?");
    if (!erase.prepared())
        return erase.error();
    erase.bind(1, id);
    return changedOne(_db, erase);
}

namespace HistoryErrors {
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
    case HistoryError::Kind::Failed:
        what = QStringLiteral("the history database failed");
        break;
    }
    return error.detail.isEmpty() ? what : what + QStringLiteral(": ") + error.detail;
}
} // namespace HistoryErrors

// SPDX-License-Identifier: MIT
#pragma once

// The history's few SQLite tools, shared by its files: errors from SQLite's
// codes, a prepared statement, a transaction, and how times are stored.
#include "history/download_history.h"

#include <QDateTime>
#include <QString>

#include <sqlite3.h>

namespace HistorySql {
inline HistoryError errorOf(sqlite3 *db, int code) {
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
    bool isNull(int column) const { return sqlite3_column_type(_statement, column) == SQLITE_NULL; }
    std::optional<qint64> maybeInteger(int column) const {
        return isNull(column) ? std::nullopt : std::optional<qint64>(integer(column));
    }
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

inline HistoryStatus execute(sqlite3 *db, const char *sql) {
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

// Steps a statement that selects one download's (or run's) row: NotFound (or
// `missing`, with `detail`) when there is none.
inline HistoryStatus oneRow(Statement &select, HistoryError::Kind missing = HistoryError::Kind::NotFound,
                            const QString &detail = {}) {
    const int code = select.step();
    if (code == SQLITE_DONE)
        return HistoryError{missing, detail};
    if (code != SQLITE_ROW)
        return select.error();
    return std::monostate{};
}

// Runs a statement that changes one download (or run): NotFound (or
// `missing`) when it changed none.
inline HistoryStatus changedOne(sqlite3 *db, Statement &change, HistoryError::Kind missing = HistoryError::Kind::NotFound) {
    if (change.step() != SQLITE_DONE)
        return change.error();
    if (sqlite3_changes(db) == 0)
        return HistoryError{missing, {}};
    return std::monostate{};
}

// Clock times are kept as ISO 8601 text with their offset.
inline QString storedTime(const QDateTime &time) {
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

// A run's start to the millisecond: every record's clock time follows from
// it, and a record sent twice must land on the same instant.
inline QString storedClock(const QDateTime &time) {
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

inline QDateTime readTime(const QString &stored) {
    return QDateTime::fromString(stored, Qt::ISODateWithMs).toLocalTime();
}
} // namespace HistorySql

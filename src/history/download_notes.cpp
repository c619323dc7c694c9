// SPDX-License-Identifier: MIT
// The history's notes: a person's (or the collector's) text at a second of a
// download, or over a range of its seconds, and the servers each reached.
#include "history/download_history.h"

#include "history/history_sql.h"

#include <QSet>

using namespace HistorySql;

namespace {
// The order matters, since noteFrom reads these columns by position, 0 to 5. The table prefix
// keeps `id` unambiguous in runNotes, whose join brings in downloads with an `id` of its own.
constexpr const char *kNoteColumns = "notes.id, notes.download_id, notes.at_s, notes.end_s, notes.text, notes.created";

DataNote noteFrom(const Statement &row) {
    DataNote note;
    note.id = row.integer(0);
    note.downloadId = row.integer(1);
    note.atS = row.integer(2);
    note.endS = row.maybeInteger(3);
    note.text = row.text(4);
    note.created = readTime(row.text(5));
    return note;
}

// Expects a statement with its parameters already bound and steps it to the end. Any code but
// SQLITE_DONE after the last row drops the notes gathered so far and returns the error. No rows
// give an empty list, not an error, so callers check first that the download or run exists.
HistoryResult<DataNotes> notesOf(Statement &select) {
    DataNotes notes;
    int code;
    while ((code = select.step()) == SQLITE_ROW)
        notes.append(noteFrom(select));
    if (code != SQLITE_DONE)
        return select.error();
    return notes;
}

// `sql` takes the id as its one parameter; `missing` is the error kind for an id without a row.
HistoryStatus exists(sqlite3 *db, const char *sql, qint64 id, HistoryError::Kind missing) {
    Statement select(db, sql);
    if (!select.prepared())
        return select.error();
    select.bind(1, id);
    return oneRow(select, missing);
}
} // namespace

HistoryResult<DataNote> DownloadHistory::addNote(qint64 downloadId, std::int64_t atS,
                                                 std::optional<std::int64_t> endS, const QString &text,
                                                 const QDateTime &created) {
    // Selecting from downloads yields a row only if the download exists, so an unknown id inserts
    // nothing and changedOne reports it. The id is the last placeholder, hence parameter 5.
    Statement insert(_db, "INSERT INTO notes (download_id, at_s, end_s, text, created)"
                          " SELECT id, ?, ?, ?, ? FROM downloads WHERE id = ?");
    if (!insert.prepared())
        return insert.error();
    insert.bind(1, qint64(atS));
    // A parameter left unbound is NULL in SQLite, which is how a note at a single second is
    // stored.
    if (endS)
        insert.bind(2, qint64(*endS));
    insert.bind(3, text);
    insert.bind(4, storedClock(created));
    insert.bind(5, downloadId);
    if (HistoryStatus added = changedOne(_db, insert); !added)
        return added.error();
    // The row id is that of the connection's latest insert, so no other insert may come between.
    // Reading the row back returns the note as stored, with its time as it went through
    // storedClock and readTime.
    return note(sqlite3_last_insert_rowid(_db));
}

HistoryStatus DownloadHistory::setNoteText(qint64 noteId, const QString &text) {
    Statement update(_db, "UPDATE notes SET text = ? WHERE id = ?");
    if (!update.prepared())
        return update.error();
    update.bind(1, text);
    update.bind(2, noteId);
    return changedOne(_db, update, HistoryError::Kind::NoSuchNote);
}

HistoryStatus DownloadHistory::removeNote(qint64 noteId) {
    Statement erase(_db, "DELETE FROM notes WHERE id = ?");
    if (!erase.prepared())
        return erase.error();
    erase.bind(1, noteId);
    return changedOne(_db, erase, HistoryError::Kind::NoSuchNote);
}

HistoryResult<DataNote> DownloadHistory::note(qint64 noteId) const {
    const QByteArray sql = QByteArray("SELECT ") + kNoteColumns + " FROM notes WHERE id = ?";
    Statement select(_db, sql.constData());
    if (!select.prepared())
        return select.error();
    select.bind(1, noteId);
    // Leaves the statement on the found row, which noteFrom then reads.
    if (HistoryStatus found = oneRow(select, HistoryError::Kind::NoSuchNote); !found)
        return found.error();
    return noteFrom(select);
}

HistoryResult<DataNotes> DownloadHistory::notes(qint64 downloadId) const {
    // Without this check an unknown download would look like one that has no notes.
    if (HistoryStatus found = exists(_db, "SELECT 1 FROM downloads WHERE id = ?", downloadId,
                                     HistoryError::Kind::NotFound);
        !found)
        return found.error();
    // Notes at the same second come in the order of their ids.
    const QByteArray sql =
        QByteArray("SELECT ") + kNoteColumns + " FROM notes WHERE download_id = ? ORDER BY at_s, id";
    Statement select(_db, sql.constData());
    if (!select.prepared())
        return select.error();
    select.bind(1, downloadId);
    return notesOf(select);
}

HistoryResult<DataNotes> DownloadHistory::runNotes(qint64 runId) const {
    if (HistoryStatus found = exists(_db, "SELECT 1 FROM runs WHERE id = ?", runId, HistoryError::Kind::NoSuchRun);
        !found)
        return found.error();
    // Merges the notes of the run's downloads into one order: seconds 5 and 40 from one download
    // and 12 from another come out as 5, 12, 40.
    const QByteArray sql = QByteArray("SELECT ") + kNoteColumns +
                           " FROM notes JOIN downloads ON downloads.id = notes.download_id"
                           " WHERE downloads.run_id = ? ORDER BY notes.at_s, notes.id";
    Statement select(_db, sql.constData());
    if (!select.prepared())
        return select.error();
    select.bind(1, runId);
    return notesOf(select);
}

HistoryResult<DataNotes> DownloadHistory::notesNotSentTo(const DataNotes &notes, const QString &server) const {
    Statement select(_db, "SELECT 1 FROM notes_sent WHERE note_id = ? AND server = ?");
    if (!select.prepared())
        return select.error();
    DataNotes left;
    for (const DataNote &note : notes) {
        // A note of no download has no mark to look up, so it stays in the result every time.
        if (note.downloadId > 0) {
            // The one prepared statement serves every note; SQLite refuses new bindings on a
            // stepped statement until it is reset.
            sqlite3_reset(select.get());
            select.bind(1, note.id);
            select.bind(2, server);
            const int code = select.step();
            // A row means the server has this note already.
            if (code == SQLITE_ROW)
                continue;
            if (code != SQLITE_DONE)
                return select.error();
        }
        left.append(note);
    }
    return left;
}

HistoryStatus DownloadHistory::markNotesSent(const DataNotes &notes, const QString &server) {
    // The marks are committed together at the end; an early return on an error never reaches the
    // commit.
    Transaction transaction(_db);
    if (HistoryStatus begun = transaction.begin(); !begun)
        return begun;
    // Selecting from notes makes a note removed meanwhile insert nothing, and OR IGNORE passes
    // over a mark already there. Both still end in SQLITE_DONE, so neither stops the loop.
    Statement insert(_db, "INSERT OR IGNORE INTO notes_sent (note_id, server) SELECT id, ? FROM notes WHERE id = ?");
    if (!insert.prepared())
        return insert.error();
    for (const DataNote &note : notes) {
        if (note.downloadId <= 0)
            continue;
        sqlite3_reset(insert.get());
        insert.bind(1, server);
        insert.bind(2, note.id);
        if (insert.step() != SQLITE_DONE)
            return insert.error();
    }
    return transaction.commit();
}

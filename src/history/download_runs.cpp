// SPDX-License-Identifier: MIT
// The history's runs: each download placed in its meter's run (a log between
// two erases), the runs' starts, how far each was sent where, and a meter's
// timeline with every record once.
#include "history/download_history.h"

#include "history/history_sql.h"
#include "history/record_pack.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <map>

using namespace HistorySql;

namespace {
// Bit for bit, as the history stores them: NaN is a value like any other
// here, and -0 is not 0.
bool sameRecord(const EnergyModel &a, const EnergyModel &b) {
    return a.time() == b.time() && std::bit_cast<quint64>(a.voltage()) == std::bit_cast<quint64>(b.voltage()) &&
           std::bit_cast<quint64>(a.current()) == std::bit_cast<quint64>(b.current()) &&
           std::bit_cast<quint64>(a.energy()) == std::bit_cast<quint64>(b.energy());
}

// Record times are seconds counted from the start of the run: startOf takes the last one off the
// request time to find that start. Both ends are inclusive, and a log of one record has first
// equal to last.
struct TimeSpan {
    qint64 first;
    qint64 last;
};

// The earliest and the latest record time; a meter's log is in time order,
// but the latest is what the start is reckoned from, whatever the order.
std::optional<TimeSpan> spanOf(const EnergyRecords &records) {
    // No span stands for no records. The callers test for it where a zero would look like a real
    // record time.
    if (records.isEmpty())
        return std::nullopt;
    TimeSpan span{records.first().time(), records.first().time()};
    for (const EnergyModel &record : records) {
        span.first = std::min<qint64>(span.first, record.time());
        span.last = std::max<qint64>(span.last, record.time());
    }
    return span;
}

// The text kept in runs.start_origin, read back by startOriginOf; the two must change together,
// along with the 'person' that setRunStart writes in its SQL. Unknown has no text and gives a null
// pointer. The callers here pass an origin that came from startOf, which yields Person, Erase or
// Estimated, so the pointer they convert is not null.
const char *startOriginName(RunStart from) {
    switch (from) {
    case RunStart::Estimated:
        return "estimated";
    case RunStart::Erase:
        return "erase";
    case RunStart::Person:
        return "person";
    case RunStart::Unknown:
        break;
    }
    return nullptr;
}

// The reverse of startOriginName. A text that matches none of the three, the empty one of a NULL
// column included, reads as Unknown rather than as an error.
RunStart startOriginOf(const QString &name) {
    if (name == QLatin1String("estimated"))
        return RunStart::Estimated;
    if (name == QLatin1String("erase"))
        return RunStart::Erase;
    if (name == QLatin1String("person"))
        return RunStart::Person;
    return RunStart::Unknown;
}

// What placeInRun needs to know besides the records. A set erasedAt forces a new run; a set
// personStart does not, and counts only where a run still lacks its start. requestedAt is the
// moment an estimated start is reckoned back from.
struct RunRequest {
    QString meterKey;
    QDateTime requestedAt;
    std::optional<QDateTime> erasedAt;
    std::optional<QDateTime> personStart;
};

// The outcome of placeInRun. newRecords counts the records later than the last one the run had
// kept, or the whole download when it began the run.
struct Placement {
    qint64 runId = 0;
    qsizetype newRecords = 0;
    bool beganRun = false;
};

// The start of a run from its first download that holds records (or from an
// erase or a person, which need none).
std::optional<std::pair<QDateTime, RunStart>> startOf(const RunRequest &request, const EnergyRecords &records,
                                                      const std::optional<TimeSpan> &span) {
    // The order of the tests is the order of trust: a person's start beats the erase time, and
    // both beat an estimate.
    if (request.personStart)
        return std::pair{*request.personStart, RunStart::Person};
    if (request.erasedAt)
        return std::pair{*request.erasedAt, RunStart::Erase};
    // A full meter may have stopped logging long before it was read.
    if (!span || records.size() >= DownloadHistory::kMeterCapacity)
        return std::nullopt;
    // The latest record was logged span->last seconds after the start, and the request is taken as
    // the moment of that record. A request at 12:00:00 with a latest record at 3600 puts the start
    // at 11:00:00. The estimate can be late by the time that passed since the last record was
    // logged.
    return std::pair{request.requestedAt.addSecs(-span->last), RunStart::Estimated};
}

// Fills two neighbouring parameters, the time at `index` and its origin at `index + 1`, so the SQL
// must name the columns in that order. SQLite reads parameters that were not bound as NULL, which
// leaves both columns empty together.
void bindStart(Statement &statement, int index, const std::optional<std::pair<QDateTime, RunStart>> &start) {
    if (!start)
        return; // left NULL
    statement.bind(index, storedClock(start->first));
    statement.bind(index + 1, QString::fromLatin1(startOriginName(start->second)));
}

// Finds or begins the run of a download of `request.meterKey`, inside the
// caller's write transaction, and moves the run's last kept time on.
HistoryResult<Placement> placeInRun(sqlite3 *db, const EnergyRecords &records, const RunRequest &request) {
    const std::optional<TimeSpan> span = spanOf(records);
    // The head is the run's fingerprint: its first records, at most kRunHead of them. The minimum
    // is needed because first(n) may not ask for more records than the list holds.
    const EnergyRecords head = records.first(std::min(records.size(), DownloadHistory::kRunHead));
    // The meter's newest run is the one candidate, since a log can only continue the latest run.
    // Older runs are never reopened, which is why downloads must be placed in the order they were
    // made.
    Statement last(db, "SELECT id, head, first_time, last_time, ended, start_origin FROM runs WHERE meter_key = ?"
                       " ORDER BY id DESC LIMIT 1");
    if (!last.prepared())
        return last.error();
    last.bind(1, request.meterKey);
    const int code = last.step();
    if (code != SQLITE_ROW && code != SQLITE_DONE)
        return last.error();
    // Three things rule out continuing: no run yet, an erase named by the request, or a run
    // already ended by recordErase. Each of them falls through to the INSERT at the end.
    if (code == SQLITE_ROW && !request.erasedAt && last.integer(4) == 0) {
        const qint64 runId = last.integer(0);
        // An unreadable head stops the placement with an error. Taken as a mismatch, it would
        // begin a second run for the same log and store its records as new.
        const std::optional<EnergyRecords> runHead = RecordPack::unpack(last.blob(1));
        if (!runHead)
            return HistoryError{HistoryError::Kind::Damaged, QStringLiteral("the first records of run %1").arg(runId)};
        const std::optional<qint64> firstKept = last.maybeInteger(2);
        const std::optional<qint64> lastKept = last.maybeInteger(3);
        // A run still waits for its start only while it has kept no record. One begun by a full
        // log has a last time but no start; it stays that way, because later downloads could not
        // tell when logging stopped either.
        const bool startPending = last.isNull(5) && !lastKept;
        // Only the shared length is compared, since either side may be shorter. With an empty side
        // n is 0 and `same` stays true, so the decision is left to `reaches`.
        const qsizetype n = std::min(runHead->size(), head.size());
        bool same = true;
        for (qsizetype i = 0; i < n && same; ++i)
            same = sameRecord((*runHead)[i], head[i]);
        // A meter's log only grows until it is erased: one that ends before
        // the kept records was erased, however alike its first records are
        // (an idle meter logs the same record again and again).
        const bool reaches = !lastKept || (span && span->last >= *lastKept);
        // Say the run has kept records up to 600. A download with the same head that ends at 660
        // continues it; one that ends at 540 begins a new run, and so does an empty one, which has
        // no span to reach 600.
        if (same && reaches) {
            // Counts by time, not by position: with 600 kept, records at 540, 600 and 660 give one
            // new record. When nothing was kept yet, the whole download is new.
            Placement placed{runId, 0, false};
            for (const EnergyModel &record : records)
                if (!lastKept || record.time() > *lastKept)
                    ++placed.newRecords;
            // One statement serves all cases. Each CASE takes a flag and a value: flag 0 leaves
            // the column as it is, whatever the value parameter holds.
            Statement advance(db, "UPDATE runs SET first_time = ?, last_time = ?,"
                                  " head = CASE WHEN ? THEN ? ELSE head END,"
                                  " start_time = CASE WHEN ? THEN ? ELSE start_time END,"
                                  " start_origin = CASE WHEN ? THEN ? ELSE start_origin END WHERE id = ?");
            if (!advance.prepared())
                return advance.error();
            // first_time and last_time have no such flag and are written each time. Without a span
            // the kept values are therefore bound back, since an unbound parameter would overwrite
            // them with NULL.
            if (span) {
                advance.bind(1, qint64(firstKept ? std::min(*firstKept, span->first) : span->first));
                advance.bind(2, qint64(lastKept ? std::max(*lastKept, span->last) : span->last));
            } else {
                if (firstKept)
                    advance.bind(1, *firstKept);
                if (lastKept)
                    advance.bind(2, *lastKept);
            }
            // The run's first records grow with it up to kRunHead.
            const bool longerHead = head.size() > runHead->size();
            // The heads agree over their shared length, so a longer one extends the stored head
            // without changing its beginning. A shorter or equal one leaves it alone.
            advance.bind(3, qint64(longerHead));
            advance.bind(4, RecordPack::pack(head));
            // A run begun by an empty download is estimated at its first
            // records; one with a start keeps it.
            const std::optional<std::pair<QDateTime, RunStart>> start =
                startPending && span ? startOf(request, records, span) : std::nullopt;
            // Parameters 5 and 7 are the same answer given twice, so that the time and its origin
            // change together or not at all. When they are 0, parameters 6 and 8 stay unbound and
            // are not used.
            advance.bind(5, qint64(start.has_value()));
            advance.bind(7, qint64(start.has_value()));
            if (start) {
                advance.bind(6, storedClock(start->first));
                advance.bind(8, QString::fromLatin1(startOriginName(start->second)));
            }
            advance.bind(9, runId);
            if (advance.step() != SQLITE_DONE)
                return advance.error();
            return placed;
        }
    }
    // Reached when the meter has no run, the last one ended, the request names an erase, the heads
    // differ, or the log stops short of what was kept.
    Statement begin(db, "INSERT INTO runs (meter_key, start_time, start_origin, first_time, last_time, head, ended)"
                        " VALUES (?, ?, ?, ?, ?, ?, 0)");
    if (!begin.prepared())
        return begin.error();
    begin.bind(1, request.meterKey);
    bindStart(begin, 2, startOf(request, records, span));
    // An empty download begins a run too. Its first and last time stay NULL, which the next
    // placement reads as nothing kept yet, so that download can join the run and supply its start.
    if (span) {
        begin.bind(4, span->first);
        begin.bind(5, span->last);
    }
    begin.bind(6, RecordPack::pack(head));
    if (begin.step() != SQLITE_DONE)
        return begin.error();
    // The row id must be read before anything else is inserted on this connection; add() inserts
    // the download right afterwards.
    return Placement{sqlite3_last_insert_rowid(db), records.size(), true};
}

// Steps a statement that selects one run by its id (its one parameter) to
// the run's row: NoSuchRun when there is none.
HistoryStatus runRow(Statement &select, qint64 runId) {
    if (!select.prepared())
        return select.error();
    select.bind(1, runId);
    return oneRow(select, HistoryError::Kind::NoSuchRun, QStringLiteral("run %1").arg(runId));
}

// Lets callers tell a run that does not exist from one that merely has no mark or no downloads;
// their own queries would return no row for both.
HistoryStatus runExists(sqlite3 *db, qint64 runId) {
    Statement select(db, "SELECT 1 FROM runs WHERE id = ?");
    return runRow(select, runId);
}

// runFrom reads these columns by position, so a change in the order here needs the same change
// there.
constexpr const char *kRunColumns = "id, meter_key, start_time, start_origin, first_time, last_time";

HistoryRun runFrom(const Statement &row) {
    HistoryRun run;
    run.id = row.integer(0);
    run.meterKey = row.text(1);
    if (!row.isNull(2))
        run.start = readTime(row.text(2));
    // An origin without a time would mean nothing, so it is dropped when the start is NULL.
    run.startFrom = run.start ? startOriginOf(row.text(3)) : RunStart::Unknown;
    run.firstTime = row.maybeInteger(4);
    run.lastTime = row.maybeInteger(5);
    return run;
}
} // namespace

// Gives the stored downloads their runs by replaying them through placeInRun, oldest first, then
// turns the per-download sent entries into one mark per run and server. It opens no transaction
// itself, while placeInRun counts on running inside the caller's; without one, a failure half-way
// would leave part of the downloads placed.
HistoryStatus DownloadHistory::assignRuns() {
    struct Old {
        qint64 id;
        QDateTime time;
        RunRequest request;
    };
    QList<Old> downloads;
    {
        // The record blobs are left out here and read one at a time in the loop below, so the
        // whole history is not held in memory at once.
        Statement select(_db, "SELECT id, time, serial, path, start_time FROM downloads");
        if (!select.prepared())
            return select.error();
        int code;
        while ((code = select.step()) == SQLITE_ROW) {
            const QDateTime time = QDateTime::fromString(select.text(1), Qt::ISODate);
            // No erase time is handed on, so in this replay a new run begins where a log fails to
            // continue the one before it.
            RunRequest request{meterKeyOf({QString(), select.text(2), select.text(3)}), time, std::nullopt,
                               std::nullopt};
            // add() stores a start in the download's row only when the options gave one, so a
            // value here counts as a person's.
            if (!select.isNull(4))
                request.personStart = readTime(select.text(4));
            downloads.append({select.integer(0), time, std::move(request)});
        }
        if (code != SQLITE_DONE)
            return select.error();
    }
    // Sorted by instant, not by the stored text, because the texts carry different offsets:
    // 10:00+02:00 comes before 09:00+00:00 although it sorts after it as text. Downloads of the
    // same instant go by id, which makes the outcome repeatable.
    std::stable_sort(downloads.begin(), downloads.end(), [](const Old &a, const Old &b) {
        return a.time.toMSecsSinceEpoch() < b.time.toMSecsSinceEpoch() ||
               (a.time.toMSecsSinceEpoch() == b.time.toMSecsSinceEpoch() && a.id < b.id);
    });
    for (const Old &old : downloads) {
        Statement read(_db, "SELECT records, record_count FROM downloads WHERE id = ?");
        if (!read.prepared())
            return read.error();
        read.bind(1, old.id);
        if (HistoryStatus found = oneRow(read); !found)
            return found;
        const std::optional<EnergyRecords> records = RecordPack::unpack(read.blob(0));
        Statement update(_db, "UPDATE downloads SET meter_key = ?, run_id = ?, new_records = ? WHERE id = ?");
        if (!update.prepared())
            return update.error();
        update.bind(1, old.request.meterKey);
        // A damaged download joins no run (records() refuses it as ever); the
        // others are not held up by it.
        if (records && records->size() == read.integer(1)) {
            const HistoryResult<Placement> placed = placeInRun(_db, *records, old.request);
            if (!placed)
                return placed.error();
            // Bound in this branch alone: for a damaged download the parameter stays unbound and
            // run_id becomes NULL, which also keeps it out of the marks below.
            update.bind(2, placed.value().runId);
            update.bind(3, qint64(placed.value().newRecords));
        } else {
            update.bind(3, qint64(0));
        }
        update.bind(4, old.id);
        if (update.step() != SQLITE_DONE)
            return update.error();
    }
    // Takes the furthest record sent from each run to each server: two downloads of a run ending
    // at 600 and 1200, both sent, give the mark 1200. Empty downloads are excluded because their
    // last_time is stored as 0 and is not a record time. This is a plain INSERT, so it expects no
    // marks for these pairs yet.
    return execute(_db, "INSERT INTO marks (run_id, server, last_time)"
                        " SELECT d.run_id, s.server, max(d.last_time) FROM sent s JOIN downloads d"
                        " ON d.id = s.download_id WHERE d.run_id IS NOT NULL AND d.record_count > 0"
                        " GROUP BY d.run_id, s.server");
}

// Places the download in its run and stores it in one transaction. Were the two written apart, a
// failure between them would leave a run whose last time covers records that no download holds,
// and the next download would count too few as new.
HistoryResult<KeptDownload> DownloadHistory::add(const MeterIdentity &meter, SamplingInterval interval,
                                                 const QDateTime &time, const EnergyRecords &records,
                                                 const KeepOptions &options) {
    // Packed before the transaction begins, so that the write lock is not held during the
    // compression.
    const QByteArray packed = RecordPack::pack(records);
    // A key in the options wins over the one derived from the meter's identity. Without a valid
    // request time the download's own time is used for the estimate.
    const RunRequest request{options.meterKey.isEmpty() ? meterKeyOf(meter) : options.meterKey,
                             options.requestedAt.isValid() ? options.requestedAt : time, options.erasedAt,
                             options.start};
    Transaction transaction(_db);
    if (HistoryStatus begun = transaction.begin(); !begun)
        return begun.error();
    const HistoryResult<Placement> placed = placeInRun(_db, records, request);
    if (!placed)
        return placed.error();
    Statement insert(_db, "INSERT INTO downloads (time, product, serial, path, interval_s, record_count,"
                          " first_time, last_time, records, start_time, meter_key, run_id, new_records)"
                          " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert.prepared())
        return insert.error();
    insert.bind(1, storedTime(time));
    insert.bind(2, meter.product);
    insert.bind(3, meter.serial);
    insert.bind(4, meter.path);
    insert.bind(5, qint64(SamplingIntervals::seconds(interval)));
    insert.bind(6, qint64(records.size()));
    // The earliest and the latest record: a start estimated from the entry
    // is reckoned from the latest, wherever it stands in the log.
    const std::optional<TimeSpan> span = spanOf(records);
    // An empty download stores 0 for both times, so record_count is what tells it from a log with
    // a record at 0.
    insert.bind(7, qint64(span ? span->first : 0));
    insert.bind(8, qint64(span ? span->last : 0));
    insert.bind(9, packed);
    // Stored only when the options gave it. An estimated or erase start belongs to the run's row,
    // and assignRuns would take a time found here for a person's.
    if (options.start)
        insert.bind(10, storedTime(*options.start));
    insert.bind(11, request.meterKey);
    insert.bind(12, placed.value().runId);
    insert.bind(13, qint64(placed.value().newRecords));
    if (insert.step() != SQLITE_DONE)
        return insert.error();
    const qint64 id = sqlite3_last_insert_rowid(_db);
    if (HistoryStatus committed = transaction.commit(); !committed)
        return committed.error();
    return KeptDownload{id, placed.value().runId, placed.value().newRecords, placed.value().beganRun};
}

// Notes the erase on the download and ends its run in one transaction. The ended flag is what
// makes the next download begin a new run even if its first records look the same and it reaches
// as far.
HistoryStatus DownloadHistory::recordErase(qint64 id, const QDateTime &erasedAt, qint64 gapRecords) {
    Transaction transaction(_db);
    if (HistoryStatus begun = transaction.begin(); !begun)
        return begun;
    Statement update(_db, "UPDATE downloads SET erased_at = ?, erase_gap = ? WHERE id = ?");
    if (!update.prepared())
        return update.error();
    update.bind(1, storedClock(erasedAt));
    update.bind(2, gapRecords);
    update.bind(3, id);
    // An unknown id changes no row and returns NotFound; leaving here rolls the transaction back.
    if (HistoryStatus changed = changedOne(_db, update); !changed)
        return changed;
    Statement end(_db, "UPDATE runs SET ended = 1 WHERE id = (SELECT run_id FROM downloads WHERE id = ?)");
    if (!end.prepared())
        return end.error();
    end.bind(1, id);
    // Zero changed rows are accepted here, unlike above: a download without a run gives a NULL run
    // id, which matches nothing, and its erase is still recorded.
    if (end.step() != SQLITE_DONE)
        return end.error();
    return transaction.commit();
}

HistoryResult<QList<HistoryRun>> DownloadHistory::runs(const QString &meterKey) const {
    // The order by id is needed for more than looks: the binary search below relies on it.
    const QByteArray sql = QByteArray("SELECT ") + kRunColumns + " FROM runs WHERE meter_key = ? ORDER BY id";
    Statement select(_db, sql.constData());
    if (!select.prepared())
        return select.error();
    select.bind(1, meterKey);
    QList<HistoryRun> runs;
    int code;
    while ((code = select.step()) == SQLITE_ROW)
        runs.append(runFrom(select));
    if (code != SQLITE_DONE)
        return select.error();
    // One query fetches the downloads of all the meter's runs, and each id is then handed to its
    // run. Since the rows come in id order, each run's list is in id order too.
    Statement downloads(_db, "SELECT run_id, id FROM downloads WHERE run_id IN"
                             " (SELECT id FROM runs WHERE meter_key = ?) ORDER BY id");
    if (!downloads.prepared())
        return downloads.error();
    downloads.bind(1, meterKey);
    while ((code = downloads.step()) == SQLITE_ROW) {
        const qint64 runId = downloads.integer(0);
        const auto run = std::lower_bound(runs.begin(), runs.end(), runId,
                                          [](const HistoryRun &r, qint64 id) { return r.id < id; });
        // lower_bound gives the first run with an id not below the wanted one, which may be
        // another run or the end, so both are checked before use.
        if (run != runs.end() && run->id == runId)
            run->downloadIds.append(downloads.integer(1));
    }
    if (code != SQLITE_DONE)
        return downloads.error();
    return runs;
}

HistoryResult<HistoryRun> DownloadHistory::run(qint64 runId) const {
    const QByteArray sql = QByteArray("SELECT ") + kRunColumns + " FROM runs WHERE id = ?";
    Statement select(_db, sql.constData());
    // On success the statement already stands on the run's row, so runFrom reads it without
    // another step.
    if (HistoryStatus found = runRow(select, runId); !found)
        return found.error();
    HistoryRun run = runFrom(select);
    Statement downloads(_db, "SELECT id FROM downloads WHERE run_id = ? ORDER BY id");
    if (!downloads.prepared())
        return downloads.error();
    downloads.bind(1, runId);
    int step;
    while ((step = downloads.step()) == SQLITE_ROW)
        run.downloadIds.append(downloads.integer(0));
    if (step != SQLITE_DONE)
        return downloads.error();
    return run;
}

// Replaces whatever start the run had, estimated or not. Later downloads keep it, because
// placeInRun fills a start only while start_origin is NULL.
HistoryStatus DownloadHistory::setRunStart(qint64 runId, const QDateTime &start) {
    Statement update(_db, "UPDATE runs SET start_time = ?, start_origin = 'person' WHERE id = ?");
    if (!update.prepared())
        return update.error();
    update.bind(1, storedClock(start));
    update.bind(2, runId);
    return changedOne(_db, update, HistoryError::Kind::NoSuchRun);
}

// Has three outcomes: an error, among them NoSuchRun; an empty optional when nothing of the run
// was marked for this server; or the time of the last record sent.
HistoryResult<std::optional<std::int64_t>> DownloadHistory::sentUntil(qint64 runId, const QString &server) const {
    if (HistoryStatus exists = runExists(_db, runId); !exists)
        return exists.error();
    Statement select(_db, "SELECT last_time FROM marks WHERE run_id = ? AND server = ?");
    if (!select.prepared())
        return select.error();
    select.bind(1, runId);
    select.bind(2, server);
    const int code = select.step();
    if (code == SQLITE_DONE)
        return std::optional<std::int64_t>();
    if (code != SQLITE_ROW)
        return select.error();
    return std::optional<std::int64_t>(select.integer(0));
}

// The SELECT yields no row for an unknown run, so nothing changes and the caller gets NoSuchRun.
// The max keeps the mark from moving back: with 1200 stored, a call with 900 leaves 1200 and still
// counts as a changed row. The WHERE matters to the parser as well, since SQLite could otherwise
// read ON CONFLICT after a SELECT as part of a join.
HistoryStatus DownloadHistory::markSentUntil(qint64 runId, const QString &server, std::int64_t lastTime) {
    // One statement: its own transaction, as short as a write can be.
    Statement insert(_db, "INSERT INTO marks (run_id, server, last_time) SELECT id, ?, ? FROM runs WHERE id = ?"
                          " ON CONFLICT (run_id, server) DO UPDATE SET last_time = max(last_time, excluded.last_time)");
    if (!insert.prepared())
        return insert.error();
    insert.bind(1, server);
    insert.bind(2, qint64(lastTime));
    insert.bind(3, runId);
    return changedOne(_db, insert, HistoryError::Kind::NoSuchRun);
}

HistoryResult<EnergyRecords> DownloadHistory::runRecords(qint64 runId) const {
    if (HistoryStatus exists = runExists(_db, runId); !exists)
        return exists.error();
    Statement select(_db, "SELECT id, records, record_count FROM downloads WHERE run_id = ? ORDER BY id");
    if (!select.prepared())
        return select.error();
    select.bind(1, runId);
    // Downloads of one run overlap: a record time is taken from the first
    // download that held it.
    std::map<std::int64_t, EnergyModel> byTime;
    int code;
    while ((code = select.step()) == SQLITE_ROW) {
        const std::optional<EnergyRecords> records = RecordPack::unpack(select.blob(1));
        // One damaged download fails the whole run; leaving it out would pass a log with a hole
        // off as complete.
        if (!records || records->size() != select.integer(2))
            return HistoryError{HistoryError::Kind::Damaged,
                                QStringLiteral("the records of download %1 are damaged").arg(select.integer(0))};
        // emplace leaves an existing key alone, which is how the first download wins. Downloads
        // holding 60, 120 and 60, 120, 180 give three records.
        for (const EnergyModel &record : *records)
            byTime.emplace(record.time(), record);
    }
    if (code != SQLITE_DONE)
        return select.error();
    EnergyRecords records;
    // The map yields ascending times without duplicates, and unsentRecords depends on that order
    // for its binary search.
    records.reserve(qsizetype(byTime.size()));
    for (const auto &[time, record] : byTime)
        records.append(record);
    return records;
}

HistoryResult<EnergyRecords> DownloadHistory::unsentRecords(qint64 runId, const QString &server) const {
    const HistoryResult<std::optional<std::int64_t>> mark = sentUntil(runId, server);
    if (!mark)
        return mark.error();
    HistoryResult<EnergyRecords> records = runRecords(runId);
    // Without a mark nothing was sent yet, so the whole run is returned.
    if (!records || !mark.value())
        return records;
    EnergyRecords &all = records.value();
    const std::int64_t until = *mark.value();
    // The mark itself counts as sent. upper_bound finds the first record later than it: with a
    // mark of 600, records at 540 and 600 go and 660 stays.
    all.erase(all.begin(), std::upper_bound(all.begin(), all.end(), until,
                                            [](std::int64_t t, const EnergyModel &r) { return t < r.time(); }));
    return records;
}

HistoryResult<MeterTimeline> DownloadHistory::timeline(const QString &meterKey, const std::optional<QDateTime> &from,
                                                       const std::optional<QDateTime> &to) const {
    const HistoryResult<QList<HistoryRun>> runs = this->runs(meterKey);
    if (!runs)
        return runs.error();
    // An open end becomes the smallest or largest possible instant, so the comparisons below need
    // no special case.
    const qint64 fromMs = from ? from->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    const qint64 toMs = to ? to->toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    MeterTimeline timeline;
    for (const HistoryRun &run : runs.value()) {
        if (!run.lastTime)
            continue; // nothing kept yet
        if (run.start) {
            // The clock time exists because run.start is set, and firstTime because placeInRun
            // writes it together with lastTime.
            const qint64 firstMs = *run.clockMs(*run.firstTime);
            const qint64 lastMs = *run.clockMs(*run.lastTime);
            // Skips a run that lies wholly outside the range before its records are read and
            // unpacked. Both bounds are inclusive, here and in the filter below.
            if (lastMs < fromMs || firstMs > toMs)
                continue;
        }
        const HistoryResult<EnergyRecords> records = runRecords(run.id);
        if (!records)
            return records.error();
        // Such runs passed no range check, so they are counted in full whatever `from` and `to`
        // are.
        if (!run.start) {
            // No clock time to put them at: counted, so that a caller can say
            // what the timeline lacks.
            timeline.leftOut += records.value().size();
            timeline.runsWithoutStart.append(run.id);
            continue;
        }
        for (const EnergyModel &record : records.value())
            if (const qint64 ms = *run.clockMs(record.time()); ms >= fromMs && ms <= toMs)
                timeline.records.append(TimedRecord{ms, record, run.id});
    }
    // Runs follow one another; a start estimated a little late may still
    // overlap the run before.
    std::stable_sort(timeline.records.begin(), timeline.records.end(),
                     [](const TimedRecord &a, const TimedRecord &b) { return a.epochMs < b.epochMs; });
    // Records of two runs that fall on the same instant both stay, in the order of their runs,
    // because the sort is stable.
    return timeline;
}

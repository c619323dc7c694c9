// SPDX-License-Identifier: MIT
#include "workflows/download_sender.h"

#include "influx/worker_thread.h"
#include "model/record_filter.h"

#include <algorithm>
#include <memory>

// Turns kept downloads into items to send and delivers them to one server in order. An item built
// from the history holds its filtered records and its notes, less what the server already has when
// a server key is given. The sending loop asks its callback for one item at a time, makes the line
// batches on a worker thread, awaits the delivery and only then counts and reports the item. The
// first failure ends the loop, and the counts reached so far go back with it.
HistoryResult<SendItem> SendItems::fromHistory(DownloadHistory &history, qint64 id, const QString &server) {
    const HistoryResult<HistoryEntry> entry = history.entry(id);
    if (!entry)
        return entry.error();
    const HistoryResult<EnergyRecords> records = history.records(id);
    if (!records)
        return records.error();
    const HistoryResult<DataNotes> notes = history.notes(id);
    if (!notes)
        return notes.error();
    const HistoryEntry &e = entry.value();
    SendItem item{e.nameOrId(),   RecordFilter::forSeries(records.value(), e.interval).records,
                  InfluxLines::tagsFor(e.meter, e.nameOrId()), e.start, e.startEstimated, e.id, notes.value()};
    if (!server.isEmpty())
        if (const HistoryStatus left = leaveOutSent(history, item, server); !left)
            return left.error();
    return item;
}

// The notes are replaced before the run is looked up, so an error from a later step leaves the
// item with trimmed notes and whole records.
HistoryStatus SendItems::leaveOutSent(DownloadHistory &history, SendItem &item, const QString &server) {
    if (!item.historyId)
        return std::monostate{};
    const HistoryResult<DataNotes> notes = history.notesNotSentTo(item.notes, server);
    if (!notes)
        return notes.error();
    item.notes = notes.value();
    const HistoryResult<HistoryEntry> entry = history.entry(*item.historyId);
    if (!entry)
        return entry.error();
    // Without a run there is no mark to compare with, so the records stay whole.
    if (entry.value().runId <= 0)
        return std::monostate{};
    const HistoryResult<std::optional<std::int64_t>> mark = history.sentUntil(entry.value().runId, server);
    if (!mark)
        return mark.error();
    // The mark is inclusive: at 120, the records at 60 and 120 go and the one at 180 stays.
    if (const std::optional<std::int64_t> until = mark.value())
        item.records.erase(std::remove_if(item.records.begin(), item.records.end(),
                                          [until](const EnergyModel &r) { return r.time() <= *until; }),
                           item.records.end());
    return std::monostate{};
}

DownloadSender::DownloadSender(const InfluxTarget &target, const QString &secret)
    : _sender(target, secret), _server(target.key()) {}

QCoro::Task<DownloadSender::Outcome> DownloadSender::send(qsizetype count, ItemAt itemAt, OnSent onSent) {
    Outcome outcome;
    for (qsizetype i = 0; i < count; ++i) {
        const HistoryResult<SendItem> item = itemAt(i);
        if (!item) {
            outcome.failure = Failure{i, item.error()};
            co_return outcome;
        }
        // An item passed over is neither counted nor reported through onSent.
        if (!item.value().sendable())
            continue;
        // (the job and its task are named: g++ 12 destroys a temporary inside
        // a co_await expression twice)
        auto batches = std::make_shared<QList<QByteArray>>();
        // The job holds its own copies and shares ownership of the batches, so it borrows nothing
        // from this coroutine while on the other thread.
        std::function<void()> job = [batches, records = item.value().records, tags = item.value().tags,
                                     start = item.value().start, notes = item.value().notes] {
            *batches = InfluxLines::batches(records, tags, start, InfluxLines::kLinesPerBatch, notes);
        };
        QCoro::Task<> making = onWorkerThread(std::move(job));
        co_await std::move(making);
        QCoro::Task<InfluxStatus> delivery = _sender.send(std::move(*batches));
        const InfluxStatus status = co_await std::move(delivery);
        if (!status) {
            outcome.failure = Failure{i, status.error()};
            co_return outcome;
        }
        ++outcome.sent;
        outcome.points += item.value().records.size();
        outcome.notes += item.value().notes.size();
        // Called before the next item is read, so marks written here already count for it.
        if (onSent)
            onSent(i, item.value());
    }
    co_return outcome;
}

// SPDX-License-Identifier: MIT
#pragma once

#include "export/influx_lines.h"
#include "history/download_history.h"
#include "influx/influx_sender.h"
#include "influx/influx_target.h"
#include "model/energy_model.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

// One series to send: its records (already filtered for the series), what its
// lines are tagged with and when its log started.
struct SendItem {
    QString label;
    EnergyRecords records;
    InfluxLines::Tags tags;
    QDateTime start; // invalid: not known, so it is not sent
    bool startEstimated = true;
    // A kept download: marked as sent once the server has it.
    std::optional<qint64> historyId;
    // The notes that go with it, in the seconds of its records; a kept one
    // is marked as sent once the server has it.
    DataNotes notes = {};

    bool sendable() const { return start.isValid() && (!records.isEmpty() || !notes.isEmpty()); }
};

namespace SendItems {
// A kept download as it is sent, by joulix-cli and the window alike: the
// records the filters keep at its own interval, tagged with its meter and
// its name (or "download 12"), with its notes. With `server`
// (InfluxTarget::key), only the records past its run's mark for that server
// and the notes it has not had: what the server already has is not sent
// again.
HistoryResult<SendItem> fromHistory(DownloadHistory &history, qint64 id, const QString &server = {});
// Leaves out of `item` (a kept download's records and notes) those that
// `server` already has: records at or before its run's mark, notes it was
// sent. Nothing for an item that is no kept download.
HistoryStatus leaveOutSent(DownloadHistory &history, SendItem &item, const QString &server);
} // namespace SendItems

// Sends series to one server, one after another. Each one's lines are made,
// and compressed, off the caller's thread, so a window stays smooth while
// megabytes of text are built.
class DownloadSender {
public:
    // The first failure ends the sending: an item that could not be read
    // (from the history), or one the server did not take.
    struct Failure {
        qsizetype index = 0;
        std::variant<HistoryError, InfluxError> error;
    };
    struct Outcome {
        int sent = 0;         // items the server took
        qsizetype points = 0; // their records
        qsizetype notes = 0;  // and their notes
        std::optional<Failure> failure;
        explicit operator bool() const { return !failure; }
    };
    // The item at `index`, read when its turn comes.
    using ItemAt = std::function<HistoryResult<SendItem>(qsizetype index)>;
    // Item `index` reached the server.
    using OnSent = std::function<void(qsizetype index, const SendItem &item)>;

    DownloadSender(const InfluxTarget &target, const QString &secret);

    void setRetries(InfluxSender::Retries retries) { _sender.setRetries(retries); }
    // InfluxTarget::key: the name the history marks the server by.
    const QString &server() const { return _server; }

    // Sends `count` items in order; an item with no start or no records is
    // passed over.
    QCoro::Task<Outcome> send(qsizetype count, ItemAt itemAt, OnSent onSent);

private:
    InfluxSender _sender;
    QString _server;
};

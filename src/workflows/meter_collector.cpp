// SPDX-License-Identifier: MIT
#include "workflows/meter_collector.h"

#include "core/wall_clock.h"
#include "meter/meter_directory.h"
#include "model/record_filter.h"
#include "workflows/download_keeping.h"
#include "workflows/download_sender.h"
#include "workflows/meter_commands.h"
#include "workflows/meter_downloads.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {
CollectEvent eventOf(CollectEvent::Kind kind, const QDateTime &time, const QString &meter, qint64 runId = 0,
                     qint64 downloadId = 0, qsizetype records = 0, qsizetype newRecords = 0) {
    CollectEvent event;
    event.kind = kind;
    event.time = time;
    event.meter = meter;
    event.runId = runId;
    event.downloadId = downloadId;
    event.records = records;
    event.newRecords = newRecords;
    return event;
}

CollectEvent failureOf(CollectEvent::Kind kind, const QDateTime &time, const QString &meter, const QString &detail) {
    CollectEvent event = eventOf(kind, time, meter);
    event.detail = detail;
    return event;
}

// The longest wait between two looks at the clock: a driven clock (a file)
// is looked at often, the system's clock once a minute at the least, so a
// suspended machine catches up soon after it wakes.
constexpr std::chrono::milliseconds kDrivenClockLook{100};
constexpr std::chrono::milliseconds kLongestWait{60000};
// How long the server is left alone after it failed: doubling, at most the
// longest.
constexpr qint64 kFirstServerRetryS = 60;
constexpr qint64 kLongestServerRetryS = 600;
} // namespace

MeterCollector::MeterCollector(MeterDirectory &meters, DownloadHistory &history, CollectSettings settings,
                               QObject *parent)
    : QObject(parent), _meters(meters), _history(history), _settings(std::move(settings)),
      _batchRecords(InfluxLines::kLinesPerBatch), _waker(new QTimer(this)) {
    static_cast<QTimer *>(_waker)->setSingleShot(true);
    if (_settings.server)
        _sender = std::make_unique<DownloadSender>(*_settings.server, _settings.secret);
}

MeterCollector::~MeterCollector() = default;

QString MeterCollector::meterKey(const DeviceEntry &meter, const QList<DeviceEntry> &plugged) {
    if (meter.serialNumber.isEmpty())
        return meter.path;
    if (serialIsShared(meter, plugged))
        return meter.serialNumber + QLatin1Char('@') + meter.path;
    return meter.serialNumber;
}

std::chrono::seconds MeterCollector::defaultEvery(SamplingInterval interval) {
    return std::chrono::seconds(
        qint64(kFillShare * double(DownloadHistory::kMeterCapacity) * SamplingIntervals::seconds(interval)));
}

bool MeterCollector::wanted(const DeviceEntry &meter) const {
    if (_settings.paths.isEmpty() && _settings.serials.isEmpty())
        return true;
    return std::any_of(_settings.paths.begin(), _settings.paths.end(),
                       [&meter](const QString &path) { return sameDevicePath(path, meter.path); }) ||
           (!meter.serialNumber.isEmpty() && _settings.serials.contains(meter.serialNumber));
}

void MeterCollector::tell(CollectEvent event) {
    if (!event.time.isValid())
        event.time = WallClock::now();
    emit happened(event);
}

void MeterCollector::wake() {
    static_cast<QTimer *>(_waker)->start(0);
}

void MeterCollector::stop() {
    _stopping = true;
    if (_downloads)
        _downloads->cancel();
    wake();
}

std::optional<QDateTime> MeterCollector::lastEraseOf(const QString &key) const {
    // The erase after the meter's last download, if nothing was kept since.
    const HistoryResult<std::optional<HistoryEntry>> last = _history.latestOf(key);
    if (!last || !last.value() || !last.value()->eraseAfter)
        return std::nullopt;
    return last.value()->eraseAfter->at;
}

QCoro::Task<MeterCollector::Summary> MeterCollector::run() {
    QPointer<MeterCollector> self(this);
    Summary summary;
    // A meter plugged in is collected at once.
    const QMetaObject::Connection arrivals = connect(&_meters, &MeterDirectory::deviceArrived, this, [this] { wake(); });
    co_await _meters.initializeUsbListener();
    QSet<QString> collectedOnce;
    while (self && !_stopping) {
        const MeterResult<QList<DeviceEntry>> listed = co_await _meters.scanDevices();
        if (!self)
            co_return summary;
        QList<DeviceEntry> plugged = listed ? listed.value() : QList<DeviceEntry>();
        const QDateTime now = WallClock::now();
        QList<DeviceEntry> due;
        QDateTime nextDue;
        for (const DeviceEntry &meter : plugged) {
            if (!wanted(meter))
                continue;
            MeterTurn &turn = _turns[meter.path];
            if (!turn.found) {
                turn.found = true;
                ++summary.found;
                tell(eventOf(CollectEvent::Kind::Found, now, meterKey(meter, plugged)));
            }
            if (_settings.once && collectedOnce.contains(meter.path))
                continue;
            if (!turn.due.isValid() || turn.due <= now)
                due << meter;
            else if (!nextDue.isValid() || turn.due < nextDue)
                nextDue = turn.due;
        }
        // A meter that has gone is found again when it comes back.
        for (auto it = _turns.begin(); it != _turns.end();) {
            const bool present = std::any_of(plugged.begin(), plugged.end(),
                                             [&it](const DeviceEntry &d) { return d.path == it.key(); });
            it = present ? std::next(it) : _turns.erase(it);
        }
        if (!due.isEmpty()) {
            QCoro::Task<Tally> collecting = collect(due, plugged);
            const Tally tally = co_await std::move(collecting);
            if (!self)
                co_return summary;
            for (const DeviceEntry &meter : due)
                collectedOnce.insert(meter.path);
            summary.collected += tally.kept;
            summary.lost += tally.lost;
            summary.historyFailed = summary.historyFailed || tally.historyFailed;
            continue;
        }
        if (_settings.once)
            break;
        if (_sender && _serverDown && !_keysToSend.isEmpty() && _serverRetry <= now) {
            QCoro::Task<> sending = sendPending(_keysToSend);
            co_await std::move(sending);
            continue;
        }
        // Nothing due: wait for the next turn, a meter plugged in or stop().
        if (_sender && _serverDown && (!nextDue.isValid() || _serverRetry < nextDue))
            nextDue = _serverRetry;
        std::chrono::milliseconds wait = WallClock::drivingFile().isEmpty() ? kLongestWait : kDrivenClockLook;
        if (nextDue.isValid() && WallClock::drivingFile().isEmpty())
            wait = std::min(wait, std::chrono::milliseconds(std::max<qint64>(0, now.msecsTo(nextDue))));
        auto *timer = static_cast<QTimer *>(_waker);
        timer->start(wait);
        co_await qCoro(timer, &QTimer::timeout);
    }
    disconnect(arrivals);
    co_return summary;
}

QCoro::Task<MeterCollector::Tally> MeterCollector::collect(QList<DeviceEntry> meters, QList<DeviceEntry> plugged) {
    QPointer<MeterCollector> self(this);
    Tally tally;
    // The data requests go out now; the clock stands still during a
    // download as far as the history is concerned.
    const QDateTime requestedAt = WallClock::now();
    MeterDownloads downloads;
    _downloads = &downloads;
    QCoro::Task<QList<MeterDownloads::Outcome>> running = downloads.run(meters);
    const QList<MeterDownloads::Outcome> outcomes = co_await std::move(running);
    if (!self)
        co_return tally;
    _downloads = nullptr;
    QStringList keys;
    for (const MeterDownloads::Outcome &outcome : outcomes) {
        const DeviceEntry &meter = outcome.meter;
        const QString key = meterKey(meter, plugged);
        MeterTurn &turn = _turns[meter.path];
        const QDateTime now = WallClock::now();
        turn.due = now.addSecs((_settings.every ? *_settings.every : defaultEvery(turn.interval)).count());
        if (!outcome.records) {
            const MeterError &error = outcome.records.error();
            if (error.kind == MeterError::Kind::Cancelled && _stopping)
                continue; // stopped: the meter keeps its log for the next run
            ++tally.lost;
            // Its timeline is known up to its last kept record.
            if (outcome.lost)
                if (const HistoryResult<std::optional<HistoryEntry>> last = _history.latestOf(key);
                    last && last.value() && last.value()->records > 0)
                    _history.addNote(last.value()->id, last.value()->lastTime, std::nullopt,
                                     QStringLiteral("unplugged"), now);
            tell(failureOf(error.kind == MeterError::Kind::Busy ? CollectEvent::Kind::InUse : CollectEvent::Kind::Lost,
                           now, key, error.detail));
            continue;
        }
        const EnergyRecords &records = outcome.records.value();
        turn.interval = SamplingIntervals::commonestInterval(records);
        if (!_settings.every)
            turn.due = now.addSecs(defaultEvery(turn.interval).count());
        if (records.isEmpty()) {
            tell(eventOf(CollectEvent::Kind::Downloaded, now, key));
            continue;
        }
        DownloadToKeep download;
        download.meter = identityOf(meter);
        download.interval = turn.interval;
        download.time = now;
        download.records = records;
        download.meterKey = key;
        download.requestedAt = requestedAt;
        download.erasedAt = lastEraseOf(key);
        const HistoryResult<std::optional<HistoryEntry>> before = _history.latestOf(key);
        const bool hadRun = before && before.value().has_value();
        const KeepOutcome kept = DownloadKeeping::keep(_history, download);
        if (!kept.kept) {
            // Not kept, so not erased: the meter still holds it for the next turn.
            tally.historyFailed = true;
            CollectEvent notKept =
                failureOf(CollectEvent::Kind::NotKept, now, key, HistoryErrors::describe(kept.kept.error()));
            notKept.records = records.size();
            tell(notKept);
            continue;
        }
        ++tally.kept;
        const KeptDownload &k = kept.kept.value();
        tell(eventOf(CollectEvent::Kind::Downloaded, now, key, k.runId, k.id, records.size(), k.newRecords));
        tell(eventOf(CollectEvent::Kind::Kept, now, key, k.runId, k.id, records.size(), k.newRecords));
        // A log that begins anew where nobody here erased it: what the meter
        // logged after the last kept record, up to the erase, is lost.
        if (k.beganRun && hadRun && !download.erasedAt)
            _history.addNote(k.id, records.first().time(), std::nullopt, QStringLiteral("gap: a new run begins"), now);
        if (records.size() >= DownloadHistory::kMeterCapacity) {
            _history.addNote(k.id, records.last().time(), std::nullopt, QStringLiteral("full: nothing logged after this"),
                             now);
            CollectEvent full = eventOf(CollectEvent::Kind::Full, now, key, k.runId, k.id, records.size(), k.newRecords);
            if (const HistoryResult<HistoryRun> run = _history.run(k.runId); run && run.value().start)
                full.lastRecordAt = QDateTime::fromMSecsSinceEpoch(*run.value().clockMs(records.last().time()));
            tell(full);
        }
        if (_settings.erase && !_stopping) {
            QCoro::Task<> erasing = eraseAfterKeeping(meter, key, k.id, requestedAt, turn.interval);
            co_await std::move(erasing);
            if (!self)
                co_return tally;
        }
        keys << key;
    }
    // Sending never holds an erase back: it comes last.
    if (_sender && !_stopping) {
        for (const QString &key : keys)
            if (!_keysToSend.contains(key))
                _keysToSend << key;
        QCoro::Task<> sending = sendPending(_keysToSend);
        co_await std::move(sending);
    }
    co_return tally;
}

QCoro::Task<> MeterCollector::eraseAfterKeeping(DeviceEntry meter, QString key, qint64 downloadId,
                                                QDateTime requestedAt, SamplingInterval interval) {
    QPointer<MeterCollector> self(this);
    const QDateTime erasedAt = WallClock::now();
    QCoro::Task<MeterCommands::Outcome> erasing = MeterCommands::erase(meter);
    const MeterCommands::Outcome erased = co_await std::move(erasing);
    if (!self)
        co_return;
    if (!erased.status) {
        tell(failureOf(erased.status.error().kind == MeterError::Kind::Busy ? CollectEvent::Kind::InUse
                                                                              : CollectEvent::Kind::Lost,
                       WallClock::now(), key, QStringLiteral("not erased: ") + erased.status.error().detail));
        co_return;
    }
    // What the meter logged between the first data request and the erase
    // never reached the history.
    const qint64 gap = std::max<qint64>(0, requestedAt.secsTo(erasedAt) / SamplingIntervals::seconds(interval));
    const HistoryStatus recorded = _history.recordErase(downloadId, erasedAt, gap);
    // On the timeline: the records the gap held would follow the download's
    // last one, one interval on (and so apart from a note at that record:
    // the server keeps one note a series and second).
    if (const HistoryResult<HistoryEntry> kept = _history.entry(downloadId); recorded && kept) {
        const std::int64_t step = SamplingIntervals::seconds(interval);
        const std::int64_t from = kept.value().lastTime + step;
        _history.addNote(downloadId, from,
                         gap > 1 ? std::optional<std::int64_t>(from + (gap - 1) * step) : std::nullopt,
                         QStringLiteral("erased: gap %1 records").arg(gap), erasedAt);
    }
    // The meter goes on logging as it did.
    QCoro::Task<MeterCommands::Outcome> resetting = MeterCommands::setInterval(meter, interval);
    const MeterCommands::Outcome reset = co_await std::move(resetting);
    if (!self)
        co_return;
    CollectEvent event = eventOf(CollectEvent::Kind::Erased, erasedAt, key, 0, downloadId);
    event.gapRecords = gap;
    if (!recorded)
        event.detail = QStringLiteral("the history cannot record the erase: ") + HistoryErrors::describe(recorded.error());
    else if (!reset.status)
        event.detail = QStringLiteral("its interval was not set again: ") + reset.status.error().detail;
    tell(event);
}

QCoro::Task<> MeterCollector::sendPending(QStringList keys) {
    QPointer<MeterCollector> self(this);
    const QDateTime now = WallClock::now();
    if (_serverDown && _serverRetry.isValid() && now < _serverRetry)
        co_return;
    for (const QString &key : keys) {
        const HistoryResult<QList<HistoryRun>> runs = _history.runs(key);
        if (!runs)
            continue;
        for (const HistoryRun &run : runs.value()) {
            if (!run.start)
                continue; // sent once a person gives it a start
            QCoro::Task<bool> sending = sendRun(run, key);
            const bool sent = co_await std::move(sending);
            if (!self)
                co_return;
            if (!sent)
                co_return;
        }
        _keysToSend.removeAll(key);
    }
}

void MeterCollector::markDownloadsSent(const HistoryRun &run, const QString &server) {
    // A download all of whose records the server now has reached it, as a
    // download that push sent does (history --json: sent_to; push --pending
    // passes it over).
    const HistoryResult<std::optional<std::int64_t>> mark = _history.sentUntil(run.id, server);
    if (!mark || !mark.value())
        return;
    for (const qint64 id : run.downloadIds) {
        const HistoryResult<HistoryEntry> entry = _history.entry(id);
        if (entry && entry.value().lastTime <= *mark.value() && !entry.value().sentTo.contains(server))
            _history.markSent(id, server, WallClock::now());
    }
}

QCoro::Task<bool> MeterCollector::sendRun(HistoryRun run, QString key) {
    QPointer<MeterCollector> self(this);
    const QString &server = _sender->server();
    const HistoryResult<EnergyRecords> unsent = _history.unsentRecords(run.id, server);
    if (!unsent)
        co_return true; // the history's trouble is told where it keeps downloads
    const EnergyRecords records = RecordFilter::plausible(unsent.value()).records;
    // The notes of every download of the run, in the run's seconds, that the
    // server has not had.
    DataNotes notes;
    if (const HistoryResult<DataNotes> all = _history.runNotes(run.id); all)
        if (const HistoryResult<DataNotes> left = _history.notesNotSentTo(all.value(), server); left)
            notes = left.value();
    if (records.isEmpty() && notes.isEmpty())
        co_return true;
    const HistoryResult<HistoryEntry> first = _history.entry(run.downloadIds.value(0));
    const MeterIdentity identity = first ? first.value().meter : MeterIdentity{};
    // The timeline's name tags every point of it, whichever download held it.
    InfluxLines::Tags tags = InfluxLines::tagsFor(identity, key);
    tags.fields = _settings.fields;
    for (;;) {
        // Each batch is marked as soon as the server has it: a restart sends
        // again at most the one batch whose mark was not yet written.
        // A note goes with the batch of the record at or after it (else the
        // last), and is marked with it.
        QList<SendItem> items;
        for (qsizetype at = 0; at < records.size(); at += _batchRecords)
            items.append(SendItem{key, records.mid(at, _batchRecords), tags, *run.start, false, std::nullopt});
        if (items.isEmpty())
            items.append(SendItem{key, {}, tags, *run.start, false, std::nullopt});
        for (const DataNote &note : notes) {
            const qsizetype record = InfluxLines::noteRecord(records, note.atS);
            items[record < 0 ? 0 : record / _batchRecords].notes.append(note);
        }
        qsizetype sentRecords = 0;
        const auto itemAt = [&items](qsizetype i) { return HistoryResult<SendItem>(items[i]); };
        const auto onSent = [&](qsizetype, const SendItem &item) {
            if (!item.records.isEmpty())
                _history.markSentUntil(run.id, server, item.records.last().time());
            _history.markNotesSent(item.notes, server);
            sentRecords += item.records.size();
        };
        QCoro::Task<DownloadSender::Outcome> sending = _sender->send(items.size(), itemAt, onSent);
        const DownloadSender::Outcome outcome = co_await std::move(sending);
        if (!self)
            co_return false;
        if (sentRecords > 0) {
            tell(eventOf(CollectEvent::Kind::Sent, WallClock::now(), key, run.id, 0, sentRecords));
            markDownloadsSent(run, server);
        }
        if (outcome) {
            if (std::exchange(_serverDown, false))
                tell(eventOf(CollectEvent::Kind::ServerBack, WallClock::now(), QString()));
            co_return true;
        }
        const auto *refused = std::get_if<InfluxError>(&outcome.failure->error);
        // Too large for the server: smaller batches, down to one record.
        if (refused && refused->httpStatus == 413 && _batchRecords > 1) {
            _batchRecords = std::max(1, _batchRecords / 2);
            QCoro::Task<bool> smaller = sendRun(run, key);
            co_return co_await std::move(smaller);
        }
        const QString why = refused ? InfluxErrors::describe(*refused) : QStringLiteral("cannot read the history");
        const qint64 pause = _serverDown ? std::min(kLongestServerRetryS, std::max(kFirstServerRetryS, _retryPauseS * 2))
                                         : kFirstServerRetryS;
        _retryPauseS = pause;
        _serverRetry = WallClock::now().addSecs(pause);
        if (!std::exchange(_serverDown, true))
            tell(failureOf(CollectEvent::Kind::ServerDown, WallClock::now(), QString(), why));
        co_return false;
    }
}

// SPDX-License-Identifier: MIT
#include "operation/influx_controller.h"

#include "operation/operation_looks.h"

#include <QPointer>
#include <QSettings>
#include <QUrl>

namespace {
// These keys share settings.ini with the history's switch. Renaming one makes the value a user has
// saved under it read as empty.
const char *const kUrlKey = "influx/url";
const char *const kDatabaseKey = "influx/database";
const char *const kUserKey = "influx/user";
const char *const kOrganisationKey = "influx/organisation";
const char *const kBucketKey = "influx/bucket";
} // namespace

InfluxController::InfluxController(OperationState &state, OperationPlatform &platform, HistoryController &history,
                                   NotesController &notes, SecretStore &secrets)
    : _state(state), _platform(platform), _history(history), _notes(notes), _secrets(secrets) {}

// Keys not yet written read as empty strings, so before the first saveTarget() every field read
// here is empty.
InfluxTarget InfluxController::savedTarget() const {
    const QSettings settings(_history.settingsPath(), QSettings::IniFormat);
    InfluxTarget target;
    target.server = QUrl(settings.value(QLatin1String(kUrlKey)).toString());
    target.database = settings.value(QLatin1String(kDatabaseKey)).toString();
    target.user = settings.value(QLatin1String(kUserKey)).toString();
    target.organisation = settings.value(QLatin1String(kOrganisationKey)).toString();
    target.bucket = settings.value(QLatin1String(kBucketKey)).toString();
    return target;
}

void InfluxController::saveTarget(const InfluxTarget &target) {
    // Where to send, never what logs in: that is the secret store's.
    QSettings settings(_history.settingsPath(), QSettings::IniFormat);
    settings.setValue(QLatin1String(kUrlKey), target.server.toString());
    settings.setValue(QLatin1String(kDatabaseKey), target.database);
    settings.setValue(QLatin1String(kUserKey), target.user);
    settings.setValue(QLatin1String(kOrganisationKey), target.organisation);
    settings.setValue(QLatin1String(kBucketKey), target.bucket);
}

QList<InfluxController::Item> InfluxController::chartItems() const {
    QList<Item> items;
    for (const ChartSeriesPtr &series : _state.seriesList()) {
        const SeriesOrigin &origin = series->origin();
        // A series without a known meter is tagged from a default identity instead of being left
        // out.
        const MeterIdentity meter = origin.meter.value_or(MeterIdentity{});
        // Filled by position: the inner braces are the SendItem base, then come startChanged and
        // series. Reordering the fields of either struct changes what lands where. The series
        // pointer lets send() put a start the user sets back on the chart.
        items.append({{series->lineName(), series->records(), InfluxLines::tagsFor(meter, series->lineName()),
                       origin.start, origin.startEstimated, origin.historyId, _notes.notesOf(*series)},
                      false,
                      series});
    }
    return items;
}

// The item has no chart series, so a start the user changes on it reaches only the history.
std::optional<InfluxController::Item> InfluxController::historyItem(qint64 id) {
    // Sent as every front end sends a kept download.
    const HistoryResult<SendItem> item =
        _history.withDatabase([id](DownloadHistory &db) { return SendItems::fromHistory(db, id); });
    if (!item) {
        _platform.showNotification(QStringLiteral("Error"),
                                   QStringLiteral("Cannot send the download: ") + HistoryErrors::describe(item.error()),
                                   OperationLooks::error());
        return std::nullopt;
    }
    return Item{item.value(), false, nullptr};
}

// The parameters are taken by value because the coroutine's frame must own them across the
// co_await, when the caller's variables may be gone. The steps are refusals, user-set starts,
// delivery, then one notification.
QCoro::Task<InfluxStatus> InfluxController::send(InfluxTarget target, QString secret, QList<Item> items) {
    // Nothing suspends between this test and sending.set(true), so a second call on the same
    // thread cannot slip in between.
    if (sending()) {
        _platform.showNotification(QStringLiteral("Tips"), QStringLiteral("A sending to InfluxDB is under way"));
        co_return InfluxError{InfluxError::Kind::BadTarget, QStringLiteral("a sending is under way")};
    }
    // Tested before any start is written, so a bad target leaves history and chart as they were.
    if (const QString problem = target.problem(); !problem.isEmpty()) {
        _platform.showNotification(QStringLiteral("Error"), QStringLiteral("Cannot send: ") + problem,
                                   OperationLooks::error());
        co_return InfluxError{InfluxError::Kind::BadTarget, problem};
    }
    // A start the user set is theirs whatever the server says.
    bool startsChanged = false;
    for (const Item &item : items) {
        // An untouched start is not written back, and an invalid one never overwrites what is
        // stored.
        if (!item.startChanged || !item.start.isValid())
            continue;
        // An item can have both a historyId and a series, such as a kept download now on the
        // chart; then both take the new start.
        if (item.historyId)
            _history.setStart(*item.historyId, item.start);
        if (item.series) {
            // The false marks the start as no longer estimated.
            item.series->setStart(item.start, false);
            startsChanged = true;
        }
    }
    // One refresh after the loop serves all the series changed in it.
    if (startsChanged)
        _state.refreshChart();
    // From here on, each co_return must come after sending is set back to false, or later calls
    // would all be refused.
    sending.set(true);
    DownloadSender sender(target, secret);
    // What the server already has of a kept download (the history's marks,
    // which joulix-cli and the collector keep too) is not sent again; but a
    // start set now places every point anew.
    int alreadyThere = 0; // items the server had whole
    const auto itemAt = [this, &items, &sender, &alreadyThere](qsizetype i) {
        // Copies the SendItem part, so leaving out records below does not touch the entry in
        // `items`.
        SendItem item(items[i]);
        // Without a historyId there are no marks to consult. Records that were empty from the
        // start are excluded too, so that they do not count as already on the server.
        if (item.historyId && !items[i].startChanged && !item.records.isEmpty()) {
            _history.withDatabase(
                [&](DownloadHistory &db) { return SendItems::leaveOutSent(db, item, sender.server()); });
            // Counts an item only if nothing is left of it: 500 records reduced to 0 add one, 500
            // reduced to 120 add none and the 120 go out.
            alreadyThere += item.records.isEmpty() ? 1 : 0;
        }
        return HistoryResult<SendItem>(item);
    };
    // Marks are made item by item, so if the third of three fails, the first two stay marked and a
    // retry can leave them out. Notes are marked even for items without a historyId.
    const auto onSent = [this, &sender](qsizetype, const SendItem &item) {
        if (item.historyId)
            _history.markSent(*item.historyId, sender.server());
        _history.withDatabase([&](DownloadHistory &db) { return db.markNotesSent(item.notes, sender.server()); });
    };
    QCoro::Task<DownloadSender::Outcome> delivery = sender.send(items.size(), itemAt, onSent);
    const DownloadSender::Outcome outcome = co_await std::move(delivery);
    sending.set(false);
    if (!outcome) {
        const DownloadSender::Failure &failure = *outcome.failure;
        // std::get throws if the failure holds another type of error. itemAt never returns an
        // error of its own; if it is made to, this line must handle that type as well.
        const InfluxError &refused = std::get<InfluxError>(failure.error);
        // The three texts go in through one arg() call, so a "%1" inside a label is not taken for
        // a placeholder. With sent at 2 the message ends in "(2 series before it were)"; at 0 that
        // part is empty.
        _platform.showNotification(
            QStringLiteral("Error"),
            QStringLiteral("\"%1\" was not sent: %2%3")
                .arg(items[failure.index].label, InfluxErrors::describe(refused),
                     outcome.sent > 0 ? QStringLiteral(" (%1 series before it were)").arg(outcome.sent) : QString()),
            OperationLooks::error());
        co_return refused;
    }
    // Both conditions are needed: sent 0 with alreadyThere 3 says there is nothing new, while sent
    // 2 with alreadyThere 1 shows the ordinary count and does not mention the third item.
    if (outcome.sent == 0 && alreadyThere > 0)
        _platform.showNotification(
            QStringLiteral("Success"),
            QStringLiteral("Nothing new to send: %1 has every point already").arg(sender.server()),
            OperationLooks::success());
    else
        _platform.showNotification(
            QStringLiteral("Success"),
            QStringLiteral("Sent %1 series (%2 points) to %3").arg(outcome.sent).arg(outcome.points).arg(sender.server()),
            OperationLooks::success());
    co_return influxOk();
}

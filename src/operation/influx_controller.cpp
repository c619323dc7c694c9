// SPDX-License-Identifier: MIT
#include "operation/influx_controller.h"
#include "influx/worker_thread.h"

#include "model/record_filter.h"
#include "operation/operation_looks.h"

#include <QPointer>
#include <QSettings>
#include <QUrl>

namespace {
const char *const kUrlKey = "influx/url";
const char *const kDatabaseKey = "influx/database";
const char *const kUserKey = "influx/user";
const char *const kOrganisationKey = "influx/organisation";
const char *const kBucketKey = "influx/bucket";
} // namespace

InfluxController::InfluxController(OperationState &state, OperationPlatform &platform, HistoryController &history,
                                   SecretStore &secrets)
    : _state(state), _platform(platform), _history(history), _secrets(secrets) {}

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
        const MeterIdentity meter = origin.meter.value_or(MeterIdentity{});
        items.append({series->lineName(), series->records(), InfluxLines::tagsFor(meter, series->lineName()),
                      origin.start, origin.startEstimated, false, origin.historyId, series});
    }
    return items;
}

std::optional<InfluxController::Item> InfluxController::historyItem(qint64 id) {
    const HistoryResult<HistoryEntry> entry = _history.entry(id);
    const HistoryResult<EnergyRecords> records = _history.records(id);
    if (!entry || !records) {
        _platform.showNotification(QStringLiteral("Error"),
                                   QStringLiteral("Cannot send the download: ") +
                                       HistoryErrors::describe(entry ? records.error() : entry.error()),
                                   OperationLooks::error());
        return std::nullopt;
    }
    const HistoryEntry &e = entry.value();
    // Sent as joulix-cli push sends it: the records the filters keep at its
    // own interval.
    return Item{e.nameOrId(),
                RecordFilter::forSeries(records.value(), e.interval).records,
                InfluxLines::tagsFor(e.meter, e.nameOrId()),
                e.start,
                e.startEstimated,
                false,
                e.id,
                nullptr};
}

QCoro::Task<InfluxStatus> InfluxController::send(InfluxTarget target, QString secret, QList<Item> items) {
    if (sending()) {
        _platform.showNotification(QStringLiteral("Tips"), QStringLiteral("A sending to InfluxDB is under way"));
        co_return InfluxError{InfluxError::Kind::BadTarget, QStringLiteral("a sending is under way")};
    }
    if (const QString problem = target.problem(); !problem.isEmpty()) {
        _platform.showNotification(QStringLiteral("Error"), QStringLiteral("Cannot send: ") + problem,
                                   OperationLooks::error());
        co_return InfluxError{InfluxError::Kind::BadTarget, problem};
    }
    // A start the user set is theirs whatever the server says.
    bool startsChanged = false;
    for (const Item &item : items) {
        if (!item.startChanged || !item.start.isValid())
            continue;
        if (item.historyId)
            _history.setStart(*item.historyId, item.start);
        if (item.series) {
            item.series->setStart(item.start, false);
            startsChanged = true;
        }
    }
    if (startsChanged)
        _state.refreshChart();
    sending.set(true);
    InfluxSender sender(target, secret);
    const QString server = target.key();
    qsizetype points = 0;
    int sent = 0;
    for (const Item &item : items) {
        if (!item.start.isValid() || item.records.isEmpty())
            continue;
        // A download's lines are megabytes of text: made off the window's thread.
        // (the job and its task are named: g++ 12 destroys a temporary inside
        // a co_await expression twice)
        auto batches = std::make_shared<QList<QByteArray>>();
        std::function<void()> job = [batches, records = item.records, tags = item.tags, start = item.start] {
            *batches = InfluxLines::batches(records, tags, start, InfluxLines::kLinesPerBatch);
        };
        QCoro::Task<> making = onWorkerThread(std::move(job));
        co_await std::move(making);
        QCoro::Task<InfluxStatus> delivery = sender.send(std::move(*batches));
        const InfluxStatus status = co_await std::move(delivery);
        if (!status) {
            sending.set(false);
            const bool someSent = sent > 0;
            _platform.showNotification(
                QStringLiteral("Error"),
                QStringLiteral("\"%1\" was not sent: %2%3")
                    .arg(item.label, InfluxErrors::describe(status.error()),
                         someSent ? QStringLiteral(" (%1 series before it were)").arg(sent) : QString()),
                OperationLooks::error());
            co_return status.error();
        }
        if (item.historyId)
            _history.markSent(*item.historyId, server);
        points += item.records.size();
        ++sent;
    }
    sending.set(false);
    _platform.showNotification(QStringLiteral("Success"),
                               QStringLiteral("Sent %1 series (%2 points) to %3").arg(sent).arg(points).arg(server),
                               OperationLooks::success());
    co_return influxOk();
}

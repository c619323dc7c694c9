// SPDX-License-Identifier: MIT
// joulix-cli collect: every meter collected without a person, one line per
// event on standard error (or one JSON object per event on standard output).
#include "cli/cli_commands.h"

#include "core/wall_clock.h"
#include "workflows/meter_collector.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
QString eventName(CollectEvent::Kind kind) {
    switch (kind) {
    case CollectEvent::Kind::Found:
        return QStringLiteral("found");
    case CollectEvent::Kind::Downloaded:
        return QStringLiteral("downloaded");
    case CollectEvent::Kind::Kept:
        return QStringLiteral("kept");
    case CollectEvent::Kind::Sent:
        return QStringLiteral("sent");
    case CollectEvent::Kind::Erased:
        return QStringLiteral("erased");
    case CollectEvent::Kind::Full:
        return QStringLiteral("full");
    case CollectEvent::Kind::InUse:
        return QStringLiteral("in_use");
    case CollectEvent::Kind::Lost:
        return QStringLiteral("lost");
    case CollectEvent::Kind::NotKept:
        return QStringLiteral("not_kept");
    case CollectEvent::Kind::ServerDown:
        return QStringLiteral("server_down");
    case CollectEvent::Kind::ServerBack:
        return QStringLiteral("server_back");
    }
    return QStringLiteral("event");
}

QString timeOfDay(const QDateTime &time) {
    return time.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

// What follows TIME METER EVENT on the line, for people.
QString details(const CollectEvent &e) {
    switch (e.kind) {
    case CollectEvent::Kind::Found:
        return {};
    case CollectEvent::Kind::Downloaded:
        return QStringLiteral("%1 records, %2 new").arg(e.records).arg(e.newRecords);
    case CollectEvent::Kind::Kept:
        return QStringLiteral("download %1, run %2").arg(e.downloadId).arg(e.runId);
    case CollectEvent::Kind::Sent:
        return QStringLiteral("%1 points of run %2").arg(e.records).arg(e.runId);
    case CollectEvent::Kind::Erased:
        return QStringLiteral("gap %1 records").arg(e.gapRecords) +
               (e.detail.isEmpty() ? QString() : QStringLiteral("; ") + e.detail);
    case CollectEvent::Kind::Full:
        return e.lastRecordAt ? QStringLiteral("%1 was full: it logged its last record at %2; nothing after that was "
                                               "logged")
                                    .arg(e.meter, timeOfDay(*e.lastRecordAt))
                              : QStringLiteral("%1 was full when it was first read: its start is not known, so its "
                                               "records are not sent until one is set")
                                    .arg(e.meter);
    case CollectEvent::Kind::InUse:
    case CollectEvent::Kind::Lost:
    case CollectEvent::Kind::NotKept:
    case CollectEvent::Kind::ServerDown:
    case CollectEvent::Kind::ServerBack:
        break;
    }
    return e.detail;
}

QByteArray jsonLine(const CollectEvent &e) {
    QJsonObject object;
    object.insert(QStringLiteral("time"), WallClock::isoLocal(e.time));
    object.insert(QStringLiteral("event"), eventName(e.kind));
    object.insert(QStringLiteral("meter"), e.meter);
    if (e.runId > 0)
        object.insert(QStringLiteral("run"), e.runId);
    if (e.downloadId > 0)
        object.insert(QStringLiteral("download"), e.downloadId);
    if (e.kind == CollectEvent::Kind::Downloaded || e.kind == CollectEvent::Kind::Kept ||
        e.kind == CollectEvent::Kind::Sent || e.kind == CollectEvent::Kind::Full ||
        e.kind == CollectEvent::Kind::NotKept)
        object.insert(QStringLiteral("records"), qint64(e.records));
    if (e.kind == CollectEvent::Kind::Downloaded || e.kind == CollectEvent::Kind::Kept)
        object.insert(QStringLiteral("new"), qint64(e.newRecords));
    if (e.kind == CollectEvent::Kind::Erased)
        object.insert(QStringLiteral("gap"), e.gapRecords);
    if (e.lastRecordAt)
        object.insert(QStringLiteral("last_record"), WallClock::isoLocal(*e.lastRecordAt));
    if (!e.detail.isEmpty())
        object.insert(QStringLiteral("detail"), e.detail);
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}
} // namespace

QCoro::Task<int> CliCommands::collect(CliContext &context, const Cli::Options &options) {
    CliOutput &out = context.out;
    int status = Cli::Ok;
    const std::unique_ptr<DownloadHistory> history = CliSteps::openHistory(context, status);
    if (!history)
        co_return status;
    CollectSettings settings;
    settings.paths = options.devicePaths;
    settings.serials = options.serials;
    settings.every = options.every;
    settings.once = options.once;
    settings.erase = options.erase;
    settings.fields = options.sentFields;
    if (options.push) {
        std::optional<QString> secret;
        if (auto failed = co_await CliSteps::serverSecret(context, options.influx, secret))
            co_return *failed;
        settings.server = options.influx;
        settings.secret = secret.value_or(QString());
    }
    MeterCollector collector(context.usb, *history, settings);
    bool writeFailed = false;
    QObject::connect(&collector, &MeterCollector::happened, [&](const CollectEvent &e) {
        if (options.json) {
            if (out.writeOutput(jsonLine(e)) != Cli::Ok && !std::exchange(writeFailed, true))
                collector.stop();
            return;
        }
        const QString meter = e.meter.isEmpty() ? QStringLiteral("-") : e.meter;
        const QString more = details(e);
        out.err() << WallClock::isoLocal(e.time) << ' ' << meter << ' ' << eventName(e.kind)
                  << (more.isEmpty() ? QString() : QStringLiteral(" ") + more) << Qt::endl;
    });
    context.collector = &collector;
    QCoro::Task<MeterCollector::Summary> running = collector.run();
    const MeterCollector::Summary summary = co_await std::move(running);
    context.collector = nullptr;
    if (writeFailed)
        co_return Cli::CannotWrite;
    if (context.interrupted)
        co_return context.terminated ? Cli::Ok : Cli::Interrupted;
    if (summary.historyFailed)
        co_return Cli::CannotRead;
    if (options.once && summary.found == 0)
        co_return out.fail(Cli::NoMeter, QStringLiteral("no meter found"));
    if (options.once && summary.lost > 0)
        co_return Cli::MeterLost;
    co_return Cli::Ok;
}

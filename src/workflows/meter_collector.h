// SPDX-License-Identifier: MIT
#pragma once

#include "history/download_history.h"
#include "influx/influx_target.h"
#include "model/device_entry.h"
#include "model/quantity.h"
#include "model/sampling_interval.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class MeterDirectory;
class MeterDownloads;
class DownloadSender;

// What the collector is to do.
struct CollectSettings {
    // The meters to collect: those at one of `paths` or with one of
    // `serials`; both empty: every meter.
    QStringList paths;
    QStringList serials;
    // How long between two downloads of a meter; none: before its memory can
    // fill (kFillShare of its capacity at its interval).
    std::optional<std::chrono::seconds> every;
    bool once = false;  // every meter plugged in once, then done
    bool erase = false; // erase a meter once its download is kept
    // Where new records go, and its password or token; the fields sent
    // (empty: all four).
    std::optional<InfluxTarget> server;
    QList<Quantity> fields;
    QString secret;
};

// One thing that happened to a meter (or to the server).
struct CollectEvent {
    enum class Kind {
        Found,       // a meter to collect is plugged in
        Downloaded,  // `records` read, `newRecords` of them new to the history
        Kept,        // in the history as `downloadId`, run `runId`
        Sent,        // `records` points of run `runId` reached the server
        Erased,      // the meter was erased; `gapRecords` logged since the download are lost
        Full,        // the meter was full when it was read
        InUse,       // another program holds it; tried again at its next turn
        Lost,        // it went away, or would not open or answer
        NotKept,     // the history could not keep the download: not erased
        ServerDown,  // the server did not take the records; they wait
        ServerBack,  // the server takes them again
    };
    Kind kind = Kind::Found;
    QDateTime time;
    QString meter; // the meter's key (its serial number, with its path where that is needed)
    qint64 runId = 0;
    qint64 downloadId = 0;
    qsizetype records = 0;
    qsizetype newRecords = 0;
    qint64 gapRecords = 0;
    // Full: the clock time of the last record, where the run's start is known.
    std::optional<QDateTime> lastRecordAt;
    QString detail; // for people: the cause of a failure
};

// Collects meters without a person: each one plugged in (at the start, or
// later) is downloaded at once and then at every turn, kept in the history,
// erased once kept (with `erase`), and its runs' records sent to the server
// past the history's marks, each batch marked as soon as the server took it,
// so that no record reaches the server twice and none is lost while the
// server is away. Times come from WallClock (core/wall_clock.h).
class MeterCollector : public QObject {
    Q_OBJECT
public:
    // The share of a meter's memory a turn may fill before it is read.
    static constexpr double kFillShare = 0.8;

    struct Summary {
        int found = 0;     // meters to collect that were plugged in
        int collected = 0; // downloads kept
        int lost = 0;      // meters lost, or never collected (--once)
        bool historyFailed = false;
    };

    MeterCollector(MeterDirectory &meters, DownloadHistory &history, CollectSettings settings,
                   QObject *parent = nullptr);
    ~MeterCollector() override;

    // Runs until stop(), or with `once` until every meter was collected once.
    QCoro::Task<Summary> run();
    // Ends every transfer properly and returns from run(); nothing that was
    // downloaded and not yet kept is erased.
    void stop();

    // The key a meter goes by: its serial number, or its path where it has
    // none or shares it with another of `plugged`.
    static QString meterKey(const DeviceEntry &meter, const QList<DeviceEntry> &plugged);
    // The default time between two downloads of a meter logging at
    // `interval`: kFillShare of its capacity.
    static std::chrono::seconds defaultEvery(SamplingInterval interval);

signals:
    void happened(const CollectEvent &event);

private:
    struct MeterTurn {
        QDateTime due; // invalid: now
        SamplingInterval interval = SamplingInterval::Seconds1;
        bool found = false;
    };
    struct Tally {
        int kept = 0;
        int lost = 0;
        bool historyFailed = false;
    };
    bool wanted(const DeviceEntry &meter) const;
    QCoro::Task<Tally> collect(QList<DeviceEntry> meters, QList<DeviceEntry> plugged);
    QCoro::Task<> eraseAfterKeeping(DeviceEntry meter, QString key, qint64 downloadId, QDateTime requestedAt,
                                    SamplingInterval interval);
    QCoro::Task<> sendPending(QStringList keys);
    QCoro::Task<bool> sendRun(HistoryRun run, QString key);
    void markDownloadsSent(const HistoryRun &run, const QString &server);
    void tell(CollectEvent event);
    void wake();
    std::optional<QDateTime> lastEraseOf(const QString &key) const;

    MeterDirectory &_meters;
    DownloadHistory &_history;
    CollectSettings _settings;
    std::unique_ptr<DownloadSender> _sender;
    QHash<QString, MeterTurn> _turns; // by path
    QStringList _keysToSend;
    bool _stopping = false;
    bool _serverDown = false;
    QDateTime _serverRetry;
    qint64 _retryPauseS = 0;
    int _batchRecords;
    MeterDownloads *_downloads = nullptr;
    QObject *_waker;
};

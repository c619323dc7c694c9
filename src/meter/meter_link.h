// SPDX-License-Identifier: MIT
#pragma once

#include "core/observable.h"
#include "meter/meter_lock.h"
#include "meter/meter_result.h"
#include "model/device_entry.h"
#include "model/energy_model.h"
#include "model/sampling_interval.h"
#include "protocol/download_assembler.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class QTimer;

// One opened meter: its HID handle, its commands, the poll loop around the
// download assembler, and its own state. Each meter plugged in can have one,
// and several download side by side.
//
// A link is made with MeterLink::open() and shared: every operation that waits
// holds its own reference, so dropping the last outside reference while a
// command or a poll step is under way is safe; the handle closes with close()
// or when the meter is lost, and the object goes once nothing uses it.
//
// Callers learn what happened from typed results and signals only. The status
// text and the log lines (newest first, the last 200) are diagnostics for
// people; no decision is taken on them.
class MeterLink : public QObject, public std::enable_shared_from_this<MeterLink> {
    Q_OBJECT
public:
    // Why a running download is stopped; each has the text the log shows.
    enum class StopReason { Requested, DeviceRemoved, Erase, SetInterval };
    // The reason as the log lines give it.
    static QString stopReasonText(StopReason reason);

    // Opens the meter; the link, or why it could not be opened (and, in
    // `failureText`, the failure as the log lines show it).
    static MeterResult<std::shared_ptr<MeterLink>> open(const DeviceEntry &device, QString *failureText = nullptr);
    ~MeterLink() override;

    const DeviceEntry &device() const { return _device; }
    bool isOpen() const { return _open; }

    // --- diagnostics -----------------------------------------------------------
    Observable<QString> statusText;
    Observable<QStringList> logs;
    void addLog(const QString &message, bool isError = false);

    // True from the start of a download's poll until it stops.
    Observable<bool> isReceiving{false};

    // --- commands and download -----------------------------------------------
    // Starts a download; its records come with recordsDecoded and its outcome
    // with downloadEnded.
    QCoro::Task<> startDownload();
    // Downloads the meter's memory and hands back its records (none when the
    // meter holds none), or why the download failed.
    QCoro::Task<MeterResult<EnergyRecords>> download();
    QCoro::Task<MeterStatus> endTransfer();
    QCoro::Task<MeterStatus> erase();
    QCoro::Task<MeterStatus> setSamplingInterval(SamplingInterval interval);
    QCoro::Task<> stopDownload(StopReason reason = StopReason::Requested);

    // Closes the handle; a running download ends as cancelled.
    void close();
    // The hot-plug notifier saw this meter leave: the download stops (nothing
    // more is sent) and the link closes, as lost.
    QCoro::Task<> meterRemoved();

signals:
    // A packet of the running download went into the receive buffer.
    void packetStored(int packets, qsizetype bufferBytes);
    // The records of a download, decoded, before the transfer is ended.
    void recordsDecoded(const EnergyRecords &records);
    // The running download has ended, however it ended (queued: the link has
    // finished its own work by then).
    void downloadEnded();
    // A poll failed in a way that is not the meter going away: the download
    // has stopped. `reason` is for people.
    void pollingFailed(const MeterError &error, const QString &reason);
    // The handle is closed: by close(), or because the meter was lost (then
    // `cause` says how). Emitted once.
    void closed(std::optional<MeterError> cause);

private:
    explicit MeterLink(DeviceEntry device);

    // How long one command report may take to reach the meter.
    static constexpr std::chrono::seconds kSendLimit{2};

    // --- connection (meter_link.cpp) -----------------------------------------
    bool isDeviceStillAvailable();
    void handleDeviceDisconnected(const MeterError &cause);
    void cleanupHidConnection(std::optional<MeterError> cause);
    // Ends the running download, if any, with this outcome.
    void endDownload(MeterResult<EnergyRecords> outcome);

    // --- commands (meter_link_commands.cpp) ------------------------------------
    QCoro::Task<MeterStatus> sendCommand(int code);
    // A failure that is not the meter going away: the poll stops and the
    // download ends with `failure`.
    void handlePollingError(const QString &error, const MeterError &failure);
    void clearAllData();

    // --- download (meter_link_download.cpp) ------------------------------------
    void startDataPolling(int intervalMs);
    void stopDataPolling();
    void resetReceptionState();
    QCoro::Task<> pollDataCallback();
    void schedulePollStep();
    void processReceivedData(const QByteArray &packet);
    void processFirstPacket(const QByteArray &packet);
    std::optional<QByteArray> checkConsecutiveZeros(const QByteArray &packet, const DownloadAssembler::Step &step);
    QCoro::Task<> handleDataReceptionComplete();
    QCoro::Task<> handleDataOverflow();
    void processBufferedData();

    DeviceEntry _device;
    bool _open = false;
    // This process's hold on the meter (meter_lock.h), while it is open.
    std::shared_ptr<MeterLock::Hold> _hold;
    bool _closedEmitted = false;

    // A single-shot timer set for the next step's deadline: steps keep their
    // 10 ms cadence on average even when the thread was busy for a while.
    QTimer *_pollTimer = nullptr;
    int _pollIntervalMs = 10;
    QElapsedTimer _pollClock;
    qint64 _nextPollDeadlineMs = 0;
    bool _pollingActive = false;
    bool _pollInProgress = false;
    // Bumped whenever a poll starts or stops: a step still waiting for the
    // meter from an earlier poll hands nothing on when it resumes.
    quint64 _pollGeneration = 0;
    // The reception state: buffer, first packet, zero runs, end of the data.
    DownloadAssembler _assembler;
    int _consecutiveFailures = 0;
    std::optional<QElapsedTimer> _lastDataTime;
    // Between the start of a download and its end; the records it decoded,
    // and its outcome once it has ended, kept only while download() waits
    // for it (a download started on its own hands its records on with
    // recordsDecoded and keeps no copy of them).
    bool _downloadRunning = false;
    EnergyRecords _decodedRecords;
    bool _outcomeAwaited = false;
    std::optional<MeterResult<EnergyRecords>> _downloadOutcome;
};

// SPDX-License-Identifier: MIT
#pragma once

#include "core/observable.h"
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
#include <vector>

class QTimer;

// The connection manager of the meter link: follows hot-plug notifications,
// keeps the meters found by the last scan, connects to one, sends its commands
// and downloads its memory. One per process (UsbUtil::instance()); tests may
// build their own.
//
// Every operation reports its outcome as a typed result; none throws. Along
// the way it logs what it does and sets the status text the screens show.
class UsbUtil : public QObject {
    Q_OBJECT
public:
    // Why a running download is stopped; each has the text the log shows.
    enum class StopReason { Requested, DeviceRemoved, Erase, SetInterval };

    static UsbUtil &instance();

    explicit UsbUtil(QObject *parent = nullptr);
    ~UsbUtil() override;

    // --- observable fields ---------------------------------------------------
    Observable<QList<DeviceEntry>> deviceList;
    Observable<std::optional<DeviceEntry>> currentDevice;
    Observable<bool> isConnected{false};
    Observable<QString> statusText{QStringLiteral("Ready")};
    Observable<QStringList> logs;
    Observable<QStringList> connectedUsbPaths;
    Observable<bool> isReceiving{false};

    void addLog(const QString &message, bool isError = false);

    // --- connection ----------------------------------------------------------
    QCoro::Task<> initializeUsbListener();
    // Lists the meters (also kept in deviceList).
    QCoro::Task<MeterResult<QList<DeviceEntry>>> scanDevices();
    QCoro::Task<MeterStatus> connectDevice(DeviceEntry device);
    QCoro::Task<> disconnectDevice();

    // --- commands and download -----------------------------------------------
    // Starts a download; its records arrive as a DataReceivedEvent.
    QCoro::Task<> startDataAcquisition();
    // Downloads the meter's memory and hands back its records (none when the
    // meter holds none), or why the download failed.
    QCoro::Task<MeterResult<EnergyRecords>> downloadRecords();
    QCoro::Task<MeterStatus> endReceiveData();
    QCoro::Task<MeterStatus> eraseData();
    QCoro::Task<MeterStatus> setSamplingRate(SamplingInterval interval);
    QCoro::Task<> stopDataAcquisitionSafely(StopReason reason = StopReason::Requested);

signals:
    // A packet of the running download went into the receive buffer.
    void packetStored(int packets, qsizetype bufferBytes);
    // The running download has ended, however it ended (queued: the
    // meter link has finished its own work by then).
    void downloadEnded();

    // The meter-link implementation (HID layer, protocol, download) adds its
    // private members below.

private:
    // How long one command report may take to reach the meter.
    static constexpr std::chrono::seconds kSendLimit{2};

    // --- connection (usb_util.cpp) -----------------------------------------
    void _handleUsbDeviceConnected(const QString &path);
    void _handleUsbDeviceDisconnected(const QString &path);
    void updateDeviceList();
    QCoro::Task<> handleTargetDeviceDisconnected(QString path);
    void cleanupHidConnection();
    bool _isDeviceStillAvailable(const DeviceEntry &device);
    void _handleDeviceDisconnected(const MeterError &cause);
    // Ends the running download, if any, with this outcome.
    void endDownload(MeterResult<EnergyRecords> outcome);

    // --- commands (usb_util_protocol.cpp) ----------------------------------
    QCoro::Task<MeterStatus> _sendCommand(int code);
    QCoro::Task<> _sendReportWithGracePeriodRetry(DeviceEntry device, QByteArray data, int code);
    // A failure that is not the meter going away: the poll stops and the
    // download ends with `failure`.
    void _handlePollingError(const QString &error, const MeterError &failure);
    void clearAllData();

    // --- download (usb_util_download.cpp) ----------------------------------
    void startDataPolling(int intervalMs);
    void stopDataPolling();
    void stopPollingAndResetState();
    void _resetReceptionState();
    QCoro::Task<> _pollDataCallback();
    void schedulePollStep();
    void _processReceivedData(const QByteArray &packet);
    void processFirstPacket(const QByteArray &packet);
    std::optional<QByteArray> checkConsecutiveZerosImproved(const QByteArray &packet,
                                                             const DownloadAssembler::Step &step);
    QCoro::Task<> handleDataReceptionComplete();
    QCoro::Task<> handleDataOverflow();
    void processBufferedData();

    std::vector<Subscription> _hotplugSubscriptions;
    // Cleared on destruction; coroutines still suspended check it on resuming.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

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
    // and its outcome once it has ended, kept only while downloadRecords()
    // waits for it (a download started on its own hands its records on as
    // an event and keeps no copy of them).
    bool _downloadRunning = false;
    EnergyRecords _decodedRecords;
    bool _outcomeAwaited = false;
    std::optional<MeterResult<EnergyRecords>> _downloadOutcome;
};

// SPDX-License-Identifier: MIT
#pragma once

#include "core/observable.h"
#include "meter/download_assembler.h"
#include "model/device_entry.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QTimer;

// The connection manager of the meter link: follows hot-plug notifications,
// keeps the meters found by the last scan, connects to one, sends its commands
// and downloads its memory. One per process (UsbUtil::instance()); tests may
// build their own.
//
// No operation throws to its caller except connectDevice(); every other
// failure is logged and turned into a status text.
class UsbUtil : public QObject {
    Q_OBJECT
public:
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
    QCoro::Task<> scanDevices();
    QCoro::Task<> connectDevice(DeviceEntry device); // throws on failure
    QCoro::Task<> disconnectDevice();

    // --- commands and download -----------------------------------------------
    QCoro::Task<> startDataAcquisition();
    QCoro::Task<> endReceiveData();
    QCoro::Task<bool> eraseData(); // true when the meter took the command
    QCoro::Task<bool> setSamplingRate(int code); // true when the meter took the command
    QCoro::Task<> stopDataAcquisitionSafely(QString reason = QStringLiteral("正常停止"));

signals:
    // A packet of the running download went into the receive buffer.
    void packetStored(int packets, qsizetype bufferBytes);

    // The meter-link implementation (HID layer, protocol, download) adds its
    // private members below.

private:
    // --- connection (usb_util.cpp) -----------------------------------------
    void _handleUsbDeviceConnected(const QString &path);
    void _handleUsbDeviceDisconnected(const QString &path);
    void _updateDeviceList();
    QCoro::Task<> _handleTargetDeviceDisconnected(QString path);
    void _cleanupHidConnection();
    bool _isDeviceStillAvailable(const DeviceEntry &device);
    void _handleDeviceDisconnected();

    // --- commands (usb_util_protocol.cpp) ----------------------------------
    QCoro::Task<bool> _sendCommand(int code);
    QCoro::Task<> _sendReportWithGracePeriodRetry(DeviceEntry device, QByteArray data, int code);
    static bool _isConnectionError(const QString &error);
    void _handlePollingError(const QString &error);
    void _clearAllData();

    // --- download (usb_util_download.cpp) ----------------------------------
    void startDataPolling(int intervalMs);
    void stopDataPolling();
    void _stopPollingAndResetState();
    void _resetReceptionState();
    QCoro::Task<> _pollDataCallback();
    void _schedulePollStep();
    void _processReceivedData(const QByteArray &packet);
    void _processFirstPacket(const QByteArray &packet);
    std::optional<QByteArray> _checkConsecutiveZerosImproved(const QByteArray &packet,
                                                             const DownloadAssembler::Step &step);
    void _updateLastValidDataIndex(const QByteArray &packet);
    QCoro::Task<> _handleDataReceptionComplete();
    QCoro::Task<> _handleDataOverflow();
    void _processBufferedData();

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
};

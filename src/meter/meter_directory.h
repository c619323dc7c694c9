// SPDX-License-Identifier: MIT
#pragma once

#include "core/observable.h"
#include "meter/meter_link.h"
#include "meter/meter_result.h"
#include "model/device_entry.h"
#include "model/energy_model.h"
#include "model/sampling_interval.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// The meters plugged in and the one connected: follows hot-plug
// notifications, keeps the meters found by the last scan, and connects to
// one of them through a MeterLink (meter_link.h), whose commands and
// download it passes on. Made by whoever needs one (the window's start-up,
// the command-line tool, tests) and handed on by reference. Several meters
// at once are opened as links of their own.
//
// Every operation reports its outcome as a typed result; none throws. The
// status text and the log lines are diagnostics for people (--verbose, the
// debug console), never state. Both are the directory's own: the connected
// meter's status and log are its link's (link()), and whoever shows them
// follows the link itself.
class MeterDirectory : public QObject {
    Q_OBJECT
public:
    using StopReason = MeterLink::StopReason;

    explicit MeterDirectory(QObject *parent = nullptr);
    ~MeterDirectory() override;

    // --- observable fields ---------------------------------------------------
    Observable<QList<DeviceEntry>> deviceList;
    Observable<std::optional<DeviceEntry>> currentDevice;
    Observable<bool> isConnected{false};
    Observable<QString> statusText{QStringLiteral("Ready")};
    // The directory's own lines (listener, hot-plug, scan, connection), newest
    // first.
    Observable<QStringList> logs;
    Observable<QStringList> connectedUsbPaths;
    // The connected meter is sending a download (its link's own flag).
    bool isReceiving() const { return _link && _link->isReceiving(); }

    void addLog(const QString &message, bool isError = false);

    // --- connection ----------------------------------------------------------
    QCoro::Task<> initializeUsbListener();
    // Lists the meters (also kept in deviceList).
    QCoro::Task<MeterResult<QList<DeviceEntry>>> scanDevices();
    QCoro::Task<MeterStatus> connectDevice(DeviceEntry device);
    QCoro::Task<> disconnectDevice();
    // The link to the connected meter, set before isConnected turns true;
    // none while disconnected. Its status and log lines are its own.
    std::shared_ptr<MeterLink> link() const { return _link; }

    // --- commands and download of the connected meter --------------------------
    // Starts a download; its records arrive with recordsDecoded.
    QCoro::Task<> startDataAcquisition();
    // Downloads the meter's memory and hands back its records (none when the
    // meter holds none), or why the download failed.
    QCoro::Task<MeterResult<EnergyRecords>> downloadRecords();
    QCoro::Task<MeterStatus> endReceiveData();
    QCoro::Task<MeterStatus> eraseData();
    QCoro::Task<MeterStatus> setSamplingRate(SamplingInterval interval);
    QCoro::Task<> stopDownload(StopReason reason = StopReason::Requested);

signals:
    // The hot-plug notifier saw a device arrive or leave (after the list of
    // paths and the connected link have taken it in).
    void deviceArrived(const QString &path);
    void deviceLeft(const QString &path);
    // The connected meter's records, decoded, of a download started with
    // startDataAcquisition().
    void recordsDecoded(const EnergyRecords &records);
    // A poll of the connected meter failed in a way that is not the meter
    // going away; its download has stopped. `reason` is for people.
    void pollingFailed(const MeterError &error, const QString &reason);
    // A packet of the running download went into the receive buffer.
    void packetStored(int packets, qsizetype bufferBytes);
    // The running download has ended, however it ended (queued: the
    // meter link has finished its own work by then).
    void downloadEnded();
    // A scan has ended; deviceList holds what it found.
    void scanned();
    // The connected meter started, or stopped, sending a download.
    void receivingChanged(bool receiving);

private:
    void handleUsbDeviceConnected(const QString &path);
    void handleUsbDeviceDisconnected(const QString &path);
    void updateDeviceList();
    // Follows the link to the meter just opened: its download and its end.
    void follow(const std::shared_ptr<MeterLink> &link);
    // The connected link has closed: no meter is connected any more.
    void onLinkClosed(const MeterLink *link);
    MeterError notConnected();

    std::vector<Subscription> _hotplugSubscriptions;
    std::shared_ptr<MeterLink> _link;
    std::vector<Subscription> _linkSubscriptions;
    std::vector<QMetaObject::Connection> _linkConnections;
};

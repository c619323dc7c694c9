// SPDX-License-Identifier: MIT
#pragma once

#include "core/observable.h"
#include "meter/meter_directory.h"
#include "model/device_entry.h"
#include "model/sampling_interval.h"
#include "operation/operation_platform.h"
#include "operation/operation_state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The meter as the screens see it: the device list, the connection, the
// sampling interval and the erase. The device list and the connected meter
// are the directory's, which the screens read; the controller follows its
// hot-plug changes and goes back to the device list when the meter is gone.
// No operation lets an error reach its caller.
class DeviceController : public QObject {
    Q_OBJECT
public:
    // `leavingForDeviceList` runs just before the screens go back to the
    // device list because the meter is gone.
    DeviceController(OperationState &state, OperationPlatform &platform, MeterDirectory &usb,
                     std::function<void()> leavingForDeviceList, QObject *parent = nullptr);
    ~DeviceController() override;

    // Starts the hot-plug listener and the following of the meters' directory.
    void start();
    // Stops following the meter link's events; the screens leave the
    // connected meter (the window closes).
    void stop();

    QCoro::Task<> scanDevices();
    // Connects the meter; when it fails, the user has been told the cause
    // and the error says it to the caller.
    QCoro::Task<MeterStatus> connectDevice(DeviceEntry device);
    QCoro::Task<> disconnect();
    // Each of these reports whether the meter took the command; a refusal or
    // a failure has been shown to the user by then.
    QCoro::Task<bool> eraseData();
    // Sends the interval to the meter and, only once the meter has taken it,
    // stores it as the state's sampleRate. False, with sampleRate unchanged,
    // when refused (a download under way) or when the meter did not take it.
    // Without reportFailure a failed command is left for the caller to report
    // (a refusal still shows).
    QCoro::Task<bool> applySampleRate(SamplingInterval interval, bool reportFailure = true);
    // The Configure dialog's change: applySampleRate, and once the meter has
    // taken the interval, "Success" with the new rate.
    QCoro::Task<bool> changeSampleRate(SamplingInterval interval);
    // The "Erase Data" sequence: the rate command back to 1 s starts first
    // and the erase 100 ms later; both results are awaited, so the stored
    // rate follows the meter and the user hears of the erase only once the
    // meter has taken it. A failure is reported once, as the erase's: when
    // the meter is gone both commands fail.
    QCoro::Task<bool> eraseMeter();
    // Sends the interval without storing it.
    QCoro::Task<bool> sendSampleRate(SamplingInterval interval, bool reportFailure = true);

    bool downloadUnderWay() const;

    // Whether the screens work with a connected meter: the directory's
    // connection, until its meter is unplugged or the window closes. The
    // directory lets go of an unplugged meter's link only once the link's
    // own work has ended (or the delayed disconnect comes); the screens have
    // left its page before that.
    bool isConnected() const { return _usb.isConnected() && !_connectionLeft; }

private:
    void followTheDirectory();
    void onDeviceLeft(const QString &path);
    void onPollingFailed();
    void onConnectedChanged(bool connected);
    void leaveForDeviceList();
    void requestDeviceListRefresh();
    QCoro::Task<> scanUnlessScanning();
    void checkAndHandleDisconnection(const QString &path);

    OperationState &_state;
    OperationPlatform &_platform;
    MeterDirectory &_usb;
    std::function<void()> _leavingForDeviceList;

    QTimer _refreshTimer;    // 1 s trailing de-bounce of device-list refreshes
    QTimer _disconnectTimer; // 300 ms delayed disconnect after a removal
    bool _isScanning = false;
    std::int64_t _lastScanTime = 0;       // ms since the epoch
    std::int64_t _refreshRequestTime = 0; // ms since the epoch
    // The screens have left the connected meter (unplugged, or the window
    // closed) while the directory still holds it; ends with the directory's
    // next change of connection.
    bool _connectionLeft = false;

    std::vector<QMetaObject::Connection> _usbConnections;
    Subscription _connectionWatch;
    std::shared_ptr<int> _aliveToken = std::make_shared<int>(0);
};

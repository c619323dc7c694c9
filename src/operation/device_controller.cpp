// SPDX-License-Identifier: MIT
#include "operation/device_controller.h"
#include "operation/connection_failure.h"

#include "meter/meter_recognition.h"
#include "operation/operation_looks.h"
#include "operation/single_shot.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>

#include <chrono>

#include <utility>

namespace {
std::int64_t nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}
} // namespace

DeviceController::DeviceController(OperationState &state, OperationPlatform &platform, MeterDirectory &usb,
                                   std::function<void()> leavingForDeviceList, QObject *parent)
    : QObject(parent), _state(state), _platform(platform), _usb(usb),
      _leavingForDeviceList(std::move(leavingForDeviceList)) {
    setUpSingleShot(_refreshTimer, 1000);
    setUpSingleShot(_disconnectTimer, 300);
    connect(&_refreshTimer, &QTimer::timeout, this, [this] {
        if (_refreshRequestTime - _lastScanTime >= 1000 && !_isScanning)
            scanUnlessScanning();
    });
    connect(&_disconnectTimer, &QTimer::timeout, this, [this] { disconnect(); });
}

DeviceController::~DeviceController() = default;

void DeviceController::start() {
    // Queued: the hot-plug notifier and the meter link have finished their
    // own work on the event by the time the screens follow it.
    _usbConnections = {
        connect(&_usb, &MeterDirectory::deviceArrived, this, [this] { requestDeviceListRefresh(); }, Qt::QueuedConnection),
        connect(&_usb, &MeterDirectory::deviceLeft, this, &DeviceController::onDeviceLeft, Qt::QueuedConnection),
        connect(&_usb, &MeterDirectory::pollingFailed, this, &DeviceController::onPollingFailed, Qt::QueuedConnection),
    };
    _usb.initializeUsbListener();
    followTheDirectory();
}

void DeviceController::stop() {
    _connectionLeft = true;
    _refreshTimer.stop();
    _disconnectTimer.stop();
    for (const auto &connection : std::exchange(_usbConnections, {}))
        QObject::disconnect(connection);
}

void DeviceController::followTheDirectory() {
    _connectionWatch = _usb.isConnected.subscribe([this](const bool &connected) { onConnectedChanged(connected); });
}

void DeviceController::onDeviceLeft(const QString &path) {
    if (_state.chartWithoutMeter()) {
        requestDeviceListRefresh();
        return;
    }
    // Another device left: the connected meter, its chart and its download
    // stay as they are.
    if (const auto &device = _usb.currentDevice(); device && !MeterRecognition::isSameDevice(*device, path)) {
        requestDeviceListRefresh();
        return;
    }
    _connectionLeft = true;
    _state.clearAllData();
    _state.refreshChart();
    requestDeviceListRefresh();
    checkAndHandleDisconnection(path);
    leaveForDeviceList();
}

void DeviceController::onPollingFailed() {
    _state.clearAllData();
    disconnect();
    scanDevices();
    leaveForDeviceList();
}

void DeviceController::leaveForDeviceList() {
    // Whatever was open closes with it, the download dialog included.
    _leavingForDeviceList();
    _platform.returnToDeviceList();
}

void DeviceController::onConnectedChanged(bool connected) {
    const bool leftAlready = std::exchange(_connectionLeft, false);
    // However the connection ended (unplugged, lost on a failed command,
    // cancelled), no page of that meter stays open; the screens do not
    // leave a meter twice. (Told on a change only: the directory was
    // connected just before when it is not now.)
    if (!connected && !leftAlready)
        leaveForDeviceList();
}

QCoro::Task<> DeviceController::scanDevices() {
    if (isConnected())
        co_return;
    if (!_state.chartWithoutMeter()) {
        _state.clearAllData();
        _state.refreshChart();
    }
    co_await _usb.scanDevices();
}

QCoro::Task<MeterStatus> DeviceController::connectDevice(DeviceEntry device) {
    // A delayed disconnect still pending was meant for a meter that has gone;
    // it must not close the one connected now.
    _disconnectTimer.stop();
    OperationPlatform &platform = _platform;
    _state.clearAllData();
    _state.refreshChart();
    const MeterStatus outcome = co_await _usb.connectDevice(std::move(device));
    if (!outcome)
        platform.showNotification(ConnectionFailure::title(), ConnectionFailure::message(outcome.error()));
    co_return outcome;
}

QCoro::Task<> DeviceController::disconnect() {
    co_await _usb.disconnectDevice();
}

QCoro::Task<bool> DeviceController::eraseData() {
    // The platform outlives the controller; the controller is not touched
    // after the wait.
    OperationPlatform &platform = _platform;
    const bool erased = (co_await _usb.eraseData()).ok();
    if (!erased)
        platform.showNotification(QStringLiteral("Error"), QStringLiteral("Failed to erase data"),
                                  OperationLooks::error());
    co_return erased;
}

bool DeviceController::downloadUnderWay() const {
    return _state.isAcquiring() || _usb.isReceiving();
}

QCoro::Task<bool> DeviceController::sendSampleRate(SamplingInterval interval, bool reportFailure) {
    if (downloadUnderWay()) {
        _platform.showNotification(QStringLiteral("Tips"), QStringLiteral("Receiving data cannot send data!"));
        co_return false;
    }
    OperationPlatform &platform = _platform;
    const bool sent = (co_await _usb.setSamplingRate(interval)).ok();
    if (!sent && reportFailure)
        platform.showNotification(QStringLiteral("Error"), QStringLiteral("Failed to change the sample rate"),
                                  OperationLooks::error());
    co_return sent;
}

QCoro::Task<bool> DeviceController::applySampleRate(SamplingInterval interval, bool reportFailure) {
    std::weak_ptr<int> alive = _aliveToken;
    const bool sent = co_await sendSampleRate(interval, reportFailure);
    if (!sent || !alive.lock())
        co_return false;
    // Only now does the meter log at this interval, so only now may the
    // download filter follow it.
    _state.sampleRate.set(interval);
    co_return true;
}

using namespace std::chrono_literals;

namespace {
OperationPlatform::NotificationLook briefSuccess() {
    OperationPlatform::NotificationLook look = OperationLooks::success();
    look.durationMs = 1000;
    return look;
}
} // namespace

QCoro::Task<bool> DeviceController::changeSampleRate(SamplingInterval interval) {
    OperationPlatform &platform = _platform;
    const bool applied = co_await applySampleRate(interval);
    if (applied)
        platform.showNotification(QStringLiteral("Success"),
                                  QStringLiteral("Sample rate changed to ") + SamplingIntervals::rateDescription(interval),
                                  briefSuccess());
    co_return applied;
}

QCoro::Task<bool> DeviceController::eraseMeter() {
    OperationPlatform &platform = _platform;
    std::weak_ptr<int> alive = _aliveToken;
    QCoro::Task<bool> rate = applySampleRate(SamplingInterval::Seconds1, false);
    co_await QCoro::sleepFor(100ms);
    if (!alive.lock())
        co_return false;
    const bool erased = co_await eraseData();
    co_await std::move(rate);
    if (erased)
        platform.showNotification(QStringLiteral("Tips"), QStringLiteral("Data erase command sent"), briefSuccess());
    co_return erased;
}

void DeviceController::requestDeviceListRefresh() {
    _refreshRequestTime = nowMs();
    _refreshTimer.start(); // cancels and restarts a pending one
}

QCoro::Task<> DeviceController::scanUnlessScanning() {
    std::weak_ptr<int> alive = _aliveToken;
    _isScanning = true;
    _lastScanTime = nowMs();
    co_await scanDevices();
    if (alive.lock())
        _isScanning = false;
}

void DeviceController::checkAndHandleDisconnection(const QString &path) {
    const auto &device = _usb.currentDevice();
    if (device && MeterRecognition::isSameDevice(*device, path))
        _disconnectTimer.start();
}

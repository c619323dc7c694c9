// SPDX-License-Identifier: MIT
// Connection manager: hot-plug bookkeeping, scanning, connecting and the
// clean-up paths. Commands are in usb_util_protocol.cpp, the download in
// usb_util_download.cpp.
#include "meter/usb_util.h"

#include "base/common_util.h"
#include "core/log_line.h"
#include "meter/hid_errors.h"
#include "meter/hid_layer.h"
#include "meter/hotplug_notifier.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

using namespace std::chrono_literals;

// The object is never deleted, so its destructor does not run at exit, when other statics may
// already be gone.
UsbUtil &UsbUtil::instance() {
    static UsbUtil *usb = new UsbUtil(); // lives for the whole process
    return *usb;
}

UsbUtil::UsbUtil(QObject *parent) : QObject(parent) {}

// The _alive flag is shared with handleTargetDeviceDisconnected, which may still be suspended.
// Clearing it tells that coroutine not to touch this object when it resumes.
UsbUtil::~UsbUtil() {
    *_alive = false;
    _pollingActive = false;
    delete _pollTimer;
    _pollTimer = nullptr;
}

void UsbUtil::addLog(const QString &message, bool isError) {
    const QString line = LogLine::build(message, isError, CommonUtil::getCurrentTimestamp());
    logs.modify([&line](QStringList &lines) { LogLine::prepend(lines, line); });
}

// Subscribes only after listening has started, so a failed start leaves no handlers behind. A
// failure goes to the log and the status text and is not passed on to the awaiting caller. Call it
// once: each successful call adds another pair of handlers, and every event would then be handled
// twice.
QCoro::Task<> UsbUtil::initializeUsbListener() {
    try {
        auto &notifier = HotplugNotifier::instance();
        co_await notifier.startHotplugListening();
        _hotplugSubscriptions.push_back(
            notifier.onDeviceArrived([this](const HotplugEvent &event) { _handleUsbDeviceConnected(event.path); }));
        _hotplugSubscriptions.push_back(
            notifier.onDeviceRemoved([this](const HotplugEvent &event) { _handleUsbDeviceDisconnected(event.path); }));
        addLog(QStringLiteral("🟢 USB设备监听已启动"));
        statusText.set(QStringLiteral("USB monitoring is running..."));
    } catch (const std::exception &e) {
        addLog(QStringLiteral("🔴 USB监听启动失败: ") + errorText(e), true);
        statusText.set(QStringLiteral("USB listening boot failed"));
    }
}

void UsbUtil::_handleUsbDeviceConnected(const QString &path) {
    const QString stamp = CommonUtil::getCurrentTimestamp();
    // A path reported twice is listed once, which keeps the count in updateDeviceList right; the
    // log line and the event still go out both times.
    if (!connectedUsbPaths().contains(path))
        connectedUsbPaths.modify([&path](QStringList &paths) { paths.append(path); });
    QString text = QStringLiteral("[") + stamp + QStringLiteral("] 🟢 USB设备连接: ") + path;
    if (CommonUtil::isTargetDevice(path)) {
        text += QStringLiteral(" [目标设备]");
        statusText.set(QStringLiteral("Device was detected: ") + path);
    } else {
        statusText.set(QStringLiteral("USB connected: ") + path);
    }
    addLog(text);
    updateDeviceList();
    CommonUtil::sendUsbDeviceEvent(QStringLiteral("connected"), path);
}

// Removes the path first, so that updateDeviceList and the check for an empty list at the end see
// the state after the removal.
void UsbUtil::_handleUsbDeviceDisconnected(const QString &path) {
    const QString stamp = CommonUtil::getCurrentTimestamp();
    if (connectedUsbPaths().contains(path))
        connectedUsbPaths.modify([&path](QStringList &paths) { paths.removeAll(path); });
    QString text = QStringLiteral("[") + stamp + QStringLiteral("] 🔴 USB设备断开: ") + path;
    if (CommonUtil::isTargetDevice(path)) {
        text += QStringLiteral(" [目标设备]");
        // The path must name the open meter: unplugging a second one must not end the connection
        // or its download.
        if (currentDevice() && CommonUtil::isSameDevice(*currentDevice(), path))
            handleTargetDeviceDisconnected(path); // runs on by itself
    }
    addLog(text);
    updateDeviceList();
    CommonUtil::sendUsbDeviceEvent(QStringLiteral("disconnected"), path);
    if (connectedUsbPaths().isEmpty())
        statusText.set(QStringLiteral("No USB device connection"));
}

// The count and the list_updated event go out even for an empty list, so listeners also learn that
// the last device has gone. The paths are copied first, so the loop runs over one fixed list.
void UsbUtil::updateDeviceList() {
    const QStringList paths = connectedUsbPaths();
    addLog(QStringLiteral("USB设备状态更新: %1 个设备连接").arg(paths.size()));
    CommonUtil::sendUsbDeviceEvent(QStringLiteral("list_updated"), QString());
    if (paths.isEmpty())
        return;
    addLog(QStringLiteral("当前连接的USB设备:"));
    for (const QString &path : paths)
        addLog(QStringLiteral("  - ") + path + QStringLiteral(" [") +
               (CommonUtil::isTargetDevice(path) ? QStringLiteral("目标设备") : QStringLiteral("其他设备")) +
               QStringLiteral("]"));
}

// Takes the path by value because the coroutine outlives the handler that starts it, and a
// reference could dangle after the first suspension.
QCoro::Task<> UsbUtil::handleTargetDeviceDisconnected(QString path) {
    // A copy of the shared flag itself, readable even after this object has been destroyed.
    const auto alive = _alive;
    try {
        addLog(QStringLiteral("目标设备已断开: ") + path + QStringLiteral("，执行断开操作"));
        co_await stopDataAcquisitionSafely(StopReason::DeviceRemoved);
        // The rest runs after the removal handler that started us has finished.
        co_await QCoro::sleepFor(0ms);
        // The object may have been destroyed during the waits above, so this check must come
        // before any further use of a member.
        if (!*alive)
            co_return;
        cleanupHidConnection();
        addLog(QStringLiteral("设备已安全断开，准备重连"));
    } catch (const std::exception &e) {
        addLog(QStringLiteral("断开操作失败: ") + errorText(e), true);
    }
    // Outside the try block, so a download also ends when the clean-up failed. If it has already
    // ended, endDownload does nothing.
    if (*alive)
        endDownload(MeterError{MeterError::Kind::Lost, {}});
}

// Polling stops before the device is closed, so that no poll meets a closed handle. The inner try
// keeps a failed close from skipping the resets after it; without them the window would go on
// showing a connection. With no current device, only the state is reset.
void UsbUtil::cleanupHidConnection() {
    try {
        stopDataPolling();
        if (const auto device = currentDevice()) {
            try {
                HidLayer::instance().closeDevice(*device);
            } catch (const std::exception &) {
                // the meter is gone either way; the entry is dropped below
            }
        }
        currentDevice.set(std::nullopt);
        isConnected.set(false);
        statusText.set(QStringLiteral("设备已断开"));
        _resetReceptionState();
    } catch (const std::exception &e) {
        addLog(QStringLiteral("清理HID连接失败: ") + errorText(e), true);
    }
}

// Compares ids and not paths, so it tells whether a meter of the same kind is listed. A listing
// that fails counts as not available.
bool UsbUtil::_isDeviceStillAvailable(const DeviceEntry &device) {
    try {
        const QList<DeviceEntry> devices = HidLayer::instance().listDevices();
        return std::any_of(devices.begin(), devices.end(), [&device](const DeviceEntry &d) {
            return d.vendorId == device.vendorId && d.productId == device.productId;
        });
    } catch (const std::exception &) {
        return false;
    }
}

// The connection state is reset before the download ends, so whoever reacts to the end already
// finds the meter disconnected.
void UsbUtil::_handleDeviceDisconnected(const MeterError &cause) {
    addLog(QStringLiteral("检测到设备已断开，清理连接状态"));
    _consecutiveFailures = 0;
    _lastDataTime.reset();
    cleanupHidConnection();
    stopDataPolling();
    statusText.set(QStringLiteral("设备已断开"));
    // Whichever step noticed first, a download ends because the meter is
    // gone; a report that could not be written is its detail.
    const bool writeFailed = cause.kind == MeterError::Kind::WriteFailed || cause.kind == MeterError::Kind::ShortWrite;
    // A ShortWrite with a detail text becomes Lost with that same text; a TimedOut passes through
    // as it is.
    endDownload(writeFailed ? MeterError{MeterError::Kind::Lost, cause.detail} : cause);
}

// The first outcome wins: several clean-up paths may call this for one download, and the running
// flag turns the later calls into no-ops. The outcome is stored only when someone awaits it.
void UsbUtil::endDownload(MeterResult<EnergyRecords> outcome) {
    if (!_downloadRunning)
        return;
    _downloadRunning = false;
    // The outcome is an object of its own, so clearing these records does not empty it.
    _decodedRecords.clear();
    if (_outcomeAwaited)
        _downloadOutcome.emplace(std::move(outcome));
    // Queued, so that it runs from the event loop after the current clean-up has returned and not
    // in the middle of it.
    QMetaObject::invokeMethod(this, &UsbUtil::downloadEnded, Qt::QueuedConnection);
}

// Finding no meter is a success with an empty list; an error means that the listing itself threw.
QCoro::Task<MeterResult<QList<DeviceEntry>>> UsbUtil::scanDevices() {
    try {
        statusText.set(QStringLiteral("Scan devices..."));
        addLog(QStringLiteral("扫描HID设备..."));
        const QList<DeviceEntry> all = HidLayer::instance().listDevices();
        // Filters first, then reduces what is left to one entry per device, and the same list is
        // shown and returned.
        deviceList.set(oneEntryPerDevice(CommonUtil::instance().filterJoulixDevices(all)));
        if (!deviceList().isEmpty()) {
            addLog(QStringLiteral("找到 %1 个设备").arg(deviceList().size()));
            statusText.set(QStringLiteral("Scan completed"));
        } else {
            addLog(QStringLiteral("未找到设备"));
            statusText.set(QStringLiteral("No devices"));
        }
        co_return deviceList();
    } catch (const std::exception &e) {
        addLog(QStringLiteral("扫描失败: ") + errorText(e), true);
        statusText.set(QStringLiteral("Scan error"));
        // Listing fails only when the library cannot be used.
        co_return MeterError{MeterError::Kind::LibraryMissing, meterErrorOf(e).detail};
    }
}

// Holds its own copy of the device, which must last across the wait below. An open connection is
// closed first, and that ends a running download as Cancelled.
QCoro::Task<MeterStatus> UsbUtil::connectDevice(DeviceEntry device) {
    try {
        if (isConnected() && currentDevice()) {
            addLog(QStringLiteral("已有设备连接，先断开当前连接"));
            co_await disconnectDevice();
        }
        statusText.set(QStringLiteral("Connecting..."));
        addLog(QStringLiteral("连接: ") + device.productName);
        HidLayer::instance().openDevice(device);
        // Set only after openDevice has returned, so a throw from it never leaves the new device
        // marked as connected.
        currentDevice.set(device);
        isConnected.set(true);
        statusText.set(QStringLiteral("Connected: ") + device.productName);
        addLog(QStringLiteral("设备连接成功"));
        // Failures and times of an earlier connection must not count against this one.
        _consecutiveFailures = 0;
        _lastDataTime.reset();
        co_return meterOk();
    } catch (const std::exception &e) {
        addLog(QStringLiteral("连接失败: ") + errorText(e), true);
        currentDevice.set(std::nullopt);
        isConnected.set(false);
        statusText.set(QStringLiteral("连接失败"));
        // Null for an exception from elsewhere, whose own text then becomes the detail.
        const auto *hid = dynamic_cast<const HidException *>(&e);
        co_return MeterError{hid && hid->step() == HidException::Step::Library ? MeterError::Kind::LibraryMissing
                                                                                : MeterError::Kind::OpenFailed,
                             hid ? hid->message() : errorText(e)};
    }
}

// Polling stops before the close, as in cleanupHidConnection. The entry is copied out because
// currentDevice is emptied afterwards.
QCoro::Task<> UsbUtil::disconnectDevice() {
    try {
        stopDataPolling();
        const auto device = currentDevice();
        if (device)
            HidLayer::instance().closeDevice(*device);
        currentDevice.set(std::nullopt);
        isConnected.set(false);
        statusText.set(QStringLiteral("Disconnect"));
        addLog(QStringLiteral("设备已断开"));
    } catch (const std::exception &e) {
        addLog(QStringLiteral("断开连接错误: ") + errorText(e), true);
    }
    // Reached even when closing threw, so a waiting download is not left hanging. Cancelled marks
    // a deliberate disconnect, while an unplugged meter gives Lost.
    endDownload(MeterError{MeterError::Kind::Cancelled, {}});
    co_return;
}

// SPDX-License-Identifier: MIT
// Connection manager: hot-plug bookkeeping, scanning, and the connection to
// one meter through its link.
#include "meter/meter_directory.h"

#include "meter/meter_recognition.h"
#include "core/log_line.h"
#include "meter/hid_errors.h"
#include "meter/hid_layer.h"
#include "meter/hotplug_notifier.h"

// Keeps track of the meters plugged in and holds the link to the connected one. Hot-plug events
// update the path list, scans fill deviceList, and connectDevice() opens a link whose signals are
// passed on as the directory's own. Commands go to that link, or log that nothing is connected
// when there is none. A link that closes comes back through onLinkClosed(), which clears the
// connection state. Observers depend on the order of updates: the link is set before isConnected
// turns true and dropped before it turns false.
MeterDirectory::MeterDirectory(QObject *parent) : QObject(parent) {}

MeterDirectory::~MeterDirectory() {
    // Cut the signals before closing, so that the link's closed signal cannot run onLinkClosed()
    // on a directory being destroyed.
    for (const auto &connection : _linkConnections)
        disconnect(connection);
    if (_link)
        _link->close();
}

void MeterDirectory::addLog(const QString &message, bool isError) {
    const QString line = LogLine::build(message, isError, LogLine::clockStampNow());
    logs.modify([&line](QStringList &lines) { LogLine::prepend(lines, line); });
}

QCoro::Task<> MeterDirectory::initializeUsbListener() {
    try {
        auto &notifier = HotplugNotifier::instance();
        co_await notifier.startHotplugListening();
        // The listeners capture this, so their subscriptions are kept as members. Each call adds
        // another pair, so a second call would make every event be handled twice.
        _hotplugSubscriptions.push_back(
            notifier.onDeviceArrived([this](const HotplugEvent &event) { handleUsbDeviceConnected(event.path); }));
        _hotplugSubscriptions.push_back(
            notifier.onDeviceRemoved([this](const HotplugEvent &event) { handleUsbDeviceDisconnected(event.path); }));
        addLog(QStringLiteral("🟢 USB设备监听已启动"));
        statusText.set(QStringLiteral("USB monitoring is running..."));
    } catch (const std::exception &e) {
        addLog(QStringLiteral("🔴 USB监听启动失败: ") + errorText(e), true);
        statusText.set(QStringLiteral("USB listening boot failed"));
    }
}

void MeterDirectory::handleUsbDeviceConnected(const QString &path) {
    const QString stamp = LogLine::clockStampNow();
    // A repeated arrival of the same path keeps one entry, though it is still logged and
    // signalled.
    if (!connectedUsbPaths().contains(path))
        connectedUsbPaths.modify([&path](QStringList &paths) { paths.append(path); });
    QString text = QStringLiteral("[") + stamp + QStringLiteral("] 🟢 USB设备连接: ") + path;
    if (MeterRecognition::looksLikeTargetPath(path)) {
        text += QStringLiteral(" [目标设备]");
        statusText.set(QStringLiteral("Device was detected: ") + path);
    } else {
        statusText.set(QStringLiteral("USB connected: ") + path);
    }
    addLog(text);
    updateDeviceList();
    emit deviceArrived(path);
}

void MeterDirectory::handleUsbDeviceDisconnected(const QString &path) {
    const QString stamp = LogLine::clockStampNow();
    if (connectedUsbPaths().contains(path))
        connectedUsbPaths.modify([&path](QStringList &paths) { paths.removeAll(path); });
    QString text = QStringLiteral("[") + stamp + QStringLiteral("] 🔴 USB设备断开: ") + path;
    if (MeterRecognition::looksLikeTargetPath(path)) {
        text += QStringLiteral(" [目标设备]");
        // Only the connected meter's own removal concerns the link; unplugging another meter
        // leaves the connection alone.
        if (_link && MeterRecognition::isSameDevice(_link->device(), path))
            _link->meterRemoved(); // runs on by itself
    }
    addLog(text);
    updateDeviceList();
    emit deviceLeft(path);
    // With two paths listed, the first removal leaves the status as it was and the second sets
    // this text. It comes after the signal, so deviceLeft listeners still see the earlier status.
    if (connectedUsbPaths().isEmpty())
        statusText.set(QStringLiteral("No USB device connection"));
}

// Logs a count, a heading and one line per path: two paths give four lines. As addLog() prepends,
// the list shows them in reverse, with the last path on top and the count lowest.
void MeterDirectory::updateDeviceList() {
    const QStringList paths = connectedUsbPaths();
    addLog(QStringLiteral("USB设备状态更新: %1 个设备连接").arg(paths.size()));
    if (paths.isEmpty())
        return;
    addLog(QStringLiteral("当前连接的USB设备:"));
    for (const QString &path : paths)
        addLog(QStringLiteral("  - ") + path + QStringLiteral(" [") +
               (MeterRecognition::looksLikeTargetPath(path) ? QStringLiteral("目标设备") : QStringLiteral("其他设备")) +
               QStringLiteral("]"));
}

// Runs without suspending, so the listing blocks the caller's thread. Both outcomes emit
// scanned(), so whoever waits for that signal is released after a failure too.
QCoro::Task<MeterResult<QList<DeviceEntry>>> MeterDirectory::scanDevices() {
    try {
        statusText.set(QStringLiteral("Scan devices..."));
        addLog(QStringLiteral("扫描HID设备..."));
        const QList<DeviceEntry> all = HidLayer::instance().listDevices();
        // Set before scanned() is emitted, so listeners can read the result from it.
        deviceList.set(oneEntryPerDevice(MeterRecognition::metersAmong(all)));
        if (!deviceList().isEmpty()) {
            addLog(QStringLiteral("找到 %1 个设备").arg(deviceList().size()));
            statusText.set(QStringLiteral("Scan completed"));
        } else {
            addLog(QStringLiteral("未找到设备"));
            statusText.set(QStringLiteral("No devices"));
        }
        emit scanned();
        co_return deviceList();
    } catch (const std::exception &e) {
        // deviceList is not touched on this path and still holds what the previous successful scan
        // found.
        addLog(QStringLiteral("扫描失败: ") + errorText(e), true);
        statusText.set(QStringLiteral("Scan error"));
        emit scanned();
        // Listing fails only when the library cannot be used.
        co_return MeterError{MeterError::Kind::LibraryMissing, meterErrorOf(e).detail};
    }
}

// Drops everything tied to the previous link before wiring the new one; otherwise an old link
// still finishing its work would mix its signals with the new meter's.
void MeterDirectory::follow(const std::shared_ptr<MeterLink> &link) {
    for (const auto &connection : _linkConnections)
        disconnect(connection);
    _linkConnections.clear();
    _linkSubscriptions.clear();
    // A plain pointer, so that the connection stored on the link does not hold the link alive. The
    // closed handler only compares it.
    MeterLink *raw = link.get();
    _linkSubscriptions.push_back(link->isReceiving.subscribe([this](const bool &on) { emit receivingChanged(on); }));
    _linkConnections.push_back(connect(raw, &MeterLink::packetStored, this, &MeterDirectory::packetStored));
    _linkConnections.push_back(connect(raw, &MeterLink::downloadEnded, this, &MeterDirectory::downloadEnded));
    _linkConnections.push_back(connect(raw, &MeterLink::recordsDecoded, this, &MeterDirectory::recordsDecoded));
    _linkConnections.push_back(connect(raw, &MeterLink::pollingFailed, this, &MeterDirectory::pollingFailed));
    _linkConnections.push_back(
        connect(raw, &MeterLink::closed, this, [this, raw](std::optional<MeterError>) { onLinkClosed(raw); }));
}

void MeterDirectory::onLinkClosed(const MeterLink *link) {
    // Only the current link may clear the state. Once _link is empty the comparison fails as well,
    // so a late or repeated close changes nothing.
    if (_link.get() != link)
        return;
    // The link stays alive as long as its own work runs; the directory lets
    // go of it but still follows its signals until another meter is
    // connected.
    _link.reset();
    // The link is already gone here, so observers woken by these two changes find link() empty.
    currentDevice.set(std::nullopt);
    isConnected.set(false);
}

// The detail stays empty because the callers have logged the reason by the time they return this.
MeterError MeterDirectory::notConnected() {
    return {MeterError::Kind::Lost, {}};
}

// The device is taken by value because the coroutine may suspend while disconnecting, and a
// reference could dangle by the time it resumes.
QCoro::Task<MeterStatus> MeterDirectory::connectDevice(DeviceEntry device) {
    if (isConnected() && currentDevice()) {
        addLog(QStringLiteral("已有设备连接，先断开当前连接"));
        // Awaited so that the old link is closed and the state cleared before another meter is
        // opened.
        co_await disconnectDevice();
    }
    statusText.set(QStringLiteral("Connecting..."));
    addLog(QStringLiteral("连接: ") + device.productName);
    QString failureText;
    // A failure comes back twice: as a typed error for the caller and as text for the log.
    MeterResult<std::shared_ptr<MeterLink>> opened = MeterLink::open(device, &failureText);
    if (!opened) {
        addLog(QStringLiteral("连接失败: ") + failureText, true);
        currentDevice.set(std::nullopt);
        isConnected.set(false);
        statusText.set(QStringLiteral("连接失败"));
        co_return opened.error();
    }
    _link = opened.value();
    // Follow the link before announcing the connection, so a command issued by an observer of
    // isConnected already has its signals forwarded.
    follow(_link);
    currentDevice.set(device);
    isConnected.set(true);
    statusText.set(QStringLiteral("Connected: ") + device.productName);
    addLog(QStringLiteral("设备连接成功"));
    co_return meterOk();
}

QCoro::Task<> MeterDirectory::disconnectDevice() {
    // The local copy keeps the link alive through close(), since onLinkClosed() resets _link while
    // that call is still running.
    if (const std::shared_ptr<MeterLink> link = _link)
        link->close(); // lets go of it through onLinkClosed
    // Repeated here so the state is also cleared when there was no link to close.
    currentDevice.set(std::nullopt);
    isConnected.set(false);
    statusText.set(QStringLiteral("Disconnect"));
    addLog(QStringLiteral("设备已断开"));
    co_return;
}

QCoro::Task<> MeterDirectory::startDataAcquisition() {
    // Holding a copy across the await matters: the meter may be unplugged meanwhile, which empties
    // _link while the download coroutine still uses the object.
    if (const std::shared_ptr<MeterLink> link = _link) {
        co_await link->startDownload();
        co_return;
    }
    addLog(QStringLiteral("启动数据采集..."));
    addLog(QStringLiteral("❌ 设备未连接，无法启动数据采集"), true);
    statusText.set(QStringLiteral("Device is not connected."));
}

QCoro::Task<MeterResult<EnergyRecords>> MeterDirectory::downloadRecords() {
    if (const std::shared_ptr<MeterLink> link = _link)
        co_return co_await link->download();
    // _link is empty here, so this call takes the branch that only logs and sets the status.
    co_await startDataAcquisition(); // logs why there is nothing to download
    co_return notConnected();
}

QCoro::Task<MeterStatus> MeterDirectory::endReceiveData() {
    // As in the other commands, the copy outlasts the await and the link's own status is returned
    // unchanged.
    if (const std::shared_ptr<MeterLink> link = _link)
        co_return co_await link->endTransfer();
    addLog(QStringLiteral("设备未连接，无法结束接收"), true);
    co_return notConnected();
}

QCoro::Task<MeterStatus> MeterDirectory::eraseData() {
    if (const std::shared_ptr<MeterLink> link = _link)
        co_return co_await link->erase();
    addLog(QStringLiteral("设备未连接，无法擦除数据"), true);
    co_return notConnected();
}

QCoro::Task<MeterStatus> MeterDirectory::setSamplingRate(SamplingInterval interval) {
    if (const std::shared_ptr<MeterLink> link = _link)
        co_return co_await link->setSamplingInterval(interval);
    addLog(QStringLiteral("设备未连接，无法设置采样率"), true);
    co_return notConnected();
}

// Returns no status, so callers learn of the end through downloadEnded or the log. Without a link
// it completes at once and emits no signal.
QCoro::Task<> MeterDirectory::stopDownload(StopReason reason) {
    if (const std::shared_ptr<MeterLink> link = _link) {
        co_await link->stopDownload(reason);
        co_return;
    }
    // No meter, so no download: the stop is logged all the same.
    const QString reasonLine = MeterLink::stopReasonText(reason);
    addLog(QStringLiteral("安全停止数据采集 - 原因: ") + reasonLine);
    addLog(QStringLiteral("✅ 数据采集已安全停止"));
    statusText.set(QStringLiteral("数据采集已安全停止: ") + reasonLine);
}

// SPDX-License-Identifier: MIT
// One opened meter: opening, closing, the lost-meter paths and its log.
// Commands are in meter_link_commands.cpp, the download in
// meter_link_download.cpp.
#include "meter/meter_link.h"

#include "core/log_line.h"
#include "meter/hid_errors.h"
#include "meter/hid_layer.h"
#include <QCoreApplication>

#include <QCoro/QCoroTimer>
#include <QTimer>

using namespace std::chrono_literals;

MeterLink::MeterLink(DeviceEntry device) : _device(std::move(device)) {}

MeterResult<std::shared_ptr<MeterLink>> MeterLink::open(const DeviceEntry &device, QString *failureText) {
    // Another process's meter is not opened at all: its download would be
    // cut short by ours.
    MeterResult<std::shared_ptr<MeterLock::Hold>> hold = MeterLock::take(device.path);
    if (!hold) {
        if (failureText)
            *failureText = hold.error().detail;
        return hold.error();
    }
    try {
        HidLayer::instance().openDevice(device);
    } catch (const std::exception &e) {
        if (failureText)
            *failureText = errorText(e);
        if (dynamic_cast<const HidException *>(&e))
            return meterErrorOf(e);
        return MeterError{MeterError::Kind::OpenFailed, errorText(e)};
    }
    // Deleted on the event loop: a signal of the link may be what let go of it.
    std::shared_ptr<MeterLink> link(new MeterLink(device), [](MeterLink *l) { l->deleteLater(); });
    link->_open = true;
    link->_hold = std::move(hold.value());
    return link;
}

MeterLink::~MeterLink() {
    _pollingActive = false;
    delete _pollTimer;
    _pollTimer = nullptr;
    if (_open) {
        try {
            HidLayer::instance().closeDevice(_device);
        } catch (const std::exception &) {
            // the process is letting go of the meter either way
        }
    }
}

void MeterLink::addLog(const QString &message, bool isError) {
    const QString line = LogLine::build(message, isError, LogLine::clockStampNow());
    logs.modify([&line](QStringList &lines) { LogLine::prepend(lines, line); });
}

QCoro::Task<> MeterLink::meterRemoved() {
    const auto self = shared_from_this();
    try {
        addLog(QStringLiteral("目标设备已断开: ") + _device.path + QStringLiteral("，执行断开操作"));
        co_await stopDownload(StopReason::DeviceRemoved);
        // The rest runs after the removal handler that started us has finished.
        co_await QCoro::sleepFor(0ms);
        cleanupHidConnection(MeterError{MeterError::Kind::Lost, {}});
        addLog(QStringLiteral("设备已安全断开，准备重连"));
    } catch (const std::exception &e) {
        addLog(QStringLiteral("断开操作失败: ") + errorText(e), true);
    }
    endDownload(MeterError{MeterError::Kind::Lost, {}});
}

void MeterLink::cleanupHidConnection(std::optional<MeterError> cause) {
    try {
        stopDataPolling();
        if (_open) {
            _open = false;
            _hold.reset();
            try {
                HidLayer::instance().closeDevice(_device);
            } catch (const std::exception &) {
                // the meter is gone either way
            }
        }
        if (!std::exchange(_closedEmitted, true))
            emit closed(cause);
        statusText.set(QStringLiteral("设备已断开"));
        resetReceptionState();
    } catch (const std::exception &e) {
        addLog(QStringLiteral("清理HID连接失败: ") + errorText(e), true);
    }
}

void MeterLink::close() {
    try {
        stopDataPolling();
        if (_open) {
            _open = false;
            _hold.reset();
            HidLayer::instance().closeDevice(_device);
        }
    } catch (const std::exception &e) {
        addLog(QStringLiteral("断开连接错误: ") + errorText(e), true);
    }
    if (!std::exchange(_closedEmitted, true))
        emit closed(std::nullopt);
    endDownload(MeterError{MeterError::Kind::Cancelled, {}});
}

bool MeterLink::isDeviceStillAvailable() {
    try {
        // By path: another meter of the same kind still plugged in is not this one.
        const QList<DeviceEntry> devices = HidLayer::instance().listDevices();
        return std::any_of(devices.begin(), devices.end(),
                           [this](const DeviceEntry &d) { return sameDevicePath(d.path, _device.path); });
    } catch (const std::exception &) {
        return false;
    }
}

void MeterLink::handleDeviceDisconnected(const MeterError &cause) {
    addLog(QStringLiteral("检测到设备已断开，清理连接状态"));
    _consecutiveFailures = 0;
    _lastDataTime.reset();
    // Whichever step noticed first, a download ends because the meter is
    // gone; a report that could not be written is its detail.
    const bool writeFailed = cause.kind == MeterError::Kind::WriteFailed || cause.kind == MeterError::Kind::ShortWrite;
    const MeterError outcome = writeFailed ? MeterError{MeterError::Kind::Lost, cause.detail} : cause;
    cleanupHidConnection(outcome);
    stopDataPolling();
    statusText.set(QStringLiteral("设备已断开"));
    endDownload(outcome);
}

void MeterLink::endDownload(MeterResult<EnergyRecords> outcome) {
    if (!_downloadRunning)
        return;
    _downloadRunning = false;
    _decodedRecords.clear();
    if (_outcomeAwaited)
        _downloadOutcome.emplace(std::move(outcome));
    // Told on the next turn of the event loop, when the link has finished its
    // own work; the link lives until then, even when whoever held it let go
    // of it as it closed (a queued call to a deleted link would be dropped).
    if (std::shared_ptr<MeterLink> self = weak_from_this().lock())
        QTimer::singleShot(0, QCoreApplication::instance(), [self] { emit self->downloadEnded(); });
    else
        QMetaObject::invokeMethod(this, &MeterLink::downloadEnded, Qt::QueuedConnection);
}

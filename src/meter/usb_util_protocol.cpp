// SPDX-License-Identifier: MIT
// The meter's command protocol: one 4-byte output report per command
// (meter_protocol.h), and the operations that send them.
#include "base/common_util.h"
#include "meter/async_limit.h"
#include "meter/hid_errors.h"
#include "meter/hid_layer.h"
#include "meter/usb_util.h"
#include "protocol/meter_protocol.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

using namespace std::chrono_literals;

namespace {
// Lower-case digits without a prefix, so 10 gives "a"; callers add the "0x".
QString hexCode(int code) { return QString::number(code, 16); }

// The switch has no default, which lets the compiler warn when a new reason has no text. Requested
// leaves the switch and takes the text at the end.
QString reasonText(UsbUtil::StopReason reason) {
    switch (reason) {
    case UsbUtil::StopReason::DeviceRemoved:
        return QStringLiteral("设备断开");
    case UsbUtil::StopReason::Erase:
        return QStringLiteral("擦除数据");
    case UsbUtil::StopReason::SetInterval:
        return QStringLiteral("设置采样率");
    case UsbUtil::StopReason::Requested:
        break;
    }
    return QStringLiteral("正常停止");
}

// The common result for a meter that is not there or no longer open; it carries no detail text.
MeterError lost() { return {MeterError::Kind::Lost, {}}; }
} // namespace

// Reports whether the command reached the meter; every failure is logged here.
QCoro::Task<MeterStatus> UsbUtil::_sendCommand(int code) {
    // Without a connection there is nothing to send to, so a running poll is stopped and a running
    // download ends as Lost, rather than trying again on each tick.
    if (!currentDevice() || !isConnected()) {
        addLog(QStringLiteral("设备未连接或连接已失效"), true);
        _handlePollingError(QStringLiteral("设备连接失效"), lost());
        co_return lost();
    }
    // A copy, because the current device may change while the send is suspended; the open check
    // and the send then concern the same meter.
    const DeviceEntry device = *currentDevice();
    // A closed device means the meter has gone, so this takes the disconnect path instead of just
    // stopping the poll.
    if (!HidLayer::instance().isDeviceOpen(device)) {
        addLog(QStringLiteral("设备已断开（isOpen=false），无法发送命令"), true);
        _handleDeviceDisconnected(lost());
        co_return lost();
    }
    QString failure;
    // Replaced in the catch together with `failure`, and returned only when `failure` is set.
    MeterError error = lost();
    bool connectionLoss = false;
    try {
        // The code is the first byte and the fixed tail fills the rest; a data request with code 9
        // thus starts with 0x09.
        QByteArray data;
        data.append(static_cast<char>(code));
        for (const unsigned char byte : MeterProtocol::CommandTail)
            data.append(static_cast<char>(byte));
        addLog(QStringLiteral("发送 - 报告ID: 0x") + hexCode(code));
        const bool sent = co_await AsyncLimit::within(_sendReportWithGracePeriodRetry(device, data, code), kSendLimit);
        if (!sent) {
            addLog(QStringLiteral("发送报告超时，设备可能已断开"), true);
            // A send that hangs is treated as a disconnect, yet the caller and the download get
            // TimedOut, so it can be told from a meter known to be gone.
            const MeterError timedOut{MeterError::Kind::TimedOut, {}};
            _handleDeviceDisconnected(timedOut);
            co_return timedOut;
        }
        addLog(QStringLiteral("数据发送成功"));
    } catch (const std::exception &e) {
        // The handler just records what happened; the reaction follows below, outside the try.
        failure = errorText(e);
        error = meterErrorOf(e);
        connectionLoss = isConnectionLoss(e);
    }
    // A null text means that nothing was thrown. A lost connection goes to the disconnect path;
    // any other error stops the poll and ends the download but leaves the connection alone.
    if (!failure.isNull()) {
        addLog(QStringLiteral("发送失败: ") + failure, true);
        statusText.set(QStringLiteral("Send error"));
        if (connectionLoss)
            _handleDeviceDisconnected(error);
        else
            _handlePollingError(failure, error);
        co_return error;
    }
    co_return meterOk();
}

// Sends the report once; an error passes up to _sendCommand, which sorts it. The parameters are
// taken by value so that they live in the coroutine while it is suspended.
QCoro::Task<> UsbUtil::_sendReportWithGracePeriodRetry(DeviceEntry device, QByteArray data, int code) {
    co_await HidLayer::instance().sendReport(std::move(device), std::move(data), code);
}

// `error` is the text for the screen and the event, `failure` the typed result for whoever waits
// for the download.
void UsbUtil::_handlePollingError(const QString &error, const MeterError &failure) {
    try {
        addLog(QStringLiteral("❌ 数据轮询发生错误，停止数据发送"), true);
        stopDataPolling();
        _resetReceptionState();
        // After _resetReceptionState, which would otherwise replace this text with its own.
        statusText.set(QStringLiteral("Data sending error: ") + error);
        CommonUtil::sendUsbDeviceEvent(QStringLiteral("polling_error"), error);
    } catch (const std::exception &e) {
        addLog(QStringLiteral("停止发送失败: ") + errorText(e), true);
    }
    // Outside the try, so a waiting downloadRecords() gets its outcome even if one of the steps
    // above threw.
    endDownload(failure);
}

// Finishes as soon as the poll runs, not when the download is done. A start that failed shows only
// in the log, the status text and _downloadRunning, which downloadRecords checks.
QCoro::Task<> UsbUtil::startDataAcquisition() {
    try {
        addLog(QStringLiteral("启动数据采集..."));
        if (!isConnected() || !currentDevice()) {
            addLog(QStringLiteral("❌ 设备未连接，无法启动数据采集"), true);
            statusText.set(QStringLiteral("Device is not connected."));
            co_return;
        }
        // Also clears the failure count and the time of the last packet, which the reset inside
        // startDataPolling leaves alone.
        _resetReceptionState();
        startDataPolling(10);
        // Outcome and records of an earlier download are dropped here, so that downloadRecords
        // cannot return them as the result of this one.
        if (_pollingActive) {
            _downloadRunning = true;
            _downloadOutcome.reset();
            _decodedRecords.clear();
        }
        addLog(QStringLiteral("✅ 数据采集已启动，轮询间隔: 10ms"));
        statusText.set(QStringLiteral("Data collection in progress..."));
    } catch (const std::exception &e) {
        addLog(QStringLiteral("❌ 启动数据采集失败: ") + errorText(e), true);
        statusText.set(QStringLiteral("Failed startup"));
    }
}

// Turns the timer-driven download into one awaitable result: it starts the poll, then sleeps until
// endDownload has left an outcome.
QCoro::Task<MeterResult<EnergyRecords>> UsbUtil::downloadRecords() {
    const auto alive = _alive;
    // Set before the start, because records and outcome are kept only while somebody waits for
    // them.
    _outcomeAwaited = true;
    co_await startDataAcquisition();
    if (!*alive)
        co_return MeterError{MeterError::Kind::Cancelled, {}};
    // Neither running nor ended means that the download did not start. If it has already ended,
    // the loop below is skipped and the outcome returned at once.
    if (!_downloadRunning && !_downloadOutcome) {
        _outcomeAwaited = false;
        co_return lost(); // no meter to download from
    }
    // The stored outcome decides, not the signal: a wake-up that finds none simply waits again.
    while (!_downloadOutcome) {
        co_await qCoro(this, &UsbUtil::downloadEnded);
        if (!*alive)
            co_return MeterError{MeterError::Kind::Cancelled, {}};
    }
    MeterResult<EnergyRecords> outcome = std::move(*_downloadOutcome);
    // Moving the value out leaves the optional filled, so it has to be emptied explicitly or the
    // next caller would find an old outcome.
    _downloadOutcome.reset();
    _outcomeAwaited = false;
    co_return outcome;
}

// Used after a complete download as well as for one cut short. It discards the receive buffer, so
// data that is still wanted must be decoded before the call.
QCoro::Task<MeterStatus> UsbUtil::endReceiveData() {
    try {
        // Ending the transfer ends the download: no request may follow the
        // end command, and nothing received from now on is handed on.
        if (_pollingActive)
            stopDataPolling();
        if (!currentDevice()) {
            addLog(QStringLiteral("设备未连接，无法结束接收"), true);
            co_return lost();
        }
        // The meter may have been unplugged since the last command; in that case the connection is
        // dropped and no end command is sent.
        if (!_isDeviceStillAvailable(*currentDevice())) {
            addLog(QStringLiteral("设备已断开，无法结束接收"), true);
            _handleDeviceDisconnected(lost());
            co_return lost();
        }
        // The result is kept and returned after the reset, so the reception state is cleared
        // whether or not the command got through.
        MeterStatus ended = co_await _sendCommand(MeterProtocol::EndTransfer);
        _resetReceptionState();
        addLog(QStringLiteral("✅ 数据接收已结束"));
        statusText.set(QStringLiteral("数据接收结束"));
        co_return ended;
    } catch (const std::exception &e) {
        addLog(QStringLiteral("❌ 结束接收数据失败: ") + errorText(e), true);
        statusText.set(QStringLiteral("结束接收失败"));
        co_return meterErrorOf(e);
    }
}

// Stops a running download first, then sends the erase command, and clears the local data last.
// Success means that the command reached the meter; no confirmation of the erasure is read.
QCoro::Task<MeterStatus> UsbUtil::eraseData() {
    try {
        const auto device = currentDevice();
        if (!device) {
            addLog(QStringLiteral("设备未连接，无法擦除数据"), true);
            co_return lost();
        }
        if (!_isDeviceStillAvailable(*device)) {
            addLog(QStringLiteral("设备已断开，无法擦除数据"), true);
            _handleDeviceDisconnected(lost());
            co_return lost();
        }
        // Awaited, so that the end command for an interrupted transfer goes out before the erase
        // command.
        co_await stopDataAcquisitionSafely(StopReason::Erase);
        MeterStatus erased = co_await _sendCommand(MeterProtocol::Erase);
        if (!erased)
            co_return erased;
        // Reached only after a successful send; when the command fails, the local data stays as it
        // was.
        clearAllData();
        addLog(QStringLiteral("✅ 数据已成功擦除"));
        statusText.set(QStringLiteral("数据已擦除"));
        co_return erased;
    } catch (const std::exception &e) {
        addLog(QStringLiteral("❌ 擦除数据失败: ") + errorText(e), true);
        statusText.set(QStringLiteral("擦除数据失败"));
        co_return meterErrorOf(e);
    }
}

QCoro::Task<MeterStatus> UsbUtil::setSamplingRate(SamplingInterval interval) {
    // The interval in seconds is itself the command code.
    const int code = SamplingIntervals::seconds(interval);
    try {
        if (!currentDevice()) {
            addLog(QStringLiteral("设备未连接，无法设置采样率"), true);
            co_return lost();
        }
        // Only the three interval codes: any other code would be a different
        // command to the meter (5 erases its memory).
        if (!MeterProtocol::isSamplingRateCommand(code))
            throw std::invalid_argument(
                QStringLiteral("无效的采样率代码: 0x%1").arg(hexCode(code)).toStdString());
        if (!_isDeviceStillAvailable(*currentDevice())) {
            addLog(QStringLiteral("设备已断开，无法设置采样率"), true);
            _handleDeviceDisconnected(lost());
            co_return lost();
        }
        // A running download is given up for this and ends as Cancelled.
        co_await stopDataAcquisitionSafely(StopReason::SetInterval);
        MeterStatus taken = co_await _sendCommand(code);
        if (!taken)
            co_return taken;
        addLog(QStringLiteral("✅ 采样率已设置为: 0x") + hexCode(code));
        statusText.set(QStringLiteral("采样率设置完成"));
        co_return taken;
    } catch (const std::exception &e) {
        addLog(QStringLiteral("❌ 设置采样率失败: ") + errorText(e), true);
        statusText.set(QStringLiteral("设置采样率失败"));
        co_return meterErrorOf(e);
    }
}

// Stops the poll, ends an interrupted transfer on the meter, then ends the download as Cancelled.
// That last step stands after the try, so it is reached even when stopping threw.
QCoro::Task<> UsbUtil::stopDataAcquisitionSafely(StopReason reason) {
    const QString reasonLine = reasonText(reason);
    try {
        addLog(QStringLiteral("安全停止数据采集 - 原因: ") + reasonLine);
        // Read before stopDataPolling clears the flag. An idle meter has no transfer to end and
        // gets no end command.
        const bool interrupted = _pollingActive;
        stopDataPolling();
        // A download cut short leaves the meter mid-transfer: end it, unless the
        // meter has just been unplugged.
        if (interrupted && reason != StopReason::DeviceRemoved && isConnected() && currentDevice())
            co_await endReceiveData();
        addLog(QStringLiteral("✅ 数据采集已安全停止"));
        // Set after endReceiveData, which writes its own status text.
        statusText.set(QStringLiteral("数据采集已安全停止: ") + reasonLine);
    } catch (const std::exception &e) {
        addLog(QStringLiteral("❌ 安全停止数据采集失败: ") + errorText(e), true);
    }
    // An unplugged meter's download ends once the connection is cleaned up;
    // a new download may have started meanwhile.
    if (reason != StopReason::DeviceRemoved && !_pollingActive)
        endDownload(MeterError{MeterError::Kind::Cancelled, {}});
}

// Stops the poll by hand instead of through stopDataPolling, so the log gets no line about a
// manual stop or an error.
void UsbUtil::clearAllData() {
    try {
        _pollingActive = false;
        // A step still waiting for the meter belongs to the old generation and must not refill the
        // state cleared here.
        ++_pollGeneration;
        if (_pollTimer) {
            _pollTimer->stop();
            // Deleted later rather than now, since the call may come from within the timer's own
            // tick.
            _pollTimer->deleteLater();
            _pollTimer = nullptr;
        }
        isReceiving.set(false);
        // Changes the status text as well; eraseData sets its own afterwards.
        _resetReceptionState();
        _assembler.clearProcessed();
        addLog(QStringLiteral("所有数据已清除"));
    } catch (const std::exception &e) {
        addLog(QStringLiteral("❌ 清除所有数据失败: ") + errorText(e), true);
    }
}

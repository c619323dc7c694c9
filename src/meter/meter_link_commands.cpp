// SPDX-License-Identifier: MIT
// The meter's command protocol: one 4-byte output report per command
// (meter_protocol.h), and the operations of one meter link that send them.
#include "meter/async_limit.h"
#include "meter/hid_errors.h"
#include "meter/hid_layer.h"
#include "meter/meter_link.h"
#include "protocol/meter_protocol.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

using namespace std::chrono_literals;

namespace {
// Lower-case hex with no prefix and no padding, so 5 gives "5" and 16 gives "10"; the log and
// error texts put "0x" in front themselves.
QString hexCode(int code) { return QString::number(code, 16); }

// Lost with an empty detail: here the link has found the meter gone by itself, so there is no
// exception text to pass on.
MeterError lost() { return {MeterError::Kind::Lost, {}}; }
} // namespace

QString MeterLink::stopReasonText(StopReason reason) {
    // Requested leaves the switch for the shared return at the end, which also gives a value
    // outside the enum a text.
    switch (reason) {
    case StopReason::DeviceRemoved:
        return QStringLiteral("设备断开");
    case StopReason::Erase:
        return QStringLiteral("擦除数据");
    case StopReason::SetInterval:
        return QStringLiteral("设置采样率");
    case StopReason::Requested:
        break;
    }
    return QStringLiteral("正常停止");
}

// Reports whether the command reached the meter; every failure is logged here.
QCoro::Task<MeterStatus> MeterLink::sendCommand(int code) {
    // Keeps the link alive while the send is awaited, even if the caller drops its reference. It
    // needs a link owned by a shared_ptr, as open() makes it; otherwise this call throws.
    const auto self = shared_from_this();
    if (!_open) {
        // The handler stops the poll and ends a running download as lost. The poll step ignores
        // the status returned here, so it depends on that handler to learn of the failure.
        addLog(QStringLiteral("设备未连接或连接已失效"), true);
        handlePollingError(QStringLiteral("设备连接失效"), lost());
        co_return lost();
    }
    const DeviceEntry device = _device;
    // The link can still count itself open when the HID layer no longer has the handle. This path
    // then closes the link as lost, which also emits closed.
    if (!HidLayer::instance().isDeviceOpen(device)) {
        addLog(QStringLiteral("设备已断开（isOpen=false），无法发送命令"), true);
        handleDeviceDisconnected(lost());
        co_return lost();
    }
    // The failure is carried out of the catch block and handled below. A null text means nothing
    // was thrown; the initial lost() is a placeholder that is read only once the text is set.
    QString failure;
    MeterError error = lost();
    bool connectionLoss = false;
    try {
        QByteArray data;
        // The code is the first byte, followed by the fixed tail. The same code is also passed to
        // sendReport as its last argument, so the two must stay equal.
        data.append(static_cast<char>(code));
        for (const unsigned char byte : MeterProtocol::CommandTail)
            data.append(static_cast<char>(byte));
        addLog(QStringLiteral("发送 - 报告ID: 0x") + hexCode(code));
        const bool sent =
            co_await AsyncLimit::within(HidLayer::instance().sendReport(device, std::move(data), code), kSendLimit);
        // False means the two seconds of kSendLimit ran out first. That is treated as a lost meter
        // and closes the link, yet the download's outcome stays TimedOut, because
        // handleDeviceDisconnected turns only WriteFailed and ShortWrite into Lost.
        if (!sent) {
            addLog(QStringLiteral("发送报告超时，设备可能已断开"), true);
            const MeterError timedOut{MeterError::Kind::TimedOut, {}};
            handleDeviceDisconnected(timedOut);
            co_return timedOut;
        }
        addLog(QStringLiteral("数据发送成功"));
    } catch (const std::exception &e) {
        failure = errorText(e);
        error = meterErrorOf(e);
        connectionLoss = isConnectionLoss(e);
    }
    if (!failure.isNull()) {
        addLog(QStringLiteral("发送失败: ") + failure, true);
        statusText.set(QStringLiteral("Send error"));
        // A connection loss closes the link; any other failure stops the poll but leaves the link
        // open for a further command.
        if (connectionLoss)
            handleDeviceDisconnected(error);
        else
            handlePollingError(failure, error);
        co_return error;
    }
    // Success means the report went out in time. No answer is read here, so it does not show that
    // the meter carried the command out.
    co_return meterOk();
}

// Also reached by a command sent with no download running: pollingFailed is emitted all the same,
// and endDownload then does nothing.
void MeterLink::handlePollingError(const QString &error, const MeterError &failure) {
    try {
        addLog(QStringLiteral("❌ 数据轮询发生错误，停止数据发送"), true);
        // Stopping bumps the poll generation, so a step still waiting for a report drops what it
        // reads instead of feeding it to the assembler reset next.
        stopDataPolling();
        resetReceptionState();
        statusText.set(QStringLiteral("Data sending error: ") + error);
        emit pollingFailed(failure, error);
    } catch (const std::exception &e) {
        addLog(QStringLiteral("停止发送失败: ") + errorText(e), true);
    }
    // Outside the try, so that a download() waiting for its outcome gets one even if a step above
    // threw.
    endDownload(failure);
}

QCoro::Task<> MeterLink::startDownload() {
    try {
        addLog(QStringLiteral("启动数据采集..."));
        if (!_open) {
            addLog(QStringLiteral("❌ 设备未连接，无法启动数据采集"), true);
            statusText.set(QStringLiteral("Device is not connected."));
            co_return;
        }
        resetReceptionState();
        startDataPolling(10);
        // startDataPolling returns nothing and logs its own failures, so the flag shows whether
        // the poll began. The first step comes from a timer, after this function has returned, so
        // it finds the download already marked as running.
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

QCoro::Task<MeterResult<EnergyRecords>> MeterLink::download() {
    const auto self = shared_from_this();
    // Set before the start, because endDownload stores an outcome only while this flag is up.
    _outcomeAwaited = true;
    co_await startDownload();
    if (!_downloadRunning && !_downloadOutcome) {
        _outcomeAwaited = false;
        co_return lost(); // no meter to download from
    }
    // The outcome is stored before downloadEnded is queued, so it is there when its own signal
    // arrives. The loop is needed because a signal still queued from an earlier download can wake
    // this one too soon.
    while (!_downloadOutcome)
        co_await qCoro(this, &MeterLink::downloadEnded);
    MeterResult<EnergyRecords> outcome = std::move(*_downloadOutcome);
    _downloadOutcome.reset();
    _outcomeAwaited = false;
    co_return outcome;
}

QCoro::Task<MeterStatus> MeterLink::endTransfer() {
    const auto self = shared_from_this();
    try {
        // Ending the transfer ends the download: no request may follow the
        // end command, and nothing received from now on is handed on.
        if (_pollingActive)
            stopDataPolling();
        if (!_open) {
            addLog(QStringLiteral("设备未连接，无法结束接收"), true);
            co_return lost();
        }
        // Looks the meter up by path in the current device list, so an unplugged meter is noticed
        // without waiting for a send to time out.
        if (!isDeviceStillAvailable()) {
            addLog(QStringLiteral("设备已断开，无法结束接收"), true);
            handleDeviceDisconnected(lost());
            co_return lost();
        }
        MeterStatus ended = co_await sendCommand(MeterProtocol::EndTransfer);
        // This empties the assembler, so received data must be decoded before endTransfer is
        // called, as handleDataReceptionComplete does. It runs whether or not the send worked; the
        // returned status tells which.
        resetReceptionState();
        addLog(QStringLiteral("✅ 数据接收已结束"));
        statusText.set(QStringLiteral("数据接收结束"));
        co_return ended;
    } catch (const std::exception &e) {
        addLog(QStringLiteral("❌ 结束接收数据失败: ") + errorText(e), true);
        statusText.set(QStringLiteral("结束接收失败"));
        co_return meterErrorOf(e);
    }
}

QCoro::Task<MeterStatus> MeterLink::erase() {
    const auto self = shared_from_this();
    try {
        if (!_open) {
            addLog(QStringLiteral("设备未连接，无法擦除数据"), true);
            co_return lost();
        }
        if (!isDeviceStillAvailable()) {
            addLog(QStringLiteral("设备已断开，无法擦除数据"), true);
            handleDeviceDisconnected(lost());
            co_return lost();
        }
        // An active poll is stopped and its transfer ended first, so the erase command does not
        // land in the middle of a download.
        co_await stopDownload(StopReason::Erase);
        // The meter may have been lost during the stop; sendCommand checks the link again and then
        // returns lost.
        MeterStatus erased = co_await sendCommand(MeterProtocol::Erase);
        if (!erased)
            co_return erased;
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

QCoro::Task<MeterStatus> MeterLink::setSamplingInterval(SamplingInterval interval) {
    const auto self = shared_from_this();
    // The interval's length in seconds doubles as the command code sent to the meter.
    const int code = SamplingIntervals::seconds(interval);
    try {
        if (!_open) {
            addLog(QStringLiteral("设备未连接，无法设置采样率"), true);
            co_return lost();
        }
        // Only the three interval codes: any other code would be a different
        // command to the meter (5 erases its memory).
        if (!MeterProtocol::isSamplingRateCommand(code))
            throw std::invalid_argument(
                QStringLiteral("无效的采样率代码: 0x%1").arg(hexCode(code)).toStdString());
        if (!isDeviceStillAvailable()) {
            addLog(QStringLiteral("设备已断开，无法设置采样率"), true);
            handleDeviceDisconnected(lost());
            co_return lost();
        }
        co_await stopDownload(StopReason::SetInterval);
        MeterStatus taken = co_await sendCommand(code);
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

// With no poll active nothing is sent to the meter. If endTransfer finds the meter gone, it has
// already ended the download as lost, and the Cancelled outcome at the end has no effect, since
// endDownload acts once per running download.
QCoro::Task<> MeterLink::stopDownload(StopReason reason) {
    const auto self = shared_from_this();
    const QString reasonLine = stopReasonText(reason);
    try {
        addLog(QStringLiteral("安全停止数据采集 - 原因: ") + reasonLine);
        // Read before stopDataPolling, which clears the flag; read afterwards, the meter would not
        // be told to end its transfer.
        const bool interrupted = _pollingActive;
        stopDataPolling();
        // A download cut short leaves the meter mid-transfer: end it, unless the
        // meter has just been unplugged.
        if (interrupted && reason != StopReason::DeviceRemoved && _open)
            co_await endTransfer();
        addLog(QStringLiteral("✅ 数据采集已安全停止"));
        statusText.set(QStringLiteral("数据采集已安全停止: ") + reasonLine);
    } catch (const std::exception &e) {
        addLog(QStringLiteral("❌ 安全停止数据采集失败: ") + errorText(e), true);
    }
    // An unplugged meter's download ends once the connection is cleaned up;
    // a new download may have started meanwhile.
    if (reason != StopReason::DeviceRemoved && !_pollingActive)
        endDownload(MeterError{MeterError::Kind::Cancelled, {}});
}

void MeterLink::clearAllData() {
    try {
        _pollingActive = false;
        // Makes a step that is still waiting for the meter stale, so its packet cannot refill the
        // buffer cleared below.
        ++_pollGeneration;
        if (_pollTimer) {
            _pollTimer->stop();
            // Deferred, since a direct delete could destroy the timer while its own timeout is
            // being delivered.
            _pollTimer->deleteLater();
            _pollTimer = nullptr;
        }
        isReceiving.set(false);
        resetReceptionState();
        _assembler.clearProcessed();
        addLog(QStringLiteral("所有数据已清除"));
    } catch (const std::exception &e) {
        addLog(QStringLiteral("❌ 清除所有数据失败: ") + errorText(e), true);
    }
}

// SPDX-License-Identifier: MIT
// The meter's command protocol: one 4-byte output report per command
// (meter_protocol.h), and the operations that send them.
#include "meter/async_limit.h"
#include "meter/hid_errors.h"
#include "meter/hid_layer.h"
#include "meter/meter_protocol.h"
#include "meter/usb_util.h"
#include "utils/common_util.h"

#include <QTimer>

using namespace std::chrono_literals;

namespace {
constexpr auto kSendLimit = 2s;

const QString kDeviceRemovedReason = QStringLiteral("设备断开");

QString hexCode(int code) { return QString::number(code, 16); }

} // namespace

// Reports whether the command reached the meter; every failure is logged here.
QCoro::Task<bool> UsbUtil::_sendCommand(int code) {
    if (!currentDevice() || !isConnected()) {
        addLog(QStringLiteral("设备未连接或连接已失效"), true);
        _handlePollingError(QStringLiteral("设备连接失效"));
        co_return false;
    }
    const DeviceEntry device = *currentDevice();
    if (!HidLayer::instance().isDeviceOpen(device)) {
        addLog(QStringLiteral("设备已断开（isOpen=false），无法发送命令"), true);
        _handleDeviceDisconnected();
        co_return false;
    }
    QString failure;
    try {
        QByteArray data;
        data.append(static_cast<char>(code));
        for (const unsigned char byte : MeterProtocol::CommandTail)
            data.append(static_cast<char>(byte));
        addLog(QStringLiteral("发送 - 报告ID: 0x") + hexCode(code));
        const bool sent = co_await AsyncLimit::within(_sendReportWithGracePeriodRetry(device, data, code), kSendLimit);
        if (!sent) {
            addLog(QStringLiteral("发送报告超时，设备可能已断开"), true);
            _handleDeviceDisconnected();
            co_return false;
        }
        addLog(QStringLiteral("数据发送成功"));
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!failure.isNull()) {
        addLog(QStringLiteral("发送失败: ") + failure, true);
        statusText.set(QStringLiteral("Send error"));
        if (_isConnectionError(failure))
            _handleDeviceDisconnected();
        else
            _handlePollingError(failure);
        co_return false;
    }
    co_return true;
}

QCoro::Task<> UsbUtil::_sendReportWithGracePeriodRetry(DeviceEntry device, QByteArray data, int code) {
    co_await HidLayer::instance().sendReport(std::move(device), std::move(data), code);
}

bool UsbUtil::_isConnectionError(const QString &error) {
    return error.contains(QLatin1String("HidException")) || error.contains(QLatin1String("disconnected")) ||
           error.contains(QLatin1String("closed")) || error.contains(QLatin1String("not connected"));
}

void UsbUtil::_handlePollingError(const QString &error) {
    try {
        addLog(QStringLiteral("❌ 数据轮询发生错误，停止数据发送"), true);
        if (_isConnectionError(error)) {
            _handleDeviceDisconnected();
            return;
        }
        stopDataPolling();
        _resetReceptionState();
        statusText.set(QStringLiteral("Data sending error: ") + error);
        CommonUtil::sendUsbDeviceEvent(QStringLiteral("polling_error"), error);
    } catch (const std::exception &e) {
        addLog(QStringLiteral("停止发送失败: ") + errorText(e), true);
    }
}

QCoro::Task<> UsbUtil::startDataAcquisition() {
    try {
        addLog(QStringLiteral("启动数据采集..."));
        if (!isConnected() || !currentDevice()) {
            addLog(QStringLiteral("❌ 设备未连接，无法启动数据采集"), true);
            statusText.set(QStringLiteral("Device is not connected."));
            co_return;
        }
        _resetReceptionState();
        startDataPolling(10);
        addLog(QStringLiteral("✅ 数据采集已启动，轮询间隔: 10ms"));
        statusText.set(QStringLiteral("Data collection in progress..."));
    } catch (const std::exception &e) {
        addLog(QStringLiteral("❌ 启动数据采集失败: ") + errorText(e), true);
        statusText.set(QStringLiteral("Failed startup"));
    }
}

QCoro::Task<> UsbUtil::endReceiveData() {
    try {
        // Ending the transfer ends the download: no request may follow the
        // end command, and nothing received from now on is handed on.
        if (_pollingActive)
            stopDataPolling();
        if (!currentDevice()) {
            addLog(QStringLiteral("设备未连接，无法结束接收"), true);
            co_return;
        }
        if (!_isDeviceStillAvailable(*currentDevice())) {
            addLog(QStringLiteral("设备已断开，无法结束接收"), true);
            _handleDeviceDisconnected();
            co_return;
        }
        co_await _sendCommand(MeterProtocol::EndTransfer);
        _resetReceptionState();
        addLog(QStringLiteral("✅ 数据接收已结束"));
        statusText.set(QStringLiteral("数据接收结束"));
    } catch (const std::exception &e) {
        addLog(QStringLiteral("❌ 结束接收数据失败: ") + errorText(e), true);
        statusText.set(QStringLiteral("结束接收失败"));
    }
}

QCoro::Task<bool> UsbUtil::eraseData() {
    try {
        const auto device = currentDevice();
        if (!device) {
            addLog(QStringLiteral("设备未连接，无法擦除数据"), true);
            co_return false;
        }
        if (!_isDeviceStillAvailable(*device)) {
            addLog(QStringLiteral("设备已断开，无法擦除数据"), true);
            _handleDeviceDisconnected();
            co_return false;
        }
        co_await stopDataAcquisitionSafely(QStringLiteral("擦除数据"));
        // (awaited into a variable: g++ 12 mishandles a co_await inside a condition)
        const bool erased = co_await _sendCommand(MeterProtocol::Erase);
        if (!erased)
            co_return false;
        _clearAllData();
        addLog(QStringLiteral("✅ 数据已成功擦除"));
        statusText.set(QStringLiteral("数据已擦除"));
        CommonUtil::sendHidDeviceEvent(QStringLiteral("data_erased"), QVariant::fromValue(*device));
        co_return true;
    } catch (const std::exception &e) {
        addLog(QStringLiteral("❌ 擦除数据失败: ") + errorText(e), true);
        statusText.set(QStringLiteral("擦除数据失败"));
    }
    co_return false;
}

QCoro::Task<bool> UsbUtil::setSamplingRate(int code) {
    try {
        if (!currentDevice()) {
            addLog(QStringLiteral("设备未连接，无法设置采样率"), true);
            co_return false;
        }
        // Only the three interval codes: any other code would be a different
        // command to the meter (5 erases its memory).
        if (!MeterProtocol::isSamplingRateCommand(code))
            throw std::invalid_argument(
                QStringLiteral("无效的采样率代码: 0x%1").arg(hexCode(code)).toStdString());
        if (!_isDeviceStillAvailable(*currentDevice())) {
            addLog(QStringLiteral("设备已断开，无法设置采样率"), true);
            _handleDeviceDisconnected();
            co_return false;
        }
        co_await stopDataAcquisitionSafely(QStringLiteral("设置采样率"));
        const bool taken = co_await _sendCommand(code);
        if (!taken)
            co_return false;
        addLog(QStringLiteral("✅ 采样率已设置为: 0x") + hexCode(code));
        statusText.set(QStringLiteral("采样率设置完成"));
        CommonUtil::sendHidDeviceEvent(QStringLiteral("sampling_rate_changed"), code);
        co_return true;
    } catch (const std::exception &e) {
        addLog(QStringLiteral("❌ 设置采样率失败: ") + errorText(e), true);
        statusText.set(QStringLiteral("设置采样率失败"));
    }
    co_return false;
}

QCoro::Task<> UsbUtil::stopDataAcquisitionSafely(QString reason) {
    try {
        addLog(QStringLiteral("安全停止数据采集 - 原因: ") + reason);
        const bool interrupted = _pollingActive;
        stopDataPolling();
        // A download cut short leaves the meter mid-transfer: end it, unless the
        // meter has just been unplugged.
        if (interrupted && reason != kDeviceRemovedReason && isConnected() && currentDevice())
            co_await endReceiveData();
        addLog(QStringLiteral("✅ 数据采集已安全停止"));
        statusText.set(QStringLiteral("数据采集已安全停止: ") + reason);
        CommonUtil::sendHidDeviceEvent(QStringLiteral("acquisition_stopped"), reason);
    } catch (const std::exception &e) {
        addLog(QStringLiteral("❌ 安全停止数据采集失败: ") + errorText(e), true);
    }
}

void UsbUtil::_clearAllData() {
    try {
        _pollingActive = false;
        ++_pollGeneration;
        if (_pollTimer) {
            _pollTimer->stop();
            _pollTimer->deleteLater();
            _pollTimer = nullptr;
        }
        isReceiving.set(false);
        _resetReceptionState();
        _assembler.clearProcessed();
        addLog(QStringLiteral("所有数据已清除"));
    } catch (const std::exception &e) {
        addLog(QStringLiteral("❌ 清除所有数据失败: ") + errorText(e), true);
    }
}

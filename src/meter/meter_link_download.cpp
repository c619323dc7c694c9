// SPDX-License-Identifier: MIT
// The download of one meter link: a poll that requests and reads one 64-byte
// report per 10 ms step, the end-of-data rules (kept by the download
// assembler) and the buffer processing at the end.
#include "meter/async_limit.h"
#include "meter/hid_errors.h"
#include "meter/hid_layer.h"
#include "meter/meter_link.h"

#include "core/log_line.h"
#include "protocol/meter_protocol.h"
#include "protocol/record_codec.h"

#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>

using namespace std::chrono_literals;

// Every packet's bytes, as hex: on the debug console only, and only when asked
// for (QT_LOGGING_RULES="joulix.meter.packets.debug=true"); the link's own log
// keeps the steps, not the bytes.
Q_LOGGING_CATEGORY(meterPackets, "joulix.meter.packets", QtInfoMsg)

namespace {
constexpr auto kReadLimit = 2s;
constexpr qint64 kNoDataLimitMs = 5000;
constexpr int kMaxConsecutiveFailures = 5;
constexpr qint64 kSlowStepMs = 3000;
// After a stall the poll catches up on missed steps, but never by more than
// this many at once.
constexpr int kMaxCatchUpSteps = 10;
} // namespace

void MeterLink::startDataPolling(int intervalMs) {
    try {
        if (!_open) {
            addLog(QStringLiteral("❌ 未连接设备，无法启动轮询"), true);
            return;
        }
        addLog(QStringLiteral("启动数据轮询 - 间隔: %1ms").arg(intervalMs));
        stopDataPolling();
        _assembler.reset();
        _pollingActive = true;
        ++_pollGeneration;
        _pollIntervalMs = std::max(intervalMs, 1);
        _pollTimer = new QTimer(this);
        _pollTimer->setTimerType(Qt::PreciseTimer);
        _pollTimer->setSingleShot(true);
        connect(_pollTimer, &QTimer::timeout, this, [this] { pollDataCallback(); });
        _pollClock.start();
        _nextPollDeadlineMs = 0;
        schedulePollStep();
        isReceiving.set(true);
        addLog(QStringLiteral("✅ 数据轮询已启动"));
    } catch (const std::exception &e) {
        addLog(QStringLiteral("启动轮询数据失败: ") + errorText(e), true);
    }
}

void MeterLink::schedulePollStep() {
    if (!_pollTimer || !_pollingActive)
        return;
    const qint64 now = _pollClock.elapsed();
    _nextPollDeadlineMs = std::max(_nextPollDeadlineMs + _pollIntervalMs, now - kMaxCatchUpSteps * _pollIntervalMs);
    _pollTimer->start(static_cast<int>(std::max<qint64>(0, _nextPollDeadlineMs - now)));
}

void MeterLink::stopDataPolling() {
    _pollingActive = false;
    ++_pollGeneration;
    if (_pollTimer) {
        _pollTimer->stop();
        _pollTimer->deleteLater(); // we may be inside its own tick
        _pollTimer = nullptr;
    }
    isReceiving.set(false);
    addLog(_assembler.dataEnded() ? QStringLiteral("数据轮询已停止 - 数据接收完成")
                                  : QStringLiteral("数据轮询已停止 - 手动停止或发生错误"));
}

void MeterLink::resetReceptionState() {
    _assembler.reset();
    _consecutiveFailures = 0;
    isReceiving.set(false);
    _lastDataTime.reset();
    statusText.set(QStringLiteral("Data reception has been reset"));
}

QCoro::Task<> MeterLink::pollDataCallback() {
    const auto self = shared_from_this();
    if (!_pollingActive || _assembler.dataEnded()) {
        if (_pollTimer)
            _pollTimer->stop();
        co_return;
    }
    if (_pollInProgress) {
        // A step of an earlier poll is still waiting for the meter.
        schedulePollStep();
        co_return;
    }
    _pollInProgress = true;
    const quint64 generation = _pollGeneration;
    const auto current = [this, generation] { return _pollingActive && _pollGeneration == generation; };
    QElapsedTimer stepClock;
    stepClock.start();

    QString failure;
    std::optional<MeterError> failureError;
    bool connectionLoss = false;
    try {
        do {
            if (!_open || !_pollingActive)
                break;
            if (_lastDataTime && _lastDataTime->elapsed() > kNoDataLimitMs) {
                addLog(QStringLiteral("超过 5 秒未收到数据，设备可能已断开"), true);
                handleDeviceDisconnected({MeterError::Kind::Stalled, {}});
                break;
            }
            // The request's own failures are handled inside sendCommand; here
            // only its time limit counts.
            const bool sent = co_await AsyncLimit::within(
                [](QCoro::Task<MeterStatus> request) -> QCoro::Task<> { co_await std::move(request); }(
                    sendCommand(MeterProtocol::DataRequest)),
                kSendLimit);
            if (!current())
                break;
            if (!sent) {
                addLog(QStringLiteral("发送命令超时，设备可能已断开"), true);
                if (++_consecutiveFailures >= kMaxConsecutiveFailures)
                    handleDeviceDisconnected({MeterError::Kind::TimedOut, {}});
                break;
            }
            // A failed send has already stopped the poll (and maybe the
            // connection): no answer is coming, so don't wait for one.
            if (!_open)
                break;
            QByteArray packet;
            bool timedOut = false;
            try {
                packet = co_await HidLayer::instance().readReport(_device, MeterProtocol::ReportSize, kReadLimit);
            } catch (const HidTimeoutError &) {
                timedOut = true;
            }
            // Stopped while we waited (a disconnect cuts the read short, the
            // transfer may have been ended): the download is over, and what
            // the read collected must not reach it.
            if (!current())
                break;
            if (timedOut) {
                addLog(QStringLiteral("接收数据超时，无响应"), true);
                if (++_consecutiveFailures >= kMaxConsecutiveFailures) {
                    addLog(QStringLiteral("连续 %1 次无法读取数据，设备已断开").arg(_consecutiveFailures), true);
                    handleDeviceDisconnected({MeterError::Kind::TimedOut, {}});
                }
                break;
            }
            _consecutiveFailures = 0;
            _lastDataTime.emplace();
            _lastDataTime->start();
            processReceivedData(packet);
        } while (false);
    } catch (const std::exception &e) {
        failure = errorText(e);
        failureError = meterErrorOf(e);
        connectionLoss = isConnectionLoss(e);
    }
    if (!failure.isNull() && current()) {
        addLog(QStringLiteral("轮询数据失败：") + failure, true);
        if (connectionLoss) {
            addLog(QStringLiteral("❌ 数据轮询发生错误，停止数据发送"), true);
            handleDeviceDisconnected(*failureError);
        } else {
            handlePollingError(failure, *failureError);
        }
    }
    const qint64 tookMs = stepClock.elapsed();
    if (tookMs > kSlowStepMs)
        addLog(QStringLiteral("轮询回调执行时间过长: %1ms，强制释放").arg(tookMs), true);
    _pollInProgress = false;
    if (current())
        schedulePollStep();
}

void MeterLink::processReceivedData(const QByteArray &packet) {
    try {
        const bool first = !packet.isEmpty() && _assembler.firstPacketPending();
        const DownloadAssembler::Step step = _assembler.feed(packet);
        using Outcome = DownloadAssembler::Outcome;
        if (step.outcome == Outcome::Ignored)
            return;
        if (step.outcome == Outcome::Overflow) {
            handleDataOverflow();
            return;
        }
        if (first) {
            qCDebug(meterPackets).noquote() << QStringLiteral("收到第一个数据包 - 十六进制：") + LogLine::hexDump(packet);
            processFirstPacket(packet);
        } else if (!packet.isEmpty()) {
            const std::optional<QByteArray> kept = checkConsecutiveZeros(packet, step);
            if (step.ended()) {
                if (kept && !kept->isEmpty()) {
                    emit packetStored(_assembler.receivedPacketCount(), _assembler.buffer().size());
                    addLog(QStringLiteral("收到结束前的最后数据 - 长度：%1").arg(kept->size()));
                }
                addLog(QStringLiteral("数据接收完成，停止数据接收"));
                handleDataReceptionComplete();
            } else {
                emit packetStored(_assembler.receivedPacketCount(), _assembler.buffer().size());
                addLog(QStringLiteral("收到数据包 %1 - 长度：%2").arg(_assembler.receivedPacketCount()).arg(packet.size()));
                qCDebug(meterPackets).noquote() << QStringLiteral("数据内容 (HEX): ") + LogLine::hexDump(packet);
            }
        } else {
            addLog(QStringLiteral("收到空数据包"));
            checkConsecutiveZeros(packet, step);
            if (step.ended()) {
                addLog(QStringLiteral("数据接收完成，停止数据接收"));
                handleDataReceptionComplete();
            }
        }
    } catch (const std::exception &e) {
        addLog(QStringLiteral("接收数据失败：") + errorText(e), true);
    }
}

// The assembler has stored the whole first packet (it is not searched for
// zero runs); this reports it.
void MeterLink::processFirstPacket(const QByteArray &packet) {
    try {
        addLog(QStringLiteral("第一个数据包长度：%1 字节").arg(packet.size()));
        addLog(QStringLiteral("将依靠连续零字节检测来判断数据结束"));
        emit packetStored(_assembler.receivedPacketCount(), _assembler.buffer().size());
        qCDebug(meterPackets).noquote() << QStringLiteral("第一个数据包有效数据 (HEX): ") + LogLine::hexDump(packet);
    } catch (const std::exception &e) {
        addLog(QStringLiteral("接收数据失败：") + errorText(e), true);
    }
}

// Reports the assembler's end-of-data decision for one packet and returns the
// bytes it kept (none when a zero run starts the packet).
std::optional<QByteArray> MeterLink::checkConsecutiveZeros(const QByteArray &packet,
                                                           const DownloadAssembler::Step &step) {
    try {
        if (packet.isEmpty()) {
            addLog(QStringLiteral("收到空包 #%1").arg(step.zeroRunCount));
            if (step.ended())
                addLog(QStringLiteral("连续收到 %1 个空包，数据结束").arg(step.zeroRunCount));
            return packet;
        }
        if (step.outcome == DownloadAssembler::Outcome::ZeroRunEnd) {
            addLog(QStringLiteral("检测到连续 %1 个 00 字节，数据结束").arg(MeterProtocol::EndOfDataZeroRun));
            if (step.storedBytes <= 0)
                return std::nullopt;
            return packet.left(step.storedBytes);
        }
        return packet;
    } catch (const std::exception &e) {
        addLog(QStringLiteral("0000 解析数据失败：") + errorText(e), true);
        return packet;
    }
}

QCoro::Task<> MeterLink::handleDataReceptionComplete() {
    const auto self = shared_from_this();
    try {
        stopDataPolling();
        _assembler.closeData();
        processBufferedData();
        co_await endTransfer();
        statusText.set(QStringLiteral("Data reception and processing have been completed"));
        addLog(QStringLiteral("✅ 数据接收处理完成"));
    } catch (const std::exception &e) {
        addLog(QStringLiteral("数据接收完成失败: ") + errorText(e), true);
    }
    // A meter lost while the transfer was being ended has ended the download
    // already, as lost.
    endDownload(std::move(_decodedRecords));
}

// The meter never sent the end of its data: no real log is this long, so what
// came is not trusted and nothing is handed on.
QCoro::Task<> MeterLink::handleDataOverflow() {
    const auto self = shared_from_this();
    const QString reason = QStringLiteral("超过 %1 条记录仍未收到数据结束标志").arg(MeterProtocol::MaxRecords);
    try {
        stopDataPolling();
        addLog(QStringLiteral("❌ 下载失败：") + reason, true);
        _assembler.clearProcessed();
        co_await endTransfer();
        statusText.set(QStringLiteral("Data reception failed: ") + reason);
        emit pollingFailed(MeterError{MeterError::Kind::TooLong, {}}, reason);
    } catch (const std::exception &e) {
        addLog(QStringLiteral("数据接收完成失败: ") + errorText(e), true);
    }
    endDownload(MeterError{MeterError::Kind::TooLong, {}});
}

void MeterLink::processBufferedData() {
    try {
        const QByteArray &buffer = _assembler.buffer();
        if (buffer.isEmpty()) {
            addLog(QStringLiteral("缓冲区中没有数据"));
            return;
        }
        addLog(QStringLiteral("开始处理缓冲数据，总长度: %1 字节").arg(buffer.size()));
        addLog(QStringLiteral("最后一个有效数据位置: %1").arg(_assembler.lastValidDataIndex()));
        const RecordCodec::BufferDecode decoded = RecordCodec::decodeBuffer(buffer);
        if (decoded.droppedRemainder > 0)
            addLog(QStringLiteral("去掉末尾不完整记录 %1 字节").arg(decoded.droppedRemainder));
        addLog(QStringLiteral("实际有效数据结束位置：%1").arg(decoded.dataEnd));
        if (decoded.alignment > 0)
            addLog(QStringLiteral("检测到记录起始偏移 %1 字节，已自动对齐").arg(decoded.alignment));
        if (!decoded.records.isEmpty()) {
            addLog(QStringLiteral("✅ 成功解析 %1 个数据项，处理字节数: %2")
                       .arg(decoded.records.size())
                       .arg(decoded.processedBytes));
            _decodedRecords = decoded.records;
            emit recordsDecoded(decoded.records);
        } else {
            addLog(QStringLiteral("❌ 没有解析出有效数据"), true);
        }
        _assembler.clearProcessed();
    } catch (const std::exception &e) {
        addLog(QStringLiteral("处理数据失败: ") + errorText(e), true);
    }
}

// The download: a 10 ms poll that requests and reads one 64-byte report per
// step, the end-of-data rules and the buffer processing at the end.
#include "meter/async_limit.h"
#include "meter/hid_errors.h"
#include "meter/hid_layer.h"
#include "meter/record_codec.h"
#include "meter/usb_util.h"
#include "utils/common_util.h"

#include <QTimer>

using namespace std::chrono_literals;

namespace {
// The command code each poll step sends to ask the meter for its next report; the answer is read
// in the same step.
constexpr int kDataRequest = 9;
constexpr auto kSendLimit = 2s;
constexpr auto kReadLimit = 2s;
// Measured from the last read that returned, so it does not apply until a download has had its
// first one.
constexpr qint64 kNoDataLimitMs = 5000;
// Send and read timeouts share this count, and a read that returns sets it back to 0. At about 2 s
// per timeout, a meter that stays silent from the start is given up after some 10 s. Once a read
// has returned, kNoDataLimitMs acts first, because three timeouts in a row already take about 6 s.
constexpr int kMaxConsecutiveFailures = 5;
// Affects the log alone. The send and the read may each wait 2 s, so one step can last about 4 s.
constexpr qint64 kSlowStepMs = 3000;
// On a zero-run end, this many bytes of the run go back into the buffer: a
// record ends with at most 11 zero bytes of its own.
constexpr int kRunHeadKept = RecordCodec::RecordSize - 1;
} // namespace

// Returns nothing: with no current device it logs and leaves before touching the poll, so the
// caller looks at _pollingActive to learn whether a poll is running.
void UsbUtil::startDataPolling(int intervalMs) {
    try {
        if (!currentDevice()) {
            addLog(QStringLiteral("❌ 未连接设备，无法启动轮询"), true);
            return;
        }
        addLog(QStringLiteral("启动数据轮询 - 间隔: %1ms").arg(intervalMs));
        // Has to come before _pollingActive is set, because it goes through stopDataPolling, which
        // clears that flag. It also removes the timer of an earlier poll, so two timers do not
        // tick side by side.
        _stopPollingAndResetState();
        _pollingActive = true;
        _dataEnded = false;
        _pollTimer = new QTimer(this);
        _pollTimer->setTimerType(Qt::PreciseTimer);
        // The returned task is dropped, but a QCoro task starts at once and runs on without its
        // handle. Nobody waits for a step or sees its exceptions, so _pollDataCallback handles its
        // own errors and keeps steps from overlapping.
        connect(_pollTimer, &QTimer::timeout, this, [this] { _pollDataCallback(); });
        _pollTimer->start(intervalMs);
        isReceiving.set(true);
        addLog(QStringLiteral("✅ 数据轮询已启动"));
    } catch (const std::exception &e) {
        addLog(QStringLiteral("启动轮询数据失败: ") + errorText(e), true);
    }
}

// May be called with no poll running; it then just sets the flags and logs.
void UsbUtil::stopDataPolling() {
    // A step suspended in a send or read looks at this flag when it resumes and drops what it
    // received.
    _pollingActive = false;
    if (_pollTimer) {
        _pollTimer->stop();
        _pollTimer->deleteLater(); // we may be inside its own tick
        _pollTimer = nullptr;
    }
    isReceiving.set(false);
    // The wording depends on _dataEnded, so that flag must still hold its value here; callers
    // clear it afterwards.
    addLog(_dataEnded ? QStringLiteral("数据轮询已停止 - 数据接收完成")
                      : QStringLiteral("数据轮询已停止 - 手动停止或发生错误"));
}

// Leaves _consecutiveFailures and _lastDataTime as they are; _resetReceptionState is the one that
// clears those.
void UsbUtil::_stopPollingAndResetState() {
    stopDataPolling();
    _receiveBuffer.clear();
    _firstPacketPending = true;
    _zeroRunCount = 0;
    _receivedPacketCount = 0;
    _dataEnded = false;
    _endRunHead.clear();
    isReceiving.set(false);
}

// Clears the state of a reception but not the timer or _pollingActive, so a running poll has to be
// stopped separately. It also overwrites statusText, which is why callers set their own status
// after it.
void UsbUtil::_resetReceptionState() {
    _receiveBuffer.clear();
    _firstPacketPending = true;
    _zeroRunCount = 0;
    _receivedPacketCount = 0;
    _consecutiveFailures = 0;
    _dataEnded = false;
    _endRunHead.clear();
    isReceiving.set(false);
    // With an old time left here, a download started more than 5 s after the last packet would be
    // taken for a lost connection in its first step.
    _lastDataTime.reset();
    statusText.set(QStringLiteral("Data reception has been reset"));
}

// One poll step: send the request, read one report, hand it to _processReceivedData. The
// do/while(false) lets each early exit break to the common tail, which reports a failure and
// clears _pollInProgress.
QCoro::Task<> UsbUtil::_pollDataCallback() {
    if (!_pollingActive || _dataEnded) {
        if (_pollTimer)
            _pollTimer->stop();
        co_return;
    }
    // The timer ticks every few milliseconds while a step may wait seconds for the meter; ticks
    // that arrive meanwhile are dropped.
    if (_pollInProgress)
        co_return;
    _pollInProgress = true;
    // The coroutine's own copy outlives the object. After each wait it is checked before any
    // member is touched.
    const auto alive = _alive;
    QElapsedTimer stepClock;
    stepClock.start();

    QString failure;
    try {
        do {
            if (!currentDevice() || !_pollingActive)
                break;
            if (_lastDataTime && _lastDataTime->elapsed() > kNoDataLimitMs) {
                addLog(QStringLiteral("超过 5 秒未收到数据，设备可能已断开"), true);
                _handleDeviceDisconnected();
                break;
            }
            // The request's own failures are handled inside _sendCommand; here
            // only its time limit counts.
            const bool sent = co_await AsyncLimit::within(
                [](QCoro::Task<bool> request) -> QCoro::Task<> { co_await std::move(request); }(
                    _sendCommand(kDataRequest)),
                kSendLimit);
            // Checked before the result of the send, since handling a timeout already uses
            // members.
            if (!*alive)
                co_return;
            if (!sent) {
                addLog(QStringLiteral("发送命令超时，设备可能已断开"), true);
                if (++_consecutiveFailures >= kMaxConsecutiveFailures)
                    _handleDeviceDisconnected();
                break;
            }
            // A failed send has already stopped the poll (and maybe the
            // connection): no answer is coming, so don't wait for one.
            if (!_pollingActive || !currentDevice())
                break;
            QByteArray packet;
            bool timedOut = false;
            // A timeout is caught here because it is counted and retried by the next tick. Other
            // read errors reach the outer catch and stop the poll at once.
            try {
                packet = co_await HidLayer::instance().readReport(*currentDevice(), RecordCodec::ReportSize, kReadLimit);
            } catch (const HidTimeoutError &) {
                timedOut = true;
            }
            if (!*alive)
                co_return;
            if (timedOut) {
                addLog(QStringLiteral("接收数据超时，无响应"), true);
                // Failures one to four just end this step, and the next tick sends the request
                // again.
                if (++_consecutiveFailures >= kMaxConsecutiveFailures) {
                    addLog(QStringLiteral("连续 %1 次无法读取数据，设备已断开").arg(_consecutiveFailures), true);
                    _handleDeviceDisconnected();
                }
                break;
            }
            // An empty packet counts as an answer too: it resets the failure count and restarts
            // the no-data clock.
            _consecutiveFailures = 0;
            _lastDataTime.emplace();
            _lastDataTime->start();
            // Stopped while we waited (a disconnect cuts the read short): the
            // download is over, and what the read collected could otherwise
            // look like the end of the data and complete it.
            if (!_pollingActive)
                break;
            _processReceivedData(packet);
        } while (false);
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!*alive)
        co_return;
    // An error that surfaces after the poll was stopped is ignored, since it may come from a read
    // that the stop cut short.
    if (!failure.isNull() && _pollingActive) {
        addLog(QStringLiteral("轮询数据失败：") + failure, true);
        _handlePollingError(failure);
    }
    const qint64 tookMs = stepClock.elapsed();
    if (tookMs > kSlowStepMs)
        addLog(QStringLiteral("轮询回调执行时间过长: %1ms，强制释放").arg(tookMs), true);
    _pollInProgress = false;
}

// Sorts a packet into three cases. The first non-empty one is stored whole without the end-of-data
// scan, later ones are scanned before they are stored, and empty ones only count towards the end.
void UsbUtil::_processReceivedData(const QByteArray &packet) {
    try {
        if (!packet.isEmpty() && _firstPacketPending) {
            addLog(QStringLiteral("收到第一个数据包 - 十六进制：") + CommonUtil::bytesToHex(packet));
            _processFirstPacket(packet);
            _firstPacketPending = false;
        } else if (!packet.isEmpty()) {
            const std::optional<QByteArray> kept = _checkConsecutiveZerosImproved(packet);
            if (_dataEnded) {
                // With a zero run starting at byte 20, the 20 bytes before it are still data and
                // are stored here. Nothing is stored if the run starts at byte 0.
                if (kept && !kept->isEmpty()) {
                    _receiveBuffer.append(*kept);
                    ++_receivedPacketCount;
                    emit packetStored(_receivedPacketCount, _receiveBuffer.size());
                    addLog(QStringLiteral("收到结束前的最后数据 - 长度：%1").arg(kept->size()));
                }
                addLog(QStringLiteral("数据接收完成，停止数据接收"));
                // Runs at once up to its first wait, so polling has stopped and the buffer is
                // decoded by the time this call returns. The end command may still be under way.
                _handleDataReceptionComplete();
            } else {
                _receiveBuffer.append(packet);
                ++_receivedPacketCount;
                emit packetStored(_receivedPacketCount, _receiveBuffer.size());
                // Must follow the append, because the index is worked out from the new buffer
                // size.
                _updateLastValidDataIndex(packet);
                addLog(QStringLiteral("收到数据包 %1 - 长度：%2").arg(_receivedPacketCount).arg(packet.size()));
                addLog(QStringLiteral("数据内容 (HEX): ") + CommonUtil::bytesToHex(packet));
            }
        } else {
            addLog(QStringLiteral("收到空数据包"));
            // The returned packet is empty and not needed; what matters is whether the call sets
            // _dataEnded.
            _checkConsecutiveZerosImproved(packet);
            if (_dataEnded) {
                addLog(QStringLiteral("数据接收完成，停止数据接收"));
                _handleDataReceptionComplete();
            }
        }
    } catch (const std::exception &e) {
        addLog(QStringLiteral("接收数据失败：") + errorText(e), true);
    }
}

void UsbUtil::_processFirstPacket(const QByteArray &packet) {
    try {
        addLog(QStringLiteral("第一个数据包长度：%1 字节").arg(packet.size()));
        addLog(QStringLiteral("将依靠连续零字节检测来判断数据结束"));
        _receiveBuffer.append(packet);
        _receivedPacketCount = 1;
        emit packetStored(_receivedPacketCount, _receiveBuffer.size());
        addLog(QStringLiteral("第一个数据包有效数据 (HEX): ") + CommonUtil::bytesToHex(packet));
    } catch (const std::exception &e) {
        addLog(QStringLiteral("接收数据失败：") + errorText(e), true);
    }
}

// Returns the part of the packet to store, or nullopt when the zero run starts at its first byte.
// The end itself is signalled through _dataEnded. If the scan throws, the packet comes back whole
// and is stored unscanned.
std::optional<QByteArray> UsbUtil::_checkConsecutiveZerosImproved(const QByteArray &packet) {
    try {
        if (packet.isEmpty()) {
            ++_zeroRunCount;
            addLog(QStringLiteral("收到空包 #%1").arg(_zeroRunCount));
            if (_zeroRunCount >= 2) {
                addLog(QStringLiteral("连续收到 %1 个空包，数据结束").arg(_zeroRunCount));
                _dataEnded = true;
            }
            return packet;
        }
        _zeroRunCount = 0;
        const RecordCodec::ZeroScan scan = RecordCodec::scanForEndOfData(packet);
        if (scan.ended) {
            _zeroRunCount = RecordCodec::EndOfDataZeroRun;
            addLog(QStringLiteral("检测到连续 %1 个 00 字节，数据结束").arg(RecordCodec::EndOfDataZeroRun));
            _dataEnded = true;
            // For a run starting at byte 20 this holds bytes 20 to 30, while bytes 0 to 19 are
            // returned. Eleven bytes are one short of a record, so the head can complete a cut
            // record but cannot form a new one by itself.
            _endRunHead = packet.mid(scan.runStart, kRunHeadKept);
            if (scan.runStart <= 0)
                return std::nullopt;
            return packet.left(scan.runStart);
        }
        _zeroRunCount = scan.trailingZeros;
        return packet;
    } catch (const std::exception &e) {
        addLog(QStringLiteral("0000 解析数据失败：") + errorText(e), true);
        return packet;
    }
}

// Marks the end of the last packet with a non-zero byte, not the byte itself: with 128 bytes
// stored the index is 127, even if that packet ends in zeros. The value is used for a log line.
void UsbUtil::_updateLastValidDataIndex(const QByteArray &packet) {
    if (std::any_of(packet.begin(), packet.end(), [](char byte) { return byte != 0; }))
        _lastValidDataIndex = _receiveBuffer.size() - 1;
}

// The order matters: polling stops while _dataEnded is still set, and the buffer is decoded before
// endReceiveData, whose reset would empty it.
QCoro::Task<> UsbUtil::_handleDataReceptionComplete() {
    try {
        stopDataPolling();
        // The zero run may have begun inside the last record; give its head
        // back, and let the trailing-empty-record rule drop what is surplus.
        _receiveBuffer.append(std::exchange(_endRunHead, {}));
        _processBufferedData();
        co_await endReceiveData();
        // Set last, because endReceiveData writes status texts of its own.
        statusText.set(QStringLiteral("Data reception and processing have been completed"));
        addLog(QStringLiteral("✅ 数据接收处理完成"));
    } catch (const std::exception &e) {
        addLog(QStringLiteral("数据接收完成失败: ") + errorText(e), true);
    }
}

void UsbUtil::_processBufferedData() {
    try {
        if (_receiveBuffer.isEmpty()) {
            addLog(QStringLiteral("缓冲区中没有数据"));
            return;
        }
        addLog(QStringLiteral("开始处理缓冲数据，总长度: %1 字节").arg(_receiveBuffer.size()));
        addLog(QStringLiteral("最后一个有效数据位置: %1").arg(_lastValidDataIndex));
        // Decoding sets its own end and start offset; _lastValidDataIndex plays no part in it.
        const RecordCodec::BufferDecode decoded = RecordCodec::decodeBuffer(_receiveBuffer);
        if (decoded.droppedRemainder > 0)
            addLog(QStringLiteral("去掉末尾不完整记录 %1 字节").arg(decoded.droppedRemainder));
        addLog(QStringLiteral("实际有效数据结束位置：%1").arg(decoded.dataEnd));
        if (decoded.alignment > 0)
            addLog(QStringLiteral("检测到记录起始偏移 %1 字节，已自动对齐").arg(decoded.alignment));
        if (!decoded.records.isEmpty()) {
            addLog(QStringLiteral("✅ 成功解析 %1 个数据项，处理字节数: %2")
                       .arg(decoded.records.size())
                       .arg(decoded.processedBytes));
            // This event is how the records leave the download. When nothing could be decoded no
            // event is sent, only an error is logged.
            CommonUtil::sendDataReceivedEvent(decoded.records);
        } else {
            addLog(QStringLiteral("❌ 没有解析出有效数据"), true);
        }
        // Emptied whether or not records were found, so the same bytes are not decoded twice.
        _receiveBuffer.clear();
        _firstPacketPending = true;
        _zeroRunCount = 0;
        _dataEnded = false;
        _lastValidDataIndex = -1;
    } catch (const std::exception &e) {
        addLog(QStringLiteral("处理数据失败: ") + errorText(e), true);
    }
}

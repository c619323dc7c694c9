// SPDX-License-Identifier: MIT
// The meter link's log lines and status texts, word for word, for its main
// events: they are what people read in --verbose and the debug console. Only
// this table looks at them; every other test decides on typed results.
//
// Built twice: against the simulated meter, and without any HID library (the
// row of a failed scan); each run skips the rows meant for the other.
#include "meter/await_task.h"
#include "meter/meter_directory.h"

#include <QRegularExpression>
#include <QtTest>

#include <functional>
#include <memory>

#ifdef JOULIX_WITH_SIMULATED_METER
#include "meter/meter_fixture.h"
#include "support/timing_limits.h"
#endif

namespace {
// Every status text the directory and its connected links set, and the log
// lines of the directory and of its connected link as they come (the link's
// until another meter is connected), from the moment a row's event begins.
class Diagnostics {
public:
    // The callbacks capture this, so the recorder must stay at one address while they are
    // subscribed, and the directory must outlive it. Create it before the event: a link's texts
    // are picked up through the isConnected change that announces the link.
    explicit Diagnostics(MeterDirectory &usb) : _usb(usb) {
        _subscriptions.push_back(usb.statusText.subscribe([this](const QString &s) { _statuses << s; }));
        _subscriptions.push_back(usb.logs.subscribe([this](const QStringList &lines) { take(lines); }));
        _subscriptions.push_back(usb.isConnected.subscribe([this](const bool &connected) {
            if (!connected || !_usb.link())
                return;
            // Holding the shared pointer keeps the link alive after the directory has let go of
            // it.
            _links.push_back(_usb.link()); // its later texts count too
            _subscriptions.push_back(_usb.link()->statusText.subscribe([this](const QString &s) { _statuses << s; }));
            // There is one slot for link logs, so assigning it replaces the previous link's
            // subscription, while the status subscriptions pile up in the vector. After a second
            // connect the old link can still add statuses but no more lines.
            _linkLines = _usb.link()->logs.subscribe([this](const QStringList &lines) { take(lines); });
        }));
    }

    // What happened before now is the row's set-up, not its event.
    void mark() {
        // Remembers positions instead of clearing the lists, because allLines() must still return
        // the set-up's lines. With 7 lines seen so far, lines() starts at index 7 and is empty
        // until the next one comes.
        _statusMark = _statuses.size();
        _logMark = _lines.size();
    }

    QStringList statuses() const { return _statuses.mid(_statusMark); }
    // The log lines, oldest first.
    QStringList lines() const { return _lines.mid(_logMark); }
    // Every log line seen, the set-up's included.
    const QStringList &allLines() const { return _lines; }

private:
    // A log's newest line, as it comes.
    void take(const QStringList &lines) {
        // The log is delivered as a whole list with the newest line first, so one delivery adds
        // one line here, and the copies end up oldest first. An empty list adds nothing.
        if (!lines.isEmpty())
            _lines << lines.first();
    }

    MeterDirectory &_usb;
    std::vector<Subscription> _subscriptions;
    std::vector<std::shared_ptr<MeterLink>> _links;
    Subscription _linkLines;
    QStringList _statuses;
    QStringList _lines;
    // Both marks stay 0 in rows that never call mark(), so everything since construction then
    // counts as the event.
    qsizetype _statusMark = 0;
    qsizetype _logMark = 0;
};

// An expected line: "{time}" stands for a clock time HH:MM:SS, "*" for any
// text; everything else is literal.
QRegularExpression linePattern(const QString &expected) {
    QString pattern;
    const QStringList parts = expected.split(QLatin1Char('*'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // A joint goes before each piece except the first, so n pieces get n - 1 wildcards, and a
        // star at either end still works through its empty piece. The inner loop does the same for
        // the clock times.
        if (i > 0)
            pattern += QStringLiteral(".*");
        const QStringList timed = parts[i].split(QStringLiteral("{time}"));
        for (qsizetype j = 0; j < timed.size(); ++j) {
            if (j > 0)
                pattern += QStringLiteral("\\d\\d:\\d\\d:\\d\\d");
            pattern += QRegularExpression::escape(timed[j]);
        }
    }
    // Anchoring makes the pattern cover the whole line; otherwise a line with extra text before or
    // after the expected words would pass too.
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

// True when every expected line matches one of `lines`, in the given order.
bool inOrder(const QStringList &lines, const QStringList &expected, QString *missing) {
    // One cursor moves through the lines and never goes back. For lines A, X, B the expectation A,
    // B passes: A is found at 0, X is skipped, B is found at 2. The expectation B, A fails,
    // because nothing is left after B, and missing is set to A. Unexpected lines in between are
    // allowed, and an empty expectation passes.
    qsizetype at = 0;
    for (const QString &want : expected) {
        const QRegularExpression pattern = linePattern(want);
        while (at < lines.size() && !pattern.match(lines[at]).hasMatch())
            ++at;
        if (at == lines.size()) {
            *missing = want;
            return false;
        }
        // Steps past the matched line, so an expected text listed twice needs two lines in the
        // log.
        ++at;
    }
    return true;
}

#ifdef JOULIX_WITH_SIMULATED_METER
// Runs an event on the connected meter and waits for it to end.
void waitForDownload(MeterFixture &f) {
    // Taken before the start, so an end that arrives while the start is still being awaited is
    // counted as well.
    const int ends = f.downloadEnds;
    // Awaiting this task covers the start of the download; its end is seen through the counter
    // below.
    awaitTask(f.usb->startDataAcquisition());
    QTRY_VERIFY_WITH_TIMEOUT(f.downloadEnds > ends, 15000);
}
#endif

// A row's event: its set-up, then d.mark(), then the event itself, waited
// for on its typed signals.
#ifdef JOULIX_WITH_SIMULATED_METER
using Event = std::function<void(MeterFixture &, Diagnostics &)>;
#else
using Event = std::function<void(MeterDirectory &, Diagnostics &)>;
#endif
} // namespace

// The table stores each column through Qt's metatype system, which has to know this function type
// for addColumn and QFETCH. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Event)

class TestUsbDiagnostics : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs the two slots by name: the one ending in _data fills the table, then the other
    // runs once for each row.
    void textsOfTheMainEvents_data();
    void textsOfTheMainEvents();
};

void TestUsbDiagnostics::textsOfTheMainEvents_data() {
    QTest::addColumn<Event>("event");
    // In order, among the event's own; the last status is the one left showing.
    QTest::addColumn<QStringList>("lines");
    // Other statuses may come between the listed ones, but the last one listed must also be the
    // last one set.
    QTest::addColumn<QStringList>("statuses");
#ifdef JOULIX_WITH_SIMULATED_METER
    QTest::newRow("listener started")
        << Event([](MeterFixture &f, Diagnostics &) { f.startListener(); })
        << QStringList{"📝 {time} - 🟢 USB设备监听已启动"} << QStringList{"USB monitoring is running..."};
    // The fixture's own meter and the monitor added here make the 2 devices in the expected line.
    QTest::newRow("scan finds meters")
        << Event([](MeterFixture &f, Diagnostics &) {
               f.sim.addDevice("/dev/hidraw-monitor", 0x0abc, 0x0def, "Home Power Monitor Works", "PM-1");
               awaitTask(f.usb->scanDevices());
           })
        << QStringList{"📝 {time} - 扫描HID设备...", "📝 {time} - 找到 2 个设备"}
        << QStringList{"Scan devices...", "Scan completed"};
    QTest::newRow("scan finds none")
        << Event([](MeterFixture &f, Diagnostics &) {
               f.sim.removeDevice(SimControl::kMeterPath);
               awaitTask(f.usb->scanDevices());
           })
        << QStringList{"📝 {time} - 扫描HID设备...", "📝 {time} - 未找到设备"}
        << QStringList{"Scan devices...", "No devices"};
    QTest::newRow("connect")
        << Event([](MeterFixture &f, Diagnostics &d) {
               const DeviceEntry entry = f.scanForMeter();
               // Leaves the scan's own lines and statuses out, so the expectations cover the
               // connect alone.
               d.mark();
               awaitTask(f.usb->connectDevice(entry));
           })
        << QStringList{"📝 {time} - 连接: Joulix Energy Meter", "📝 {time} - 设备连接成功"}
        << QStringList{"Connecting...", "Connected: Joulix Energy Meter"};
    QTest::newRow("connect fails")
        << Event([](MeterFixture &f, Diagnostics &d) {
               const DeviceEntry entry = f.scanForMeter();
               f.sim.failOpens(SimControl::kMeterPath, "Permission denied");
               d.mark();
               awaitTask(f.usb->connectDevice(entry));
           })
        << QStringList{"📝 {time} - 连接: Joulix Energy Meter",
                       "❌ {time} - 连接失败: HidException: Failed to open hid device. Error: Permission denied"}
        << QStringList{"Connecting...", "连接失败"};
    // Connects the very entry that is already open. It is not treated as a no-op: the old link is
    // closed first, then the device is opened again. The mark comes after the first connect, so
    // the expected "Connected" text must come from the second.
    QTest::newRow("connect while connected")
        << Event([](MeterFixture &f, Diagnostics &d) {
               const DeviceEntry entry = f.connectMeter();
               d.mark();
               awaitTask(f.usb->connectDevice(entry));
           })
        << QStringList{"📝 {time} - 已有设备连接，先断开当前连接", "📝 {time} - 设备已断开",
                       "📝 {time} - 设备连接成功"}
        << QStringList{"Disconnect", "Connecting...", "Connected: Joulix Energy Meter"};
    QTest::newRow("disconnect")
        << Event([](MeterFixture &f, Diagnostics &d) {
               f.connectMeter();
               d.mark();
               awaitTask(f.usb->disconnectDevice());
           })
        << QStringList{"📝 {time} - 设备已断开"} << QStringList{"Disconnect"};
    QTest::newRow("download, records behind junk")
        << Event([](MeterFixture &f, Diagnostics &d) {
               // Five junk bytes come before the records, matching the start offset of 5 in the
               // expected lines. They are not zero, so they cannot count towards the run of 15
               // zero bytes that ends the data. The 20 records account for the 240 bytes
               // processed, 12 each, and the whole stream is 245 bytes long.
               QByteArray stream(5, char(0x5a));
               for (int t = 1; t <= 20; ++t)
                   stream += f.sim.record(5.0, 1.0, float(t), static_cast<unsigned short>(t));
               f.sim.setStream(stream);
               f.connectMeter();
               d.mark();
               waitForDownload(f);
           })
        << QStringList{"📝 {time} - 启动数据采集...",
                       "📝 {time} - 启动数据轮询 - 间隔: 10ms",
                       "📝 {time} - ✅ 数据采集已启动，轮询间隔: 10ms",
                       "📝 {time} - 第一个数据包长度：64 字节",
                       "📝 {time} - 收到数据包 2 - 长度：64",
                       "📝 {time} - 检测到连续 15 个 00 字节，数据结束",
                       "📝 {time} - 数据接收完成，停止数据接收",
                       "📝 {time} - 检测到记录起始偏移 5 字节，已自动对齐",
                       "📝 {time} - ✅ 成功解析 20 个数据项，处理字节数: 240",
                       "📝 {time} - 发送 - 报告ID: 0xa",
                       "📝 {time} - ✅ 数据接收已结束",
                       "📝 {time} - ✅ 数据接收处理完成"}
        << QStringList{"Data collection in progress...", "数据接收结束",
                       "Data reception and processing have been completed"};
    // A log with no records gives an error line, yet the download still ends in the normal way and
    // leaves the completed status showing.
    QTest::newRow("download of an empty meter")
        << Event([](MeterFixture &f, Diagnostics &d) {
               f.sim.loadLog(SimControl::kMeterPath, 0, 1);
               f.connectMeter();
               d.mark();
               waitForDownload(f);
           })
        << QStringList{"📝 {time} - 启动数据采集...", "❌ {time} - ❌ 没有解析出有效数据",
                       "📝 {time} - ✅ 数据接收处理完成"}
        << QStringList{"Data collection in progress...", "Data reception and processing have been completed"};
    QTest::newRow("stall")
        << Event([](MeterFixture &f, Diagnostics &d) {
               f.sim.loadLog(SimControl::kMeterPath, 2500, 1);
               f.sim.setStalled(SimControl::kMeterPath, 20);
               f.connectMeter();
               d.mark();
               awaitTask(f.usb->startDataAcquisition());
               // Awaiting the start is not enough here, as the loss is noticed later, once the
               // time limits run out. The wait is built from those limits and doubled, so it
               // follows them if they change and leaves room for a slow machine.
               QTRY_VERIFY_WITH_TIMEOUT(!f.closes.isEmpty(),
                                        2 * (TestTiming::kNoDataLimitMs + TestTiming::kReadLimitMs));
           })
        << QStringList{"❌ {time} - 接收数据超时，无响应", "❌ {time} - 超过 5 秒未收到数据，设备可能已断开",
                       "📝 {time} - 检测到设备已断开，清理连接状态"}
        << QStringList{"Data collection in progress...", "设备已断开"};
    // The listener has to be running before the unplug, as in this row the removal report is what
    // ends the connection. The expected lines with a bracketed time hold two clock times, one from
    // the log and one from the message itself.
    QTest::newRow("unplug of the connected meter")
        << Event([](MeterFixture &f, Diagnostics &d) {
               f.startListener();
               f.connectMeter();
               d.mark();
               f.sim.unplug(SimControl::kMeterPath);
               QTRY_VERIFY(!f.closes.isEmpty());
           })
        << QStringList{"📝 {time} - 目标设备已断开: /dev/hidraw-sim0，执行断开操作",
                       "📝 {time} - 安全停止数据采集 - 原因: 设备断开",
                       "📝 {time} - [{time}] 🔴 USB设备断开: /dev/hidraw-sim0 [目标设备]",
                       "📝 {time} - USB设备状态更新: 0 个设备连接",
                       "📝 {time} - 设备已安全断开，准备重连"}
        << QStringList{"数据采集已安全停止: 设备断开", "No USB device connection", "设备已断开",
                       "Data reception has been reset"};
    QTest::newRow("plug of a meter")
        << Event([](MeterFixture &f, Diagnostics &d) {
               f.startListener();
               f.sim.unplug(SimControl::kMeterPath);
               // Waits for the removal's report before the mark; otherwise its lines could arrive
               // late and be counted as part of the plug.
               QTRY_VERIFY(!f.usbEvents.isEmpty());
               d.mark();
               f.sim.plug(SimControl::kMeterPath);
               // Two events in total: the removal from the set-up and the arrival under test.
               QTRY_COMPARE(f.usbEvents.size(), 2);
           })
        << QStringList{"📝 {time} - [{time}] 🟢 USB设备连接: /dev/hidraw-sim0 [目标设备]",
                       "📝 {time} - USB设备状态更新: 1 个设备连接", "📝 {time} - 当前连接的USB设备:",
                       "📝 {time} -   - /dev/hidraw-sim0 [目标设备]"}
        << QStringList{"Device was detected: /dev/hidraw-sim0"};
    // No download is running, yet the erase goes through the safe stop first, so the stop's line
    // and status come before the erase's own.
    QTest::newRow("erase")
        << Event([](MeterFixture &f, Diagnostics &d) {
               f.connectMeter();
               d.mark();
               awaitTask(f.usb->eraseData());
           })
        << QStringList{"📝 {time} - 安全停止数据采集 - 原因: 擦除数据", "📝 {time} - 发送 - 报告ID: 0x5",
                       "📝 {time} - 数据发送成功", "📝 {time} - 所有数据已清除", "📝 {time} - ✅ 数据已成功擦除"}
        << QStringList{"数据采集已安全停止: 擦除数据", "数据已擦除"};
    QTest::newRow("set interval during a download")
        << Event([](MeterFixture &f, Diagnostics &d) {
               f.sim.loadLog(SimControl::kMeterPath, 2500, 1);
               f.connectMeter();
               awaitTask(f.usb->startDataAcquisition());
               // Five writes show that the download is well under way, and the 2500 records give
               // it enough to do that the new interval arrives in the middle of it.
               QTRY_VERIFY(f.sim.writeCount(SimControl::kMeterPath) >= 5);
               d.mark();
               awaitTask(f.usb->setSamplingRate(SamplingInterval::Seconds2));
           })
        << QStringList{"📝 {time} - 安全停止数据采集 - 原因: 设置采样率", "📝 {time} - 发送 - 报告ID: 0xa",
                       "📝 {time} - ✅ 数据采集已安全停止", "📝 {time} - 发送 - 报告ID: 0x2",
                       "📝 {time} - 数据发送成功", "📝 {time} - ✅ 采样率已设置为: 0x2"}
        << QStringList{"数据接收结束", "数据采集已安全停止: 设置采样率", "采样率设置完成"};
    QTest::newRow("invalid interval code")
        << Event([](MeterFixture &f, Diagnostics &d) {
               f.connectMeter();
               d.mark();
               // The cast gets a code past the type system that the link refuses. The 5 comes back
               // as 0x5 in the error line.
               awaitTask(f.usb->setSamplingRate(static_cast<SamplingInterval>(5)));
           })
        << QStringList{"❌ {time} - ❌ 设置采样率失败: 无效的采样率代码: 0x5"} << QStringList{"设置采样率失败"};
    QTest::newRow("end of transfer")
        << Event([](MeterFixture &f, Diagnostics &d) {
               f.connectMeter();
               d.mark();
               awaitTask(f.usb->endReceiveData());
           })
        << QStringList{"📝 {time} - 发送 - 报告ID: 0xa", "📝 {time} - 数据发送成功", "📝 {time} - ✅ 数据接收已结束"}
        << QStringList{"数据接收结束"};
    // Stopping with nothing running is no error: the same stop lines and status appear as if there
    // had been a download.
    QTest::newRow("safe stop without a download")
        << Event([](MeterFixture &f, Diagnostics &d) {
               f.connectMeter();
               d.mark();
               awaitTask(f.usb->stopDownload());
           })
        << QStringList{"📝 {time} - 安全停止数据采集 - 原因: 正常停止",
                       "📝 {time} - 数据轮询已停止 - 手动停止或发生错误", "📝 {time} - ✅ 数据采集已安全停止"}
        << QStringList{"数据采集已安全停止: 正常停止"};
    // With no link, these lines come from the directory itself. The start sets the one expected
    // status, and the three commands after it must not leave a different one showing.
    QTest::newRow("commands without a meter")
        << Event([](MeterFixture &f, Diagnostics &) {
               awaitTask(f.usb->startDataAcquisition());
               awaitTask(f.usb->setSamplingRate(SamplingInterval::Seconds2));
               awaitTask(f.usb->eraseData());
               awaitTask(f.usb->endReceiveData());
           })
        << QStringList{"📝 {time} - 启动数据采集...", "❌ {time} - ❌ 设备未连接，无法启动数据采集",
                       "❌ {time} - 设备未连接，无法设置采样率", "❌ {time} - 设备未连接，无法擦除数据",
                       "❌ {time} - 设备未连接，无法结束接收"}
        << QStringList{"Device is not connected."};
    // The listener is not started, so nobody reports the unplug. The command itself has to find
    // the meter gone and clear the connection.
    QTest::newRow("command to a vanished meter")
        << Event([](MeterFixture &f, Diagnostics &d) {
               f.connectMeter();
               f.sim.unplug(SimControl::kMeterPath);
               d.mark();
               awaitTask(f.usb->setSamplingRate(SamplingInterval::Seconds2));
           })
        << QStringList{"❌ {time} - 设备已断开，无法设置采样率", "📝 {time} - 检测到设备已断开，清理连接状态"}
        << QStringList{"设备已断开"};
    QTest::newRow("write fails during a download")
        << Event([](MeterFixture &f, Diagnostics &d) {
               f.sim.loadLog(SimControl::kMeterPath, 2500, 1);
               f.connectMeter();
               awaitTask(f.usb->startDataAcquisition());
               QTRY_VERIFY(f.sim.writeCount(SimControl::kMeterPath) >= 3);
               d.mark();
               // Set while the download is running and after the mark, so the failing write is one
               // the download makes by itself; the row sends no command.
               f.sim.failWrites(SimControl::kMeterPath, "Broken pipe");
               QTRY_VERIFY(!f.closes.isEmpty());
           })
        << QStringList{"❌ {time} - 发送失败: HidException: Failed to write 4 bytes. Error: Broken pipe",
                       "📝 {time} - 检测到设备已断开，清理连接状态"}
        << QStringList{"Send error", "设备已断开"};
    // The simulator reports no error here; the write just takes longer than the link will wait.
    // Running out of time is handled as a lost meter, hence the disconnected status and not a send
    // error.
    QTest::newRow("write runs out of time")
        << Event([](MeterFixture &f, Diagnostics &d) {
               f.connectMeter();
               f.sim.setWriteBehaviour(SimControl::kMeterPath, 0, 35000);
               d.mark();
               awaitTask(f.usb->eraseData());
           })
        << QStringList{"📝 {time} - 发送 - 报告ID: 0x5", "❌ {time} - 发送报告超时，设备可能已断开"}
        << QStringList{"设备已断开"};
#else
    // The sole row in the build without the simulator. The bracket is literal, and the star covers
    // the rest of the message, which is left open.
    QTest::newRow("scan without the HID library")
        << Event([](MeterDirectory &usb, Diagnostics &) { awaitTask(usb.scanDevices()); })
        << QStringList{"📝 {time} - 扫描HID设备...", "❌ {time} - 扫描失败: HidException: hidapi library not available (*"}
        << QStringList{"Scan devices...", "Scan error"};
#endif
}

void TestUsbDiagnostics::textsOfTheMainEvents() {
    QFETCH(Event, event);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, statuses);
#ifdef JOULIX_WITH_SIMULATED_METER
    MeterFixture f;
    // Made after the directory, so it is destroyed first and its subscriptions never outlive what
    // they listen to. It is also made before the event, so no text is missed.
    Diagnostics d(*f.usb);
    event(f, d);
#else
    // Registered before the directory exists, so it covers the warning wherever it is raised from
    // there on. Qt Test also fails the row if the warning never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("hidapi library not available"));
    MeterDirectory usb;
    Diagnostics d(usb);
    event(usb, d);
#endif
    const QStringList logged = d.lines();
    QString missing;
    // On failure the message gives the first expected line that was not found, then the whole log
    // of the event.
    QVERIFY2(inOrder(logged, lines, &missing), qPrintable(missing + QStringLiteral("\n  not in:\n") + logged.join('\n')));
    QVERIFY2(inOrder(d.statuses(), statuses, &missing),
             qPrintable(missing + QStringLiteral("\n  not in:\n") + d.statuses().join('\n')));
    // inOrder() would accept further statuses after the last expected one; this compare does not.
    // Calling last() needs a non-empty list: each row names at least one status, so the check
    // above has already returned if none came.
    QCOMPARE(d.statuses().last(), statuses.last());
    // Every line of the log has the one shape: a mark, the clock time, the message.
    static const QRegularExpression shape(QStringLiteral("^(📝|❌) \\d\\d:\\d\\d:\\d\\d - .+$"));
    // Goes through the set-up's lines as well, so even text that no row expects must keep the
    // shape, for example "📝 12:34:56 - text".
    for (const QString &line : d.allLines())
        QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
}

QTEST_GUILESS_MAIN(TestUsbDiagnostics)
#include "test_usb_diagnostics.moc"

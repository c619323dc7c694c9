// SPDX-License-Identifier: MIT
// The command protocol against the simulated meter: the bytes of every
// command, the operations that send them and their failure handling.
#include "meter/meter_fixture.h"

#include <QtTest>

#include <functional>
#include <tuple>
#include <utility>

namespace {
using Command = std::function<QCoro::Task<MeterStatus>(MeterDirectory &)>;
// How the meter's side of a write goes wrong.
enum class WriteFault { Fails, Short, Blocks };
} // namespace
Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(WriteFault)
Q_DECLARE_METATYPE(MeterError::Kind)

class TestUsbProtocol : public QObject {
    Q_OBJECT
private slots:
    void commandsReachTheMeterAsFourBytes_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("bytes");
        QTest::addColumn<int>("interval"); // the meter's interval afterwards; 0: not a rate command
        QTest::newRow("every second") << Command([](MeterDirectory &u) { return u.setSamplingRate(SamplingInterval::Seconds1); })
                                      << "01010201" << 1;
        QTest::newRow("every 2 s") << Command([](MeterDirectory &u) { return u.setSamplingRate(SamplingInterval::Seconds2); })
                                   << "02020201" << 2;
        QTest::newRow("every 4 s") << Command([](MeterDirectory &u) { return u.setSamplingRate(SamplingInterval::Seconds4); })
                                   << "04040201" << 4;
        QTest::newRow("erase") << Command([](MeterDirectory &u) { return u.eraseData(); }) << "05050201" << 0;
        QTest::newRow("end") << Command([](MeterDirectory &u) { return u.endReceiveData(); }) << "0a0a0201" << 0;
    }
    void commandsReachTheMeterAsFourBytes() {
        QFETCH(Command, command);
        QFETCH(QString, bytes);
        QFETCH(int, interval);
        MeterFixture f;
        f.connectMeter();
        const MeterStatus outcome = awaitTask(command(*f.usb));
        QVERIFY(outcome.ok());
        QCOMPARE(f.commands(), QStringList{bytes});
        QVERIFY(f.usb->isConnected());
        QVERIFY(f.closes.isEmpty());
        if (interval > 0)
            QCOMPARE(f.sim.interval(SimControl::kMeterPath), interval);
    }

    void eraseEmptiesTheMetersLog() {
        MeterFixture f;
        f.connectMeter();
        QVERIFY(awaitTask(f.usb->eraseData()).ok());
        QCOMPARE(f.commands(), QStringList{QStringLiteral("05050201")});
        // An erased meter answers with zeros only: nothing to decode.
        const MeterResult<EnergyRecords> downloaded = awaitTask(f.usb->downloadRecords());
        QVERIFY(downloaded.ok());
        QVERIFY(downloaded.value().isEmpty());
        QTRY_COMPARE(f.downloadEnds, 1);
        QTest::qWait(20);
        QVERIFY(f.downloads.isEmpty());
        QVERIFY(f.usb->isConnected());
        QCOMPARE(f.commands().last(), QStringLiteral("0a0a0201")); // the transfer is still ended
    }

    void commandsNeedAConnectedMeter() {
        MeterFixture f;
        awaitTask(f.usb->startDataAcquisition());
        QVERIFY(!f.usb->isReceiving());
        const MeterError lost{MeterError::Kind::Lost, {}};
        const MeterResult<EnergyRecords> downloaded = awaitTask(f.usb->downloadRecords());
        QVERIFY(!downloaded);
        QCOMPARE(downloaded.error(), lost);
        const MeterStatus rate = awaitTask(f.usb->setSamplingRate(SamplingInterval::Seconds2));
        QVERIFY(!rate);
        QCOMPARE(rate.error(), lost);
        const MeterStatus erased = awaitTask(f.usb->eraseData());
        QVERIFY(!erased);
        QCOMPARE(erased.error(), lost);
        const MeterStatus ended = awaitTask(f.usb->endReceiveData());
        QVERIFY(!ended);
        QCOMPARE(ended.error(), lost);
        QTest::qWait(20);
        QVERIFY(f.receiving.isEmpty()); // no download started
        QCOMPARE(f.downloadEnds, 0);
        QVERIFY(f.commands().isEmpty());
    }

    void onlyIntervalCodesSetTheRate() {
        MeterFixture f;
        f.connectMeter();
        const int before = f.sim.interval(SimControl::kMeterPath);
        const MeterStatus taken = awaitTask(f.usb->setSamplingRate(static_cast<SamplingInterval>(5))); // would erase the meter
        QVERIFY(!taken);
        QVERIFY(f.commands().isEmpty());
        QCOMPARE(f.sim.interval(SimControl::kMeterPath), before);
        // Refused before anything reached the meter: it stays connected.
        QVERIFY(f.usb->isConnected());
        QVERIFY(f.closes.isEmpty());
    }

    void aVanishedMeterGetsNoCommand() {
        MeterFixture f;
        f.connectMeter();
        f.sim.unplug(SimControl::kMeterPath); // no listener: only the availability check notices
        const MeterStatus taken = awaitTask(f.usb->setSamplingRate(SamplingInterval::Seconds2));
        QVERIFY(!taken);
        QCOMPARE(int(taken.error().kind), int(MeterError::Kind::Lost));
        QVERIFY(f.commands().isEmpty());
        QVERIFY(!f.usb->isConnected());
        QCOMPARE(f.closes.size(), 1);
        QCOMPARE(kindOf(f.closes.first()), std::optional(MeterError::Kind::Lost));
        QVERIFY(!f.usb->currentDevice());
        QCOMPARE(f.sim.openHandles(SimControl::kMeterPath), 0);
    }

    void hidWriteFailureEndsTheConnection() {
        MeterFixture f;
        f.sim.loadLog(SimControl::kMeterPath, 2500, 1);
        f.connectMeter();
        awaitTask(f.usb->startDataAcquisition());
        QTRY_VERIFY(f.sim.writeCount(SimControl::kMeterPath) >= 3);
        f.sim.failWrites(SimControl::kMeterPath, "Broken pipe");
        QTRY_VERIFY(!f.usb->isConnected());
        QVERIFY(!f.usb->currentDevice());
        QVERIFY(!f.usb->isReceiving());
        // The meter is taken as lost, with hidapi's own words.
        QCOMPARE(f.closes.size(), 1);
        QCOMPARE(f.closes.first(),
                 std::optional(MeterError{MeterError::Kind::Lost, "Failed to write 4 bytes. Error: Broken pipe"}));
        QTRY_COMPARE(f.downloadEnds, 1);
        QTest::qWait(30);
        QVERIFY(f.downloads.isEmpty());
        QVERIFY(f.pollingErrors.isEmpty()); // a lost meter is no failed poll
        QCOMPARE(f.sim.openHandles(SimControl::kMeterPath), 0);
    }

    void settingTheRateDuringADownloadStopsItFirst() {
        MeterFixture f;
        f.sim.loadLog(SimControl::kMeterPath, 2500, 1);
        f.connectMeter();
        // How many commands the meter had when the download stopped.
        int sentWhenStopped = -1;
        QObject::connect(f.usb.get(), &MeterDirectory::receivingChanged, f.usb.get(), [&](bool on) {
            if (!on && sentWhenStopped < 0)
                sentWhenStopped = f.sim.writeCount(SimControl::kMeterPath);
        });
        awaitTask(f.usb->startDataAcquisition());
        QVERIFY(f.usb->isReceiving());
        QTRY_VERIFY(f.sim.writeCount(SimControl::kMeterPath) >= 5);
        const MeterStatus taken = awaitTask(f.usb->setSamplingRate(SamplingInterval::Seconds4));
        QVERIFY(taken.ok());
        QVERIFY(!f.usb->isReceiving());
        // The download stopped before the new interval went out, and ended.
        QVERIFY(sentWhenStopped > 0 && sentWhenStopped < f.sim.writeCount(SimControl::kMeterPath));
        QTRY_COMPARE(f.downloadEnds, 1);
        QVERIFY(f.usb->isConnected());

        // The interrupted transfer is ended before the new interval is sent,
        // and no data request follows.
        const QStringList sent = f.commands();
        QCOMPARE(sent.mid(sent.size() - 2), (QStringList{"0a0a0201", "04040201"}));
        QCOMPARE(sent.count(QStringLiteral("09090201")), sent.size() - 2);
        QTest::qWait(50);
        QCOMPARE(f.commands(), sent);
        QCOMPARE(f.sim.interval(SimControl::kMeterPath), 4);
        QVERIFY(f.downloads.isEmpty());
    }

    void aCommandThatDidNotReachTheMeterIsNoSuccess_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<WriteFault>("fault");
        QTest::addColumn<MeterError::Kind>("kind");
        const Command erase = [](MeterDirectory &u) { return u.eraseData(); };
        const Command rate = [](MeterDirectory &u) { return u.setSamplingRate(SamplingInterval::Seconds2); };
        const std::tuple<const char *, WriteFault, MeterError::Kind> faults[] = {
            {"write fails", WriteFault::Fails, MeterError::Kind::WriteFailed},
            {"1 of 4 bytes written", WriteFault::Short, MeterError::Kind::ShortWrite},
            {"write blocks 35 s", WriteFault::Blocks, MeterError::Kind::TimedOut}};
        for (const auto &[name, fault, kind] : faults) {
            QTest::addRow("erase, %s", name) << erase << fault << kind;
            QTest::addRow("rate, %s", name) << rate << fault << kind;
        }
    }
    void aCommandThatDidNotReachTheMeterIsNoSuccess() {
        QFETCH(Command, command);
        QFETCH(WriteFault, fault);
        QFETCH(MeterError::Kind, kind);
        MeterFixture f;
        f.connectMeter();
        const int interval = f.sim.interval(SimControl::kMeterPath);
        switch (fault) {
        case WriteFault::Fails:
            f.sim.failWrites(SimControl::kMeterPath, "Broken pipe");
            break;
        case WriteFault::Short:
            f.sim.setWriteBehaviour(SimControl::kMeterPath, 3, 0);
            break;
        case WriteFault::Blocks:
            f.sim.setWriteBehaviour(SimControl::kMeterPath, 0, 35000);
            break;
        }
        // The window keeps running while the command waits for the meter.
        int ticks = 0;
        QTimer heartbeat;
        QObject::connect(&heartbeat, &QTimer::timeout, [&ticks] { ++ticks; });
        heartbeat.start(20);

        const MeterStatus outcome = awaitTask(command(*f.usb));
        QVERIFY(!outcome);
        QCOMPARE(outcome.error().kind, kind);
        if (fault != WriteFault::Blocks) // hidapi's own words: the simulated meter's "Broken pipe" or the count
            QVERIFY2(outcome.error().detail.startsWith(QStringLiteral("Failed to write 4 bytes. Error: ")),
                     qPrintable(outcome.error().detail));

        // The meter is given up: a write that runs out of time as such, a
        // failed or partial one as lost with hidapi's words.
        QVERIFY(!f.usb->isConnected());
        QCOMPARE(f.closes.size(), 1);
        if (fault == WriteFault::Blocks) {
            QCOMPARE(kindOf(f.closes.first()), std::optional(MeterError::Kind::TimedOut));
            QVERIFY(ticks >= 20); // about 2 s of heartbeats, not one frozen wait
        } else {
            QCOMPARE(f.closes.first(), std::optional(MeterError{MeterError::Kind::Lost, outcome.error().detail}));
        }
        // A write that failed outright changed nothing on the meter.
        if (fault == WriteFault::Fails)
            QCOMPARE(f.sim.interval(SimControl::kMeterPath), interval);
    }

    void aStopWithoutDownloadSendsNothing() {
        MeterFixture f;
        f.connectMeter();
        awaitTask(f.usb->stopDownload());
        QVERIFY(f.commands().isEmpty());
        QTest::qWait(20);
        QCOMPARE(f.downloadEnds, 0); // there was no download to end
        QVERIFY(!f.receiving.contains(true));
        QVERIFY(f.usb->isConnected());
        QVERIFY(f.closes.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUsbProtocol)
#include "test_usb_protocol.moc"

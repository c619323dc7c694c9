// SPDX-License-Identifier: MIT
#pragma once

// A fresh MeterDirectory on a freshly reset simulated meter, with every hot-plug
// notice, download and status text it gives recorded.

#include "meter/await_task.h"
#include "meter/hotplug_notifier.h"
#include "meter/sim_control.h"
#include "meter/meter_directory.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>
#include <vector>

struct MeterFixture {
    SimControl &sim = SimControl::instance();
    std::unique_ptr<MeterDirectory> usb;
    // "connected:PATH", "disconnected:PATH" and "polling_error:REASON", in order.
    QStringList usbEvents;
    QList<EnergyRecords> downloads;
    QStringList statuses; // every status text set, in order

    MeterFixture() {
        // Each notification is a fresh second: no de-bounce between test steps.
        static bool clockSet = false;
        if (!clockSet) {
            HotplugNotifier::instance().setClock([] {
                static qint64 now = 0;
                return now += 1000;
            });
            clockSet = true;
        }
        drain(); // events of an earlier test must not reach this one
        sim.reset();
        usb = std::make_unique<MeterDirectory>();
        MeterDirectory *u = usb.get();
        QObject::connect(u, &MeterDirectory::deviceArrived, u, [this](const QString &path) { usbEvents << "connected:" + path; });
        QObject::connect(u, &MeterDirectory::deviceLeft, u, [this](const QString &path) { usbEvents << "disconnected:" + path; });
        QObject::connect(u, &MeterDirectory::pollingFailed, u, [this](const MeterError &, const QString &reason) {
            usbEvents << "polling_error:" + reason;
        });
        QObject::connect(u, &MeterDirectory::recordsDecoded, u, [this](const EnergyRecords &records) { downloads << records; });
        _subscriptions.push_back(usb->statusText.subscribe([this](const QString &s) { noteStatus(s); }));
        // The connected meter's link keeps its own status.
        _subscriptions.push_back(usb->isConnected.subscribe([this](const bool &connected) {
            if (!connected || !usb->link())
                return;
            _link = usb->link();
            _linkStatus = _link->statusText.subscribe([this](const QString &s) { noteStatus(s); });
        }));
    }

    ~MeterFixture() {
        if (usb->currentDevice())
            awaitTask(usb->disconnectDevice());
        drain();
    }

    static void drain() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    DeviceEntry scanForMeter(const QString &path = QString::fromLatin1(SimControl::kMeterPath)) {
        awaitTask(usb->scanDevices());
        for (const DeviceEntry &entry : usb->deviceList())
            if (entry.path == path)
                return entry;
        throw std::runtime_error("meter not found: " + path.toStdString());
    }

    DeviceEntry connectMeter() {
        const DeviceEntry meter = scanForMeter();
        awaitTask(usb->connectDevice(meter));
        return meter;
    }

    void startListener() { awaitTask(usb->initializeUsbListener()); }

    // Log messages without prefix and stamp, oldest first; errors keep a
    // leading "❌ " so they can be told apart.
    QStringList messages() const {
        QStringList out;
        const QStringList lines = usb->logs();
        for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
            const qsizetype at = it->indexOf(QLatin1String(" - "));
            const QString message = it->mid(at + 3);
            out << (it->startsWith(QStringLiteral("❌ ")) ? QStringLiteral("❌ ") + message : message);
        }
        return out;
    }

    QStringList usbKinds() const { return usbEvents; }

    // The status last set, by the directory or by the link of the meter
    // connected last.
    QString status() const { return _status; }

    // The commands the meter received, as hex.
    QStringList commands(const char *path = SimControl::kMeterPath) const {
        QStringList out;
        for (const QByteArray &w : sim.writes(path))
            out << QString::fromLatin1(w.toHex());
        return out;
    }

private:
    void noteStatus(const QString &s) {
        statuses << s;
        _status = s;
    }

    std::vector<Subscription> _subscriptions;
    std::shared_ptr<MeterLink> _link;
    Subscription _linkStatus;
    QString _status = QStringLiteral("Ready");
};

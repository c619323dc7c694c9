// SPDX-License-Identifier: MIT
#pragma once

// A fresh MeterDirectory on a freshly reset simulated meter, with every typed
// notice it gives recorded: hot-plug arrivals and departures, the connected
// links' ends, failed polls, decoded records and the ends of downloads.

#include "meter/await_task.h"
#include "meter/hotplug_notifier.h"
#include "meter/sim_control.h"
#include "meter/meter_directory.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

struct MeterFixture {
    SimControl &sim = SimControl::instance();
    std::unique_ptr<MeterDirectory> usb;
    // "connected:PATH" and "disconnected:PATH", in order.
    QStringList usbEvents;
    QList<EnergyRecords> downloads;
    // Each connected link's end, in order: no cause when it was closed on
    // request, the cause when the meter was lost.
    QList<std::optional<MeterError>> closes;
    QList<MeterError> pollingErrors;
    int downloadEnds = 0;
    int scans = 0;
    // The connected meter's receiving flag, each change in order.
    QList<bool> receiving;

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
        QObject::connect(u, &MeterDirectory::pollingFailed, u,
                         [this](const MeterError &error, const QString &) { pollingErrors << error; });
        QObject::connect(u, &MeterDirectory::recordsDecoded, u, [this](const EnergyRecords &records) { downloads << records; });
        QObject::connect(u, &MeterDirectory::downloadEnded, u, [this] { ++downloadEnds; });
        QObject::connect(u, &MeterDirectory::scanned, u, [this] { ++scans; });
        QObject::connect(u, &MeterDirectory::receivingChanged, u, [this](bool on) { receiving << on; });
        // Every link the directory connects, until it ends.
        _subscriptions.push_back(usb->isConnected.subscribe([this](const bool &connected) {
            if (!connected || !usb->link())
                return;
            QObject::connect(usb->link().get(), &MeterLink::closed, usb.get(),
                             [this](std::optional<MeterError> cause) { closes << cause; });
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

    QStringList usbKinds() const { return usbEvents; }

    // The commands the meter received, as hex.
    QStringList commands(const char *path = SimControl::kMeterPath) const {
        QStringList out;
        for (const QByteArray &w : sim.writes(path))
            out << QString::fromLatin1(w.toHex());
        return out;
    }

private:
    std::vector<Subscription> _subscriptions;
};

// A link's end as a test compares it: the kind of loss, or none for a close
// on request.
inline std::optional<MeterError::Kind> kindOf(const std::optional<MeterError> &cause) {
    return cause ? std::optional(cause->kind) : std::nullopt;
}

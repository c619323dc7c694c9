// SPDX-License-Identifier: MIT
#pragma once

#include "model/device_entry.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <utility>

// One arrival or removal as the hot-plug notifier reports it.
struct HotplugEvent {
    QString path; // "" when the notification carried none
    std::optional<std::uint16_t> vendorId;
    std::optional<std::uint16_t> productId;
};

// Per-path de-bounce shared by arrivals and removals: an event whose path was
// forwarded less than `window` ms earlier is dropped and does not move that
// time. The caller passes the clock, so this stays a pure rule.
class HotplugDebouncer {
public:
    static constexpr qint64 kWindowMs = 300;
    explicit HotplugDebouncer(qint64 windowMs = kWindowMs) : _windowMs(windowMs) {}
    bool accept(const QString &path, qint64 nowMs);

private:
    qint64 _windowMs;
    QHash<QString, qint64> _lastForwarded;
};

// Keeps the notifier to meters: an arrival is reported when the device passes
// the meter rules; a removal when its path was seen as a meter before (the
// device is gone by then, so its names often are too) or its own description
// passes. Unplugging a mouse therefore never reaches the connection manager.
class MeterPathFilter {
public:
    bool acceptArrival(const QString &path, const std::optional<DeviceEntry> &device);
    bool acceptRemoval(const QString &path, const std::optional<DeviceEntry> &device);
    // A device already present when the notifier starts.
    void remember(const DeviceEntry &device);
    bool knows(const QString &path) const { return _meterPaths.contains(key(path)); }

private:
    static QString key(const QString &path) { return path.toLower(); }
    QSet<QString> _meterPaths;
};

// udev: the HID_ID property of a hid device, "0003:00001234:00005678"
// (bus:vendor:product, hexadecimal). Nothing when malformed.
std::optional<std::pair<std::uint16_t, std::uint16_t>> parseUdevHidId(QStringView hidId);
// A listing-like entry for a hidraw node from its hid parent's properties.
// The kernel's HID_NAME joins the manufacturer and product strings.
DeviceEntry deviceEntryFromUdev(const QString &devnode, const QString &hidId, const QString &hidName,
                                const QString &hidUniq);

// Windows: "\\?\HID#VID_1234&PID_5678#..." → the two ids. Nothing when absent.
std::optional<std::pair<std::uint16_t, std::uint16_t>> parseVidPidFromInterfacePath(QStringView path);

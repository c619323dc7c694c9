// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <memory>

// One HID device interface as the listing reports it. Copies share the open
// handle, so every holder of a copy sees the same open/closed state. Two
// entries are equal when their paths are equal.
struct DeviceEntry {
    QString path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    QString serialNumber;
    std::uint16_t releaseNumber = 0;
    QString manufacturer;
    QString productName;
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    std::int32_t interfaceNumber = 0;

    // The hidapi handle (hid_device*) while open; owned by the HID layer.
    struct HandleSlot {
        void *device = nullptr;
    };
    std::shared_ptr<HandleSlot> handle = std::make_shared<HandleSlot>();

    bool operator==(const DeviceEntry &other) const { return path == other.path; }
};

size_t qHash(const DeviceEntry &entry, size_t seed = 0) noexcept;

// Whether two entries list the same device in every field the listing reports
// (the open handle aside). A different meter plugged into a freed path has the
// same path but other ids or strings.
bool sameListing(const DeviceEntry &a, const DeviceEntry &b);

// An observable device list takes a new listing whenever any field of any
// entry differs, not only when the paths do.
bool observableSame(const QList<DeviceEntry> &a, const QList<DeviceEntry> &b);

// Windows lists each top-level collection of a HID device as a device of its
// own, the paths differing only in "&col01", "&col02", ... and the instance's
// last number: one entry per device stays, the collection with a
// vendor-defined usage page (where the meter's reports live) before the
// others, otherwise the first. Paths without a collection part (every Linux
// path) pass unchanged; the order is kept.
QList<DeviceEntry> oneEntryPerDevice(const QList<DeviceEntry> &devices);

// Whether two device paths name one device: equal paths (compared without
// regard to case, as Windows paths are), or two collections of one Windows
// device. Nothing else makes two devices one: an empty path names none.
bool sameDevicePath(const QString &a, const QString &b);

// Whether another entry of `devices` has the same product name as `device`:
// then only the serial number tells them apart.
bool nameIsShared(const DeviceEntry &device, const QList<DeviceEntry> &devices);

// Whether another entry of `devices` (another path) reports the same serial
// number: cheap meters often do, and then only their port tells them apart.
bool serialIsShared(const DeviceEntry &device, const QList<DeviceEntry> &devices);

// The meter's name as the screens show it: its product name, or for a meter
// that reports none "Unnamed meter (1234:5678)", its vendor and product ids.
QString displayName(const DeviceEntry &device);

// "Product ID: 0x" + four lower-case hex digits.
QString productIdText(std::uint16_t productId);
// "Serial number: " + the serial number, or "none".
QString serialNumberText(const QString &serialNumber);

// The default series name of each of `meters` downloaded together: its name
// (displayName) where no other meter has it, else its serial number where no
// other meter has that, else its name and port ("Joulix Energy Meter
// (hidraw3)").
QStringList defaultSeriesNames(const QList<DeviceEntry> &meters);

// The last part of a device path: "hidraw3" of "/dev/hidraw3", the part after
// the last backslash of a Windows path.
QString pathLastPart(const QString &path);

// A file name without extension for each of `meters`, in order: the serial
// number, or the path's last part where there is none; meters that share a
// serial number add their path's last part. The device's strings are outside
// input: only letters, digits, '.', '-' and '_' are kept (others become '_'),
// no name starts with a dot, and none is a name Windows keeps for a device
// (CON, NUL, COM1, ...).
QStringList meterFileStems(const QList<DeviceEntry> &meters);

// The meter a download came from, as a series and the history remember it.
struct MeterIdentity {
    QString product;
    QString serial;
    QString path;
    bool operator==(const MeterIdentity &) const = default;
};
MeterIdentity identityOf(const DeviceEntry &device);

// "Joulix Energy Meter, serial number 0042": where a series came from, for
// people (plain text; the product and serial are the device's own strings).
QString meterOriginText(const MeterIdentity &meter);

// How each of `meters` is named where the user picks one: its name
// (displayName), with the serial number when another meter has that name too,
// and the port when another meter has that serial number too.
QStringList meterChoiceTexts(const QList<DeviceEntry> &meters);

Q_DECLARE_METATYPE(DeviceEntry)

// SPDX-License-Identifier: MIT
#include "model/device_entry.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

// Compares, merges and names the HID devices of a listing. withoutCollection reduces a Windows
// collection path to a key for its device, and both oneEntryPerDevice and sameDevicePath compare
// those keys. Most naming functions take the whole list of meters, because a serial number or a
// path part is added or chosen according to what other entries share; "other" there mostly means
// an entry with a different path. The hash covers the path alone, in step with operator==, so
// equal entries hash alike.
size_t qHash(const DeviceEntry &entry, size_t seed) noexcept { return qHash(entry.path, seed); }

bool sameListing(const DeviceEntry &a, const DeviceEntry &b) {
    return a.path == b.path && a.vendorId == b.vendorId && a.productId == b.productId &&
           a.serialNumber == b.serialNumber && a.releaseNumber == b.releaseNumber &&
           a.manufacturer == b.manufacturer && a.productName == b.productName && a.usagePage == b.usagePage &&
           a.usage == b.usage && a.interfaceNumber == b.interfaceNumber;
}

bool observableSame(const QList<DeviceEntry> &a, const QList<DeviceEntry> &b) {
    // Entries are compared pair by pair with sameListing, as operator== would look at the paths
    // alone. A list of another length, or the same entries in another order, counts as different.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameListing);
}

namespace {
// The device a collection's path belongs to: "\\?\hid#vid_..&pid_..&col02#
// 7&1a2b&0&0001#{guid}" without "&col02" and without the instance's last
// number (the collection's index), lower-cased; empty for a path that names
// no collection.
QString withoutCollection(const QString &path) {
    static const QRegularExpression collection(QStringLiteral("&col[0-9a-f]{2,}$"),
                                               QRegularExpression::CaseInsensitiveOption);
    // Lower-casing first lets two spellings of one Windows path give the same key.
    QStringList parts = path.toLower().split(QLatin1Char('#'));
    if (parts.size() < 3 || !collection.match(parts[1]).hasMatch())
        return {};
    parts[1].remove(collection);
    // The instance part "7&1a2b&0&0001" becomes "7&1a2b&0", which the collections of one device
    // have in common. Without an '&' the index is -1, raised to 0, and the part ends up empty.
    parts[2].truncate(std::max<qsizetype>(0, parts[2].lastIndexOf(QLatin1Char('&'))));
    return parts.join(QLatin1Char('#'));
}
bool vendorDefined(const DeviceEntry &d) { return d.usagePage >= 0xFF00; }
} // namespace

QList<DeviceEntry> oneEntryPerDevice(const QList<DeviceEntry> &devices) {
    QList<DeviceEntry> kept;
    QList<QString> keys; // kept[i]'s device key, empty for a path without collections
    for (const DeviceEntry &device : devices) {
        const QString key = withoutCollection(device.path);
        // An empty key is never looked up: otherwise all paths without a collection part would
        // match each other and shrink to one entry.
        const qsizetype same = key.isEmpty() ? -1 : keys.indexOf(key);
        if (same < 0) {
            kept << device;
            keys << key;
        } else if (vendorDefined(device) && !vendorDefined(kept[same])) {
            // Replacing in place keeps the device's position in the list, and keys needs no change
            // because both collections have the same key. The first vendor-defined collection
            // stays: of usage pages 0x0001, 0xFF00 and 0xFF01, the entry with 0xFF00 is kept.
            kept[same] = device;
        }
    }
    return kept;
}

bool sameDevicePath(const QString &a, const QString &b) {
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (a.compare(b, Qt::CaseInsensitive) == 0)
        return true;
    const QString device = withoutCollection(a);
    // Two different paths without collections both give an empty key, so the test for empty keeps
    // them from counting as one device.
    return !device.isEmpty() && device == withoutCollection(b);
}

bool nameIsShared(const DeviceEntry &device, const QList<DeviceEntry> &devices) {
    // The path test leaves out the device itself, which is normally in the list. Empty names
    // compare equal too, so two meters that report no name share one.
    return std::any_of(devices.begin(), devices.end(), [&device](const DeviceEntry &other) {
        return other.path != device.path && other.productName == device.productName;
    });
}

bool serialIsShared(const DeviceEntry &device, const QList<DeviceEntry> &devices) {
    return std::any_of(devices.begin(), devices.end(), [&device](const DeviceEntry &other) {
        return other.path != device.path && other.serialNumber == device.serialNumber;
    });
}

QString displayName(const DeviceEntry &device) {
    if (!device.productName.trimmed().isEmpty())
        return device.productName;
    // People tell meters apart, and pick them (--serial), by serial number.
    if (!device.serialNumber.trimmed().isEmpty())
        return QStringLiteral("Unnamed meter (%1)").arg(device.serialNumber);
    // Each id is padded to four hex digits: 0x5 reads "0005".
    return QStringLiteral("Unnamed meter (%1:%2)")
        .arg(device.vendorId, 4, 16, QLatin1Char('0'))
        .arg(device.productId, 4, 16, QLatin1Char('0'));
}

QString pathLastPart(const QString &path) {
    // With neither separator in the path both searches give -1, so the cut is at 0 and the whole
    // text is returned.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

namespace {
QString safeFileStem(const QString &text) {
    QString stem;
    stem.reserve(text.size());
    for (const QChar c : text) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                           c == QLatin1Char('-') || c == QLatin1Char('_');
        stem += plain ? c : QLatin1Char('_');
    }
    // One pass is enough, since the underscore put in ends the loop: "..a" becomes "_.a".
    while (stem.startsWith(QLatin1Char('.')))
        stem[0] = QLatin1Char('_');
    if (stem.isEmpty())
        return QStringLiteral("meter");
    // Windows reserves these names with an extension as well, so "con.1" matches and becomes
    // "_con.1", while "console" passes unchanged. This runs after the replacements above, on the
    // characters that will really be in the name.
    static const QRegularExpression reserved(QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?$"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (reserved.match(stem).hasMatch())
        stem.prepend(QLatin1Char('_'));
    return stem;
}
} // namespace

QStringList meterFileStems(const QList<DeviceEntry> &meters) {
    QStringList stems;
    for (const DeviceEntry &d : meters) {
        // The count includes the meter itself, so a serial number is shared only from 2 upwards.
        const qsizetype sharing = std::count_if(meters.begin(), meters.end(), [&d](const DeviceEntry &other) {
            return other.serialNumber == d.serialNumber;
        });
        if (d.serialNumber.isEmpty())
            stems << safeFileStem(pathLastPart(d.path));
        else if (sharing > 1)
            stems << safeFileStem(d.serialNumber + QLatin1Char('-') + pathLastPart(d.path));
        else
            stems << safeFileStem(d.serialNumber);
    }
    return stems;
}

QStringList defaultSeriesNames(const QList<DeviceEntry> &meters) {
    QStringList names;
    for (const DeviceEntry &d : meters) {
        // A meter without a name goes by its serial number.
        if (d.productName.trimmed().isEmpty() && !d.serialNumber.trimmed().isEmpty() && !serialIsShared(d, meters)) {
            names << d.serialNumber;
            continue;
        }
        const QString name = displayName(d);
        // Compares the displayed names, not the product names, so two unnamed meters that would
        // both read "Unnamed meter (1234:5678)" are also found to clash.
        const bool nameUnique = std::none_of(meters.begin(), meters.end(), [&](const DeviceEntry &other) {
            return other.path != d.path && displayName(other) == name;
        });
        // Two meters named "A" with serial numbers 1 and 2 become "1" and "2"; if both report
        // serial number 1, they become "A (hidraw3)" and "A (hidraw4)".
        if (nameUnique)
            names << name;
        else if (!d.serialNumber.isEmpty() && !serialIsShared(d, meters))
            names << d.serialNumber;
        else
            names << QStringLiteral("%1 (%2)").arg(name, pathLastPart(d.path));
    }
    return names;
}

MeterIdentity identityOf(const DeviceEntry &device) {
    return {device.productName, device.serialNumber, device.path};
}

QString meterOriginText(const MeterIdentity &meter) {
    const QString name =
        meter.product.trimmed().isEmpty() ? QStringLiteral("Unnamed meter (%1)").arg(pathLastPart(meter.path))
                                          : meter.product;
    return meter.serial.isEmpty() ? name : QStringLiteral("%1, serial number %2").arg(name, meter.serial);
}

QStringList meterChoiceTexts(const QList<DeviceEntry> &meters) {
    QStringList texts;
    for (const DeviceEntry &d : meters) {
        QString text = displayName(d);
        if (nameIsShared(d, meters) && !d.serialNumber.isEmpty())
            text += QStringLiteral(", serial number ") + d.serialNumber;
        // Empty serial numbers count as shared too, so two meters that report none get their port
        // even when their names differ. Two meters named "A" with serial number 7 read "A, serial
        // number 7 (hidraw3)" and "A, serial number 7 (hidraw4)".
        if (serialIsShared(d, meters) || (nameIsShared(d, meters) && d.serialNumber.isEmpty()))
            text += QStringLiteral(" (%1)").arg(pathLastPart(d.path));
        texts << text;
    }
    return texts;
}

QString productIdText(std::uint16_t productId) {
    return QStringLiteral("Product ID: 0x%1").arg(productId, 4, 16, QLatin1Char('0'));
}

QString serialNumberText(const QString &serialNumber) {
    return QStringLiteral("Serial number: %1").arg(serialNumber.isEmpty() ? QStringLiteral("none") : serialNumber);
}

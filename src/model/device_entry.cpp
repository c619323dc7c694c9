// SPDX-License-Identifier: MIT
#include "model/device_entry.h"

#include <QHash>

#include <algorithm>

size_t qHash(const DeviceEntry &entry, size_t seed) noexcept { return qHash(entry.path, seed); }

bool sameListing(const DeviceEntry &a, const DeviceEntry &b) {
    return a.path == b.path && a.vendorId == b.vendorId && a.productId == b.productId &&
           a.serialNumber == b.serialNumber && a.releaseNumber == b.releaseNumber &&
           a.manufacturer == b.manufacturer && a.productName == b.productName && a.usagePage == b.usagePage &&
           a.usage == b.usage && a.interfaceNumber == b.interfaceNumber;
}

bool observableSame(const QList<DeviceEntry> &a, const QList<DeviceEntry> &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameListing);
}

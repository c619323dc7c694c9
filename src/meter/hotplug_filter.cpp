// SPDX-License-Identifier: MIT
#include "meter/hotplug_filter.h"

#include "meter/meter_recognition.h"

#include <QRegularExpression>

// Decides which hot-plug events are worth passing on and turns what the system says about a device
// into ids and entries. The debouncer drops repeats by path and time. The path filter remembers
// which paths belonged to meters, because a removal may arrive without a description of the
// device; arrivals and remember() fill that memory and removals empty it. The parsers read vendor
// and product ids out of udev properties or a Windows interface path, and return nothing when the
// text does not fit.
bool HotplugDebouncer::accept(const QString &path, qint64 nowMs) {
    auto it = _lastForwarded.find(path);
    // A dropped event does not restart the window. With a window of 500 ms, events at 0, 300 and
    // 600 give accepted, dropped, accepted.
    if (it != _lastForwarded.end() && nowMs - it.value() < _windowMs)
        return false;
    _lastForwarded.insert(path, nowMs);
    return true;
}

// An arrival without a description counts as no meter, and its path is forgotten.
bool MeterPathFilter::acceptArrival(const QString &path, const std::optional<DeviceEntry> &device) {
    if (device && MeterRecognition::isMeter(*device)) {
        _meterPaths.insert(key(path));
        return true;
    }
    // The node may have been a meter's before; it is something else now.
    _meterPaths.remove(key(path));
    return false;
}

bool MeterPathFilter::acceptRemoval(const QString &path, const std::optional<DeviceEntry> &device) {
    // Removed before the result is decided, so a second removal of the same path passes only if
    // its description shows a meter.
    const bool known = _meterPaths.remove(key(path));
    return known || (device && MeterRecognition::isMeter(*device));
}

// Records a meter that did not come through acceptArrival, so that its removal is recognised by
// path alone.
void MeterPathFilter::remember(const DeviceEntry &device) {
    if (MeterRecognition::isMeter(device))
        _meterPaths.insert(key(device.path));
}

// Reads bus:vendor:product in hex; the bus is ignored. "0003:00001234:0000ABCD" gives 0x1234 and
// 0xABCD.
std::optional<std::pair<std::uint16_t, std::uint16_t>> parseUdevHidId(QStringView hidId) {
    const auto parts = hidId.split(u':');
    if (parts.size() != 3)
        return std::nullopt;
    bool okVendor = false;
    bool okProduct = false;
    const uint vendor = parts[1].toUInt(&okVendor, 16);
    const uint product = parts[2].toUInt(&okProduct, 16);
    // The fields may be wider than 16 bits, so larger values are refused instead of being cut off
    // by the cast.
    if (!okVendor || !okProduct || vendor > 0xffff || product > 0xffff)
        return std::nullopt;
    return std::make_pair(static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product));
}

DeviceEntry deviceEntryFromUdev(const QString &devnode, const QString &hidId, const QString &hidName,
                                const QString &hidUniq) {
    DeviceEntry entry;
    entry.path = devnode;
    // When the ids cannot be parsed the entry is still returned, with its ids left at their
    // defaults.
    if (const auto ids = parseUdevHidId(hidId)) {
        entry.vendorId = ids->first;
        entry.productId = ids->second;
    }
    entry.productName = hidName;
    entry.serialNumber = hidUniq;
    return entry;
}

// Finds the ids anywhere in the path, in either letter case: "VID_1234&PID_ABCD" gives 0x1234 and
// 0xABCD.
std::optional<std::pair<std::uint16_t, std::uint16_t>> parseVidPidFromInterfacePath(QStringView path) {
    static const QRegularExpression pattern(QStringLiteral("vid_([0-9a-f]{4})&pid_([0-9a-f]{4})"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(path.toString());
    if (!match.hasMatch())
        return std::nullopt;
    // The conversions need no check: the pattern admits exactly four hex digits, which fit 16
    // bits.
    return std::make_pair(static_cast<std::uint16_t>(match.capturedView(1).toUInt(nullptr, 16)),
                          static_cast<std::uint16_t>(match.capturedView(2).toUInt(nullptr, 16)));
}

// SPDX-License-Identifier: MIT
#include "meter/meter_recognition.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdint>

namespace {
// Entries must be lower-case Latin-1, because containsMeterKeyword lower-cases the text before it
// searches. A capital letter in this table would never match.
const std::array<const char *, 9> kMeterNameKeywords{"joulix",           "energy meter", "power meter",
                                                      "wattmeter",        "watt meter",   "electricity meter",
                                                      "smart meter",      "energy monitor", "power monitor"};

struct KnownMeterId {
    std::uint16_t vendorId;
    std::uint16_t productId;
    const char *name;
};
// For meters whose names hold no keyword or are empty. A pair counts only when vendor and product
// id both match.
const std::array<KnownMeterId, 2> kKnownMeterIds{{{0x1234, 0x5678, "Example Joulix Pro"},
                                                  {0x2345, 0x6789, "Example Power Monitor"}}};

// Built on the first call and then kept. The returned reference is to one list, so the begin() and
// end() that looksLikeTargetPath takes from two calls belong together.
const QStringList &targetPathKeywords() {
    static const QStringList keywords{QStringLiteral("hid"),    QStringLiteral("human"), QStringLiteral("interface"),
                                      QStringLiteral("energy"), QStringLiteral("meter"), QStringLiteral("测量"),
                                      QStringLiteral("仪表"),   QStringLiteral("采集"),  QStringLiteral("data"),
                                      QStringLiteral("acquisition")};
    return keywords;
}

// A match anywhere in the text is enough: "My Joulix 2" becomes "my joulix 2", which contains
// "joulix". An empty text matches nothing.
bool containsMeterKeyword(const QString &text) {
    const QString lower = text.toLower();
    return std::any_of(kMeterNameKeywords.begin(), kMeterNameKeywords.end(),
                       [&](const char *k) { return lower.contains(QLatin1String(k)); });
}
} // namespace

namespace MeterRecognition {

bool isMeter(const DeviceEntry &d) {
    if (containsMeterKeyword(d.productName) || containsMeterKeyword(d.manufacturer))
        return true;
    return std::any_of(kKnownMeterIds.begin(), kKnownMeterIds.end(), [&](const KnownMeterId &id) {
        return id.vendorId == d.vendorId && id.productId == d.productId;
    });
}

// Keeps the order of the input and any duplicates; merging entries is left to the caller.
QList<DeviceEntry> metersAmong(const QList<DeviceEntry> &devices) {
    QList<DeviceEntry> result;
    for (const auto &d : devices)
        if (isMeter(d))
            result.append(d);
    return result;
}

// A plain substring test, so "/dev/hidraw0" passes through its "hid".
bool looksLikeTargetPath(const QString &path) {
    const QString lower = path.toLower();
    return std::any_of(targetPathKeywords().begin(), targetPathKeywords().end(),
                       [&](const QString &k) { return lower.contains(k); });
}

bool isSameDevice(const DeviceEntry &entry, const QString &path) { return sameDevicePath(entry.path, path); }

} // namespace MeterRecognition

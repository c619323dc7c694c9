// SPDX-License-Identifier: MIT
#include "base/common_util.h"

#include "model/record_filter.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cmath>

namespace {
const std::array<const char *, 9> kMeterNameKeywords{"joulix",           "energy meter", "power meter",
                                                      "wattmeter",        "watt meter",   "electricity meter",
                                                      "smart meter",      "energy monitor", "power monitor"};

struct KnownMeterId {
    std::uint16_t vendorId;
    std::uint16_t productId;
    const char *name;
};
const std::array<KnownMeterId, 2> kKnownMeterIds{{{0x1234, 0x5678, "Example Joulix Pro"},
                                                  {0x2345, 0x6789, "Example Power Monitor"}}};

const QStringList &targetPathKeywords() {
    static const QStringList keywords{QStringLiteral("hid"),    QStringLiteral("human"), QStringLiteral("interface"),
                                      QStringLiteral("energy"), QStringLiteral("meter"), QStringLiteral("测量"),
                                      QStringLiteral("仪表"),   QStringLiteral("采集"),  QStringLiteral("data"),
                                      QStringLiteral("acquisition")};
    return keywords;
}

bool containsMeterKeyword(const QString &text) {
    const QString lower = text.toLower();
    return std::any_of(kMeterNameKeywords.begin(), kMeterNameKeywords.end(),
                       [&](const char *k) { return lower.contains(QLatin1String(k)); });
}
} // namespace

CommonUtil::CommonUtil() : _eventBus(new EventBus(QCoreApplication::instance())) {}

CommonUtil &CommonUtil::instance() {
    static CommonUtil *_instance = new CommonUtil(); // lives for the whole process
    return *_instance;
}

void CommonUtil::sendUsbDeviceEvent(const QString &kind, const QString &path) {
    instance().eventBus().fire(UsbDeviceEvent{kind, path});
}
void CommonUtil::sendDataReceivedEvent(const EnergyRecords &records) {
    instance().eventBus().fire(DataReceivedEvent{records});
}

QString CommonUtil::getCurrentTimestamp() { return timestampOf(QDateTime::currentDateTime()); }

QString CommonUtil::timestampOf(const QDateTime &time) {
    // The eight characters from position 11 of "YYYY-MM-DD HH:MM:SS.ffffff".
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz000")).mid(11, 8);
}

QString CommonUtil::bytesToHex(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex(' '));
}

DisplayUnit<VoltageUnit> CommonUtil::convertVoltageToAppropriateUnit(double v) { return Units::voltageDisplay(v); }
DisplayUnit<CurrentUnit> CommonUtil::convertCurrentToAppropriateUnit(double a) { return Units::currentDisplay(a); }
DisplayUnit<PowerUnit> CommonUtil::convertPowerToAppropriateUnit(double w) { return Units::powerDisplay(w); }
DisplayUnit<EnergyUnit> CommonUtil::convertEnergyToAppropriateUnit(double j) { return Units::energyDisplay(j); }

EnergyRecords CommonUtil::filterEnergyData(const EnergyRecords &records) { return RecordFilter::filter(records); }

bool CommonUtil::isJoulixDevice(const DeviceEntry &d) {
    if (containsMeterKeyword(d.productName) || containsMeterKeyword(d.manufacturer))
        return true;
    return std::any_of(kKnownMeterIds.begin(), kKnownMeterIds.end(), [&](const KnownMeterId &id) {
        return id.vendorId == d.vendorId && id.productId == d.productId;
    });
}

QList<DeviceEntry> CommonUtil::filterJoulixDevices(const QList<DeviceEntry> &devices) const {
    QList<DeviceEntry> result;
    for (const auto &d : devices)
        if (isJoulixDevice(d))
            result.append(d);
    return result;
}

bool CommonUtil::isTargetDevice(const QString &path) {
    const QString lower = path.toLower();
    return std::any_of(targetPathKeywords().begin(), targetPathKeywords().end(),
                       [&](const QString &k) { return lower.contains(k); });
}

bool CommonUtil::isSameDevice(const DeviceEntry &entry, const QString &path) {
    // The path alone says which device it is: two meters of one kind may
    // share their product name, or have none at all.
    return sameDevicePath(entry.path, path);
}

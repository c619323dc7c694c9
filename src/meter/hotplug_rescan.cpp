// SPDX-License-Identifier: MIT
// Where the platform cannot tell us of devices coming and going (Wine lacks
// CM_Register_Notification, for one), the HID devices are listed again every
// few seconds and the differences reported as arrivals and removals.
#include "meter/hid_layer.h"
#include "meter/hotplug_notifier.h"

#include <QTimer>

#include <utility>

namespace {
class RescanHotplugBackend final : public HotplugBackend {
public:
    explicit RescanHotplugBackend(std::chrono::milliseconds interval) : _interval(interval) {}

    QString name() const override { return QStringLiteral("rescan"); }

    bool start(HotplugNotifier &notifier, QString *) override {
        _present = listed().value_or(QList<DeviceEntry>{});
        for (const DeviceEntry &device : _present)
            notifier.rememberPresent(device);
        QObject::connect(&_timer, &QTimer::timeout, &notifier, [this, &notifier] { rescan(notifier); });
        _timer.start(_interval);
        return true;
    }

private:
    static std::optional<QList<DeviceEntry>> listed() {
        try {
            return HidLayer::instance().listDevices();
        } catch (const std::exception &) {
            return std::nullopt; // no library: nothing comes or goes
        }
    }

    void rescan(HotplugNotifier &notifier) {
        const auto now = listed();
        if (!now)
            return;
        // Entries are equal when their paths are.
        const QList<DeviceEntry> before = std::exchange(_present, *now);
        for (const DeviceEntry &device : before)
            if (!_present.contains(device))
                notifier.deliver(false, device.path, device, notifier.now());
        for (const DeviceEntry &device : _present)
            if (!before.contains(device))
                notifier.deliver(true, device.path, device, notifier.now());
    }

    std::chrono::milliseconds _interval;
    QTimer _timer;
    QList<DeviceEntry> _present;
};
} // namespace

std::unique_ptr<HotplugBackend> makeRescanHotplugBackend(std::chrono::milliseconds interval) {
    return std::make_unique<RescanHotplugBackend>(interval);
}

// SPDX-License-Identifier: MIT
// Linux: a libudev monitor on the hidraw subsystem, read on the UI thread
// through a socket notifier. hidapi-hidraw lists the same /dev/hidrawN nodes.
#include "meter/hotplug_notifier.h"

#include <QSocketNotifier>

#include <libudev.h>

namespace {
// Watches hidraw nodes through libudev and hands their arrivals and removals to the notifier.
// start() opens a filtered monitor, remembers the nodes already present, and then lets a socket
// notifier wake readEvents() whenever the monitor has something to read. Both the initial
// enumeration and the live events describe a node through its hid parent, since that is where the
// ids and names are read from. The backend owns the udev context, the monitor and the socket
// notifier; the HotplugNotifier is only borrowed.
QString property(udev_device *device, const char *name) {
    const char *value = device ? udev_device_get_property_value(device, name) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

// What the hid parent says about a hidraw node; nothing when it is gone.
std::optional<DeviceEntry> describe(udev_device *hidraw) {
    const char *node = udev_device_get_devnode(hidraw);
    // libudev ties the parent to the child device, so it needs no unref of its own and must not be
    // used after hidraw is released.
    udev_device *hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
    if (!node || !hid)
        return std::nullopt;
    return deviceEntryFromUdev(QString::fromUtf8(node), property(hid, "HID_ID"), property(hid, "HID_NAME"),
                               property(hid, "HID_UNIQ"));
}

class UdevHotplugBackend final : public HotplugBackend {
public:
    ~UdevHotplugBackend() override {
        // The socket notifier goes first because it watches a descriptor the monitor owns. The
        // null checks let this also clean up after a start() that failed halfway.
        delete _socket;
        if (_monitor)
            udev_monitor_unref(_monitor);
        if (_udev)
            udev_unref(_udev);
    }

    QString name() const override { return QStringLiteral("udev"); }

    bool start(HotplugNotifier &notifier, QString *error) override {
        _notifier = &notifier;
        _udev = udev_new();
        if (!_udev)
            return fail(error, QStringLiteral("udev_new failed"));
        _monitor = udev_monitor_new_from_netlink(_udev, "udev");
        if (!_monitor)
            return fail(error, QStringLiteral("no udev monitor"));
        // The filter has to be in place before receiving is enabled, or events of other subsystems
        // could already be queued.
        if (udev_monitor_filter_add_match_subsystem_devtype(_monitor, "hidraw", nullptr) < 0 ||
            udev_monitor_enable_receiving(_monitor) < 0)
            return fail(error, QStringLiteral("the udev monitor cannot receive"));
        const int fd = udev_monitor_get_fd(_monitor);
        if (fd < 0)
            return fail(error, QStringLiteral("the udev monitor has no socket"));
        // Enumerating after receiving is enabled leaves no gap: a device plugged in meanwhile
        // waits on the socket, at worst being seen both ways.
        rememberPresentMeters();
        _socket = new QSocketNotifier(fd, QSocketNotifier::Read);
        QObject::connect(_socket, &QSocketNotifier::activated, _socket, [this] { readEvents(); });
        return true;
    }

private:
    static bool fail(QString *error, const QString &reason) {
        *error = reason;
        return false;
    }

    // Meters plugged in before we started: their removal must be reported too.
    void rememberPresentMeters() {
        // Failing here does not fail the start; live events still work, only the present nodes go
        // unremembered.
        udev_enumerate *enumerate = udev_enumerate_new(_udev);
        if (!enumerate)
            return;
        udev_enumerate_add_match_subsystem(enumerate, "hidraw");
        udev_enumerate_scan_devices(enumerate);
        udev_list_entry *item = nullptr;
        udev_list_entry_foreach(item, udev_enumerate_get_list_entry(enumerate)) {
            udev_device *device = udev_device_new_from_syspath(_udev, udev_list_entry_get_name(item));
            // A node can vanish between the scan and this lookup.
            if (!device)
                continue;
            if (const auto entry = describe(device))
                _notifier->rememberPresent(*entry);
            udev_device_unref(device);
        }
        udev_enumerate_unref(enumerate);
    }

    void readEvents() {
        // Reads until the monitor has nothing more, as one activation can cover several events.
        // Each device received is a reference to release below.
        while (udev_device *device = udev_monitor_receive_device(_monitor)) {
            const char *action = udev_device_get_action(device);
            const QString kind = action ? QString::fromUtf8(action) : QString();
            // Other actions, such as "change", are skipped, and so is an event without an action,
            // whose kind is empty.
            if (kind == QLatin1String("add") || kind == QLatin1String("remove")) {
                const char *node = udev_device_get_devnode(device);
                // On removal the hid parent may be gone already, so describe() can return nothing
                // and the path alone has to identify the meter.
                _notifier->deliver(kind == QLatin1String("add"), node ? QString::fromUtf8(node) : QString(),
                                   describe(device), _notifier->now());
            }
            udev_device_unref(device);
        }
    }

    HotplugNotifier *_notifier = nullptr;
    udev *_udev = nullptr;
    udev_monitor *_monitor = nullptr;
    QSocketNotifier *_socket = nullptr;
};
} // namespace

std::unique_ptr<HotplugBackend> makePlatformHotplugBackend() { return std::make_unique<UdevHotplugBackend>(); }

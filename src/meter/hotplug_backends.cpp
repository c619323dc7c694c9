// SPDX-License-Identifier: MIT
#include "meter/hid_layer.h"
#include "meter/hotplug_notifier.h"

#include <QMetaObject>
#include <QPointer>

namespace {
// The HID library's own hot-plug API. Its callbacks may come from a thread of
// the library, so each one is copied there and handed to the UI thread.
class HidapiHotplugBackend final : public HotplugBackend {
public:
    HidapiHotplugBackend(hid_hotplug_register_callback_fn registerFn, hid_hotplug_deregister_callback_fn deregisterFn)
        : _register(registerFn), _deregister(deregisterFn) {}
    // Deregisters while the library is still held up, then lets hid_exit run again. A start that
    // failed left nothing to deregister.
    ~HidapiHotplugBackend() override {
        if (_registered && _deregister)
            _deregister(_handle);
        HidLayer::instance().setKeepLibraryRunning(false);
    }

    QString name() const override { return QStringLiteral("hidapi"); }

    bool start(HotplugNotifier &notifier, QString *error) override {
        // hid_exit would drop the registration, so the library stays up.
        HidLayer::instance().setKeepLibraryRunning(true);
        // Vendor and product 0 watch every device. With flags 0, devices already plugged in are
        // not announced. The notifier's address goes along as user data, so it must outlive the
        // registration.
        const int result = _register(0, 0, HID_API_HOTPLUG_EVENT_DEVICE_ARRIVED | HID_API_HOTPLUG_EVENT_DEVICE_LEFT,
                                     0, &HidapiHotplugBackend::callback, &notifier, &_handle);
        if (result != 0) {
            // Undone on failure; otherwise hid_exit would be held back for a registration that
            // does not exist.
            HidLayer::instance().setKeepLibraryRunning(false);
            *error = QStringLiteral("hid_hotplug_register_callback returned %1").arg(result);
            return false;
        }
        _registered = true;
        return true;
    }

private:
    // Static, because the library takes a plain C function pointer; the notifier comes back
    // through userData.
    static int callback(hid_hotplug_callback_handle, hid_device_info *device, int event, void *userData) {
        const bool arrived = event == HID_API_HOTPLUG_EVENT_DEVICE_ARRIVED;
        if (!arrived && event != HID_API_HOTPLUG_EVENT_DEVICE_LEFT)
            return 0;
        std::optional<DeviceEntry> entry;
        // Copied before returning, so the queued call holds no pointer into the library's record.
        if (device)
            entry = deviceEntryFromInfo(*device);
        const QString path = entry ? entry->path : QString();
        auto *notifier = static_cast<HotplugNotifier *>(userData);
        // Stamped here and not in deliver, so time spent waiting in the UI thread's queue does not
        // shift the event.
        const qint64 at = notifier->now();
        // The notifier is also the context object: the lambda runs in its thread, and Qt drops the
        // queued call if the notifier is destroyed first.
        QMetaObject::invokeMethod(
            notifier, [notifier, arrived, path, entry, at] { notifier->deliver(arrived, path, entry, at); },
            Qt::QueuedConnection);
        return 0; // stay registered
    }

    hid_hotplug_register_callback_fn _register;
    hid_hotplug_deregister_callback_fn _deregister;
    hid_hotplug_callback_handle _handle = 0;
    bool _registered = false;
};
} // namespace

// Returns null when the loaded library does not export the register function, or when no library
// is loaded.
std::unique_ptr<HotplugBackend> makeHidapiHotplugBackend() {
    auto &hid = HidLayer::instance();
    auto registerFn = reinterpret_cast<hid_hotplug_register_callback_fn>(
        hid.resolveOptional("hid_hotplug_register_callback"));
    if (!registerFn)
        return nullptr;
    auto deregisterFn = reinterpret_cast<hid_hotplug_deregister_callback_fn>(
        hid.resolveOptional("hid_hotplug_deregister_callback"));
    return std::make_unique<HidapiHotplugBackend>(registerFn, deregisterFn);
}

#if !defined(__linux__) && !defined(_WIN32)
// Defined only where neither Linux nor Windows applies, macOS for example; there is no platform
// backend there.
std::unique_ptr<HotplugBackend> makePlatformHotplugBackend() { return nullptr; }
#endif

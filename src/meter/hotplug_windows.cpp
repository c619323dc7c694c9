// SPDX-License-Identifier: MIT
// Windows: configuration-manager notifications for the HID device interface
// class. They arrive on a system thread and are handed to the UI thread, where
// a listing supplies the device's names when it is still there.
#ifdef _WIN32
// The configuration-manager notifications exist from Windows 8 on.
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0602
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#include "meter/hid_layer.h"
#include "meter/hotplug_notifier.h"

#include <QMetaObject>

#include <windows.h>

#include <cfgmgr32.h>

namespace {
// Resolved at run time from cfgmgr32.dll: the functions exist from Windows 8
// on, and not every toolchain's import library declares them.
using RegisterNotificationFn = CONFIGRET(WINAPI *)(PCM_NOTIFY_FILTER, PVOID, PCM_NOTIFY_CALLBACK, PHCMNOTIFICATION);
using UnregisterNotificationFn = CONFIGRET(WINAPI *)(HCMNOTIFICATION);

template <typename Fn>
Fn resolveCfgmgr(const char *name) {
    static HMODULE module = LoadLibraryW(L"cfgmgr32.dll");
    if (!module)
        return nullptr;
    // Through a plain function pointer: FARPROC's own type does not match.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// GUID_DEVINTERFACE_HID
const GUID kHidInterfaceClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

std::optional<DeviceEntry> describe(const QString &path, bool arrived) {
    if (arrived) {
        try {
            for (const DeviceEntry &entry : HidLayer::instance().listDevices())
                if (entry.path.compare(path, Qt::CaseInsensitive) == 0)
                    return entry;
        } catch (const std::exception &) {
            // fall back to the ids in the interface path
        }
    }
    const auto ids = parseVidPidFromInterfacePath(path);
    if (!ids)
        return std::nullopt;
    DeviceEntry entry;
    entry.path = path;
    entry.vendorId = ids->first;
    entry.productId = ids->second;
    return entry;
}

class WindowsHotplugBackend final : public HotplugBackend {
public:
    ~WindowsHotplugBackend() override {
        if (!_handle)
            return;
        if (auto unregister = resolveCfgmgr<UnregisterNotificationFn>("CM_Unregister_Notification"))
            unregister(_handle);
    }

    QString name() const override { return QStringLiteral("cfgmgr32"); }

    bool start(HotplugNotifier &notifier, QString *error) override {
        CM_NOTIFY_FILTER filter{};
        filter.cbSize = sizeof(filter);
        filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
        filter.u.DeviceInterface.ClassGuid = kHidInterfaceClass;
        auto registerNotification = resolveCfgmgr<RegisterNotificationFn>("CM_Register_Notification");
        if (!registerNotification) {
            *error = QStringLiteral("CM_Register_Notification is not available");
            return false;
        }
        const CONFIGRET result = registerNotification(&filter, &notifier, &WindowsHotplugBackend::callback, &_handle);
        if (result != CR_SUCCESS) {
            _handle = nullptr;
            *error = QStringLiteral("CM_Register_Notification returned %1").arg(static_cast<unsigned long>(result));
            return false;
        }
        try {
            for (const DeviceEntry &entry : HidLayer::instance().listDevices())
                notifier.rememberPresent(entry);
        } catch (const std::exception &) {
            // without a HID library there is nothing present to remember
        }
        return true;
    }

private:
    static DWORD CALLBACK callback(HCMNOTIFICATION, PVOID context, CM_NOTIFY_ACTION action,
                                   PCM_NOTIFY_EVENT_DATA data, DWORD) {
        const bool arrived = action == CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL;
        if ((!arrived && action != CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL) || !data)
            return ERROR_SUCCESS;
        const QString path = QString::fromWCharArray(data->u.DeviceInterface.SymbolicLink);
        auto *notifier = static_cast<HotplugNotifier *>(context);
        const qint64 at = notifier->now();
        QMetaObject::invokeMethod(
            notifier, [notifier, arrived, path, at] { notifier->deliver(arrived, path, describe(path, arrived), at); },
            Qt::QueuedConnection);
        return ERROR_SUCCESS;
    }

    HCMNOTIFICATION _handle = nullptr;
};
} // namespace

std::unique_ptr<HotplugBackend> makePlatformHotplugBackend() { return std::make_unique<WindowsHotplugBackend>(); }
#endif

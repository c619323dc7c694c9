// SPDX-License-Identifier: MIT
#pragma once

#include "core/observable.h"
#include "meter/hotplug_filter.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class HotplugNotifier;

// One way of hearing about HID devices coming and going. It calls
// HotplugNotifier::deliver() on the UI thread for every arrival and removal.
class HotplugBackend {
public:
    virtual ~HotplugBackend() = default;
    virtual QString name() const = 0;
    // false (with the reason) when the platform rejects the start.
    virtual bool start(HotplugNotifier &notifier, QString *error) = 0;
};

// The process-wide hot-plug notifier. It uses the HID library's own hot-plug
// API when the loaded library exports one, otherwise the platform's (udev on
// Linux, the configuration manager on Windows). Where Windows gives no
// notifications, it lists the devices again every 2 s instead. It reports
// only meters, and de-bounces each path for 300 ms.
class HotplugNotifier : public QObject {
    Q_OBJECT
public:
    using Listener = std::function<void(const HotplugEvent &)>;

    static HotplugNotifier &instance();

    // Starts once per process; a rejected start is printed to the debug
    // console and tried again at the next call.
    QCoro::Task<> startHotplugListening();
    bool isStarted() const { return _backend != nullptr; }
    QString backendName() const { return _backend ? _backend->name() : QString(); }

    [[nodiscard]] Subscription onDeviceArrived(Listener listener);
    [[nodiscard]] Subscription onDeviceRemoved(Listener listener);

    // Backends: one notification, on the UI thread. `device` describes the
    // device when the platform told us what it is; `atMs` is now() taken when
    // the notification came in (it may have waited in the event queue since).
    void deliver(bool arrived, const QString &path, const std::optional<DeviceEntry> &device, qint64 atMs);
    // The de-bounce clock; callable from any thread.
    qint64 now() const { return _clock(); }
    // Backends: a meter already present at start, so its removal is reported.
    void rememberPresent(const DeviceEntry &device) { _filter.remember(device); }

    // Milliseconds of a monotonic clock; replaceable so the de-bounce can be
    // exercised without sleeping (set it before the notifier starts).
    void setClock(std::function<qint64()> clock);

private:
    explicit HotplugNotifier(QObject *parent = nullptr);
    static Subscription subscribeTo(const std::shared_ptr<detail::ListenerList<Listener>> &list, Listener listener);

    std::unique_ptr<HotplugBackend> _backend;
    MeterPathFilter _filter;
    HotplugDebouncer _debouncer;
    std::function<qint64()> _clock;
    std::shared_ptr<detail::ListenerList<Listener>> _arrived = std::make_shared<detail::ListenerList<Listener>>();
    std::shared_ptr<detail::ListenerList<Listener>> _removed = std::make_shared<detail::ListenerList<Listener>>();
};

// The backends (hotplug_backends.cpp and the platform files).
std::unique_ptr<HotplugBackend> makeHidapiHotplugBackend();   // nullptr when the library has no hot-plug API
std::unique_ptr<HotplugBackend> makePlatformHotplugBackend(); // nullptr on platforms without one
// Lists the devices every `interval` and reports the differences.
std::unique_ptr<HotplugBackend> makeRescanHotplugBackend(std::chrono::milliseconds interval);

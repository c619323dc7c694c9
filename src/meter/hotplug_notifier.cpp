// SPDX-License-Identifier: MIT
#include "meter/hotplug_notifier.h"

#include <QDebug>
#include <QElapsedTimer>

// Turns raw plug and unplug notices into de-bounced events for subscribers. Starting picks one
// backend, trying the HID library's first and then the platform's, and that backend feeds notices
// into deliver(). There a notice must pass the meter filter and then the per-path de-bounce before
// the arrival or removal listeners hear it. The listener lists exist from construction, so
// subscribing works before or after the start.
HotplugNotifier &HotplugNotifier::instance() {
    static HotplugNotifier *notifier = new HotplugNotifier(); // lives for the whole process
    return *notifier;
}

HotplugNotifier::HotplugNotifier(QObject *parent) : QObject(parent) {
    // The clock shares ownership of the timer: std::function needs a copyable callable, and the
    // timer must live as long as any copy of it.
    auto monotonic = std::make_shared<QElapsedTimer>();
    monotonic->start();
    _clock = [monotonic] { return monotonic->elapsed(); };
}

void HotplugNotifier::setClock(std::function<qint64()> clock) { _clock = std::move(clock); }

QCoro::Task<> HotplugNotifier::startHotplugListening() {
    // The body never suspends, so a second call on the same thread cannot slip in between this
    // check and the assignment at the end.
    if (_backend)
        co_return;
    std::unique_ptr<HotplugBackend> backend = makeHidapiHotplugBackend();
    if (!backend)
        backend = makePlatformHotplugBackend();
    if (!backend) {
        qWarning() << "HID hot-plug notifier: no notifier on this platform";
        co_return;
    }
    QString error;
    if (!backend->start(*this, &error)) {
        qWarning().noquote() << "HID hot-plug notifier rejected the start (" + backend->name() + "):" << error;
#ifdef _WIN32
        // Windows without configuration-manager notifications (Wine among
        // them): listing the devices again stands in for them.
        qWarning().noquote() << "HID hot-plug notifier: rescanning the HID devices every 2 s instead";
        backend = makeRescanHotplugBackend(std::chrono::seconds(2));
        if (!backend->start(*this, &error))
            co_return;
#else
        co_return;
#endif
    }
    // Stored only after a successful start, because a set _backend is what blocks later calls from
    // trying again.
    _backend = std::move(backend);
}

Subscription HotplugNotifier::subscribeTo(const std::shared_ptr<detail::ListenerList<Listener>> &list,
                                          Listener listener) {
    const int id = list->add(std::move(listener));
    // A Subscription may outlive the list; the weak pointer then makes its removal a no-op.
    std::weak_ptr<detail::ListenerList<Listener>> weak = list;
    return Subscription([weak, id] {
        if (auto l = weak.lock())
            l->remove(id);
    });
}

Subscription HotplugNotifier::onDeviceArrived(Listener listener) { return subscribeTo(_arrived, std::move(listener)); }
Subscription HotplugNotifier::onDeviceRemoved(Listener listener) { return subscribeTo(_removed, std::move(listener)); }

void HotplugNotifier::deliver(bool arrived, const QString &path, const std::optional<DeviceEntry> &device,
                              qint64 atMs) {
    const bool meter = arrived ? _filter.acceptArrival(path, device) : _filter.acceptRemoval(path, device);
    // The filter runs first, so a notice it rejects never touches the de-bounce time of that path.
    if (!meter || !_debouncer.accept(path, atMs))
        return;
    HotplugEvent event{path, std::nullopt, std::nullopt};
    if (device) {
        event.vendorId = device->vendorId;
        event.productId = device->productId;
    }
    (arrived ? _arrived : _removed)->notify(event);
}

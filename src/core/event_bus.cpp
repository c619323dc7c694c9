#include "core/event_bus.h"

#include <QMetaObject>

void EventBus::postDelivery(std::shared_ptr<Listeners> listeners, std::function<const void *()> payload) {
    // Queued calls on one object run in the order they were posted.
    QMetaObject::invokeMethod(
        this, [listeners = std::move(listeners), payload = std::move(payload)] { listeners->notify(payload()); },
        Qt::QueuedConnection);
}

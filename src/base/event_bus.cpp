// SPDX-License-Identifier: MIT
#include "base/event_bus.h"

#include <QMetaObject>

void EventBus::postDelivery(std::shared_ptr<Listeners> listeners, std::vector<int> recipients,
                            std::function<const void *()> payload) {
    // Queued calls on one object run in the order they were posted.
    QMetaObject::invokeMethod(
        this,
        [listeners = std::move(listeners), recipients = std::move(recipients), payload = std::move(payload)] {
            listeners->notifyOnly(recipients, payload());
        },
        Qt::QueuedConnection);
}

// SPDX-License-Identifier: MIT
#pragma once

#include "core/observable.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

// In-process publish/subscribe bus. A subscriber names an event class and gets
// every later event of that class. Delivery is deferred to a later turn of the
// event loop, in firing order, and reaches the subscribers present when the
// event was fired (and still subscribed at delivery): one that subscribes in
// between does not get it. An event fired while nobody subscribes to its class
// is dropped.
class EventBus : public QObject {
    Q_OBJECT
public:
    explicit EventBus(QObject *parent = nullptr) : QObject(parent) {}

    template <typename Event>
    [[nodiscard]] Subscription on(std::function<void(const Event &)> handler) {
        auto &list = listenersFor(typeid(Event));
        const int id = list->add([handler = std::move(handler)](const void *event) {
            handler(*static_cast<const Event *>(event));
        });
        std::weak_ptr<Listeners> weak = list;
        return Subscription([weak, id] {
            if (auto l = weak.lock())
                l->remove(id);
        });
    }

    template <typename Event>
    void fire(Event event) {
        auto it = _listeners.find(typeid(Event));
        if (it == _listeners.end() || it->second->empty())
            return;
        auto shared = std::make_shared<Event>(std::move(event));
        postDelivery(it->second, it->second->ids(), [shared]() -> const void * { return shared.get(); });
    }

private:
    using Handler = std::function<void(const void *)>;
    using Listeners = detail::ListenerList<Handler>;

    std::shared_ptr<Listeners> &listenersFor(std::type_index type) {
        auto &slot = _listeners[type];
        if (!slot)
            slot = std::make_shared<Listeners>();
        return slot;
    }
    void postDelivery(std::shared_ptr<Listeners> listeners, std::vector<int> recipients,
                      std::function<const void *()> payload);

    std::map<std::type_index, std::shared_ptr<Listeners>> _listeners;
};

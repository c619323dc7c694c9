// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <typeindex>

// Base of the controllers kept by the registry. A controller may ask every view
// bound to it to rebuild by calling update(); views connect to updateRequested.
class ControllerBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ControllerBase() override = default;

    virtual void onInit() {}
    virtual void onClose() {}

    void update() { emit updateRequested(); }

signals:
    void updateRequested();
};

// Keeps one controller per class: the first one offered wins and is
// initialised once; later offers are dropped without initialisation.
class ControllerRegistry {
public:
    static ControllerRegistry &instance();

    // The controller of this class, made by `make` only when there is none.
    template <typename C, typename Make>
    C &obtain(Make make) {
        if (C *existing = find<C>())
            return *existing;
        return put(make());
    }

    template <typename C>
    C &put(std::unique_ptr<C> controller) {
        auto it = _controllers.find(typeid(C));
        if (it != _controllers.end())
            return static_cast<C &>(*it->second);
        C &ref = *controller;
        _controllers.emplace(typeid(C), std::move(controller));
        ref.onInit();
        return ref;
    }

    template <typename C>
    C *find() const {
        auto it = _controllers.find(typeid(C));
        return it == _controllers.end() ? nullptr : static_cast<C *>(it->second.get());
    }

    // Runs the close hook and drops the controller.
    template <typename C>
    void dispose() {
        auto it = _controllers.find(typeid(C));
        if (it == _controllers.end())
            return;
        auto controller = std::move(it->second);
        _controllers.erase(it);
        controller->onClose();
    }

    void disposeAll();

private:
    std::map<std::type_index, std::unique_ptr<ControllerBase>> _controllers;
};

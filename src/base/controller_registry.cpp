// SPDX-License-Identifier: MIT
#include "base/controller_registry.h"

// Holds the one shared registry and closes its controllers in turn.
ControllerRegistry &ControllerRegistry::instance() {
    static ControllerRegistry registry;
    return registry;
}

void ControllerRegistry::disposeAll() {
    // Each controller leaves the map before its hook runs, and one added by a hook is closed too.
    while (!_controllers.empty()) {
        auto controller = std::move(_controllers.begin()->second);
        _controllers.erase(_controllers.begin());
        controller->onClose();
    }
}

// SPDX-License-Identifier: MIT
#include "shell/shared_logic.h"

#include "core/controller_registry.h"
#include "pages/operation/operation_logic.h"
#include "shell/screen_platform.h"

// The lambda makes a controller only when it is called, and hands it the ScreenPlatform instance.
OperationLogic &registerOperationLogic() {
    return ControllerRegistry::instance().obtain<OperationLogic>(
        [] { return std::make_unique<OperationLogic>(ScreenPlatform::instance()); });
}

// SPDX-License-Identifier: MIT
#include "screens/shell/shared_logic.h"

#include "base/controller_registry.h"
#include "operation/operation_logic.h"
#include "screens/shell/screen_platform.h"

// Asks the controller registry for the shared OperationLogic, passing a factory that builds it on
// the process-wide ScreenPlatform.
OperationLogic &registerOperationLogic() {
    return ControllerRegistry::instance().obtain<OperationLogic>(
        [] { return std::make_unique<OperationLogic>(ScreenPlatform::instance()); });
}

// SPDX-License-Identifier: MIT
#pragma once

class OperationLogic;

// Each screen offers its own new controller to the registry and works with
// the one it hands back: the first one offered, shared for the life of the
// process.
OperationLogic &registerOperationLogic();

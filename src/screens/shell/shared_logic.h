// SPDX-License-Identifier: MIT
#pragma once

class OperationLogic;

// The window's one controller, shared by its screens and dialogs: made by
// the first that asks, kept by the registry for the life of the process.
OperationLogic &registerOperationLogic();

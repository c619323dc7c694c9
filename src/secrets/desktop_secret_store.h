// SPDX-License-Identifier: MIT
#pragma once

#include "secrets/secret_store.h"

#include <memory>

// The desktop's secret store: the Secret Service on Linux (through
// QtKeychain, where this build has it), the Credential Manager on Windows;
// the store of a desktop without one otherwise. Nothing is ever written to a
// plain file in its place. Both the window and joulix-cli use it, under the
// same names, so a password typed once in the window serves the command line.
std::unique_ptr<SecretStore> makeDesktopSecretStore();

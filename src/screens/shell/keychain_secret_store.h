// SPDX-License-Identifier: MIT
#pragma once

#include "operation/secret_store.h"

#include <memory>

// The desktop's secret store (the Secret Service on Linux, the Credential
// Manager on Windows) through QtKeychain, where this build has it; the store
// of a desktop without one otherwise. Nothing is ever written to a plain file
// in its place.
std::unique_ptr<SecretStore> makeDesktopSecretStore();

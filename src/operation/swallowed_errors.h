// SPDX-License-Identifier: MIT
#pragma once

// The controllers swallow their failures so that none reaches a screen; a
// developer still finds each one under the logging category
// joulix.operation. Call only from inside a catch block.
void logSwallowed(const char *where);

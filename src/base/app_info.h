// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The application-information service: the one place the version comes from.
namespace AppInfo {
QString version();
QString name();
} // namespace AppInfo

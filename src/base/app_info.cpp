// SPDX-License-Identifier: MIT
#include "base/app_info.h"

#include "version.h"

namespace AppInfo {
// Supplies the application's name and the version string fixed at build time.
QString version() { return QStringLiteral(JOULIX_VERSION_STRING); }
QString name() { return QStringLiteral("Joulix"); }
} // namespace AppInfo

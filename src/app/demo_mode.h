// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// Demo mode: the bundled simulated meter stands in for hidapi, so the app can
// be tried without hardware. It is loaded the same way as a real hidapi, by
// pointing the HID layer's library variable at it.
namespace DemoMode {
inline constexpr const char *Flag = "--demo";

// The build tree an executable was built in, and where the simulated meter is
// built inside it.
struct BuildTree {
    QString root;
    QString simulatorDir;
};

// The build tree of this very program.
BuildTree ownBuildTree();

// Where the simulated meter may be. An installed program looks only inside its
// own install prefix (lib/joulix next to bin on Linux, the executable's own
// folder on Windows); a program that runs from inside its build tree also
// looks where that tree builds the simulated meter.
QStringList simulatorCandidates(const QString &applicationDir, const BuildTree &buildTree);
QStringList simulatorCandidates(const QString &applicationDir);

// The first candidate that exists, or "" when none does.
QString locateSimulator(const QString &applicationDir);

// Points the HID layer at the simulated meter. Returns false (and changes
// nothing) when it cannot be found.
bool enable(const QString &applicationDir);
} // namespace DemoMode

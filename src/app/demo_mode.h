#pragma once

#include <QString>
#include <QStringList>

// Demo mode: the bundled simulated meter stands in for hidapi, so the app can
// be tried without hardware. It is loaded the same way as a real hidapi, by
// pointing the HID layer's library variable at it.
namespace DemoMode {
inline constexpr const char *Flag = "--demo";

// Where the simulated meter may be, relative to the executable's folder: the
// installed layout first, then the build tree.
QStringList simulatorCandidates(const QString &applicationDir);

// The first candidate that exists, or "" when none does.
QString locateSimulator(const QString &applicationDir);

// Points the HID layer at the simulated meter. Returns false (and changes
// nothing) when it cannot be found.
bool enable(const QString &applicationDir);
} // namespace DemoMode

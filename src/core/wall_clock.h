// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QString>

// The time of day as the collector reads it. Normally the system's clock;
// when JOULIX_CLOCK_FILE names a file, the time that file holds (whole
// milliseconds since the epoch, as text), so that a test can step the
// clock of every process at once, the simulated meters' included.
namespace WallClock {
QDateTime now();
// The file that drives the clock; "" when it is the system's.
QString drivingFile();
// Writes `msSinceEpoch` into `path` as a clock file (replaced whole).
bool writeClockFile(const QString &path, qint64 msSinceEpoch);
// Local time with its offset, "2026-12-18T09:30:00+01:00".
QString isoLocal(const QDateTime &time);
} // namespace WallClock

// SPDX-License-Identifier: MIT
#include "core/wall_clock.h"

#include "core/read_file.h"
#include "core/save_file.h"

namespace WallClock {
QString drivingFile() {
    return qEnvironmentVariable("JOULIX_CLOCK_FILE");
}

QDateTime now() {
    const QString file = drivingFile();
    if (file.isEmpty())
        return QDateTime::currentDateTime();
    const WholeFile::Result read = WholeFile::readFile(file, 64);
    bool ok = false;
    const qint64 ms = read ? read.bytes.trimmed().toLongLong(&ok) : 0;
    // A clock file being replaced is never half written (the safe writer
    // renames it into place); one that cannot be read falls back to the
    // system's time rather than stopping the clock.
    return ok ? QDateTime::fromMSecsSinceEpoch(ms) : QDateTime::currentDateTime();
}

bool writeClockFile(const QString &path, qint64 msSinceEpoch) {
    return bool(SaveFile::writeFileSafely(path, QByteArray::number(msSinceEpoch) + '\n'));
}

QString isoLocal(const QDateTime &time) {
    const QDateTime local = time.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}
} // namespace WallClock

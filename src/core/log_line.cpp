// SPDX-License-Identifier: MIT
#include "core/log_line.h"

namespace LogLine {
// Builds log lines from a marker, a time stamp given by the caller and the message, and keeps a
// list of them newest first.
QString build(const QString &message, bool isError, const QString &timestamp) {
    return (isError ? QStringLiteral("❌ ") : QStringLiteral("📝 ")) + timestamp + QStringLiteral(" - ") + message;
}

QString clockStamp(const QDateTime &time) {
    return time.toString(QStringLiteral("HH:mm:ss"));
}

QString clockStampNow() {
    return clockStamp(QDateTime::currentDateTime());
}

QString hexDump(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex(' '));
}

void prepend(QStringList &logs, const QString &line) {
    logs.prepend(line);
    // A loop, so a list already well over the cap is also cut down to it.
    while (logs.size() > MaxLines)
        logs.removeLast();
}
} // namespace LogLine

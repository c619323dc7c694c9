// SPDX-License-Identifier: MIT
#include "core/log_line.h"

namespace LogLine {
QString build(const QString &message, bool isError, const QString &timestamp) {
    return (isError ? QStringLiteral("❌ ") : QStringLiteral("📝 ")) + timestamp + QStringLiteral(" - ") + message;
}

void prepend(QStringList &logs, const QString &line) {
    logs.prepend(line);
    while (logs.size() > MaxLines)
        logs.removeLast();
}
} // namespace LogLine

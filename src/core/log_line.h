// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// Meter-link log lines: "📝 " or "❌ ", the clock time HH:MM:SS, " - ", the
// message. Kept newest first, at most 200.
namespace LogLine {
inline constexpr int MaxLines = 200;

QString build(const QString &message, bool isError, const QString &timestamp);
// Inserts at the front and drops the oldest lines beyond the cap.
void prepend(QStringList &logs, const QString &line);
} // namespace LogLine

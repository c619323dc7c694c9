// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// Meter-link log lines: "📝 " or "❌ ", the clock time HH:MM:SS, " - ", the
// message. Kept newest first, at most 200.
namespace LogLine {
inline constexpr int MaxLines = 200;

QString build(const QString &message, bool isError, const QString &timestamp);
// The clock time of a log line, HH:MM:SS (24-hour, local).
QString clockStamp(const QDateTime &time);
// The clock time now.
QString clockStampNow();
// "00 0a ff": two lower-case digits per byte, one blank between (packet dumps).
QString hexDump(const QByteArray &bytes);
// Inserts at the front and drops the oldest lines beyond the cap.
void prepend(QStringList &logs, const QString &line);
} // namespace LogLine

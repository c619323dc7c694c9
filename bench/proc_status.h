// SPDX-License-Identifier: MIT
#pragma once

// The process's own figures as Linux reports them in /proc/self/status:
// resident memory, threads, open descriptors.
#include <QByteArray>
#include <QDir>
#include <QFile>

namespace ProcStatus {
// The number after `field` ("VmRSS:", "Threads:"); -1 when there is none.
inline long field(const char *name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(qsizetype(qstrlen(name))).trimmed().split(' ').first().toLong();
    return -1;
}

inline long residentKb() {
    return field("VmRSS:");
}
inline long threads() {
    return field("Threads:");
}
inline long openDescriptors() {
    return long(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}
} // namespace ProcStatus

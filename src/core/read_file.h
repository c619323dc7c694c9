// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// The one way this program reads a whole file.
namespace WholeFile {

struct Result {
    bool ok = false;
    QByteArray bytes;
    QString error; // the system's own text ("Permission denied"), when not ok

    explicit operator bool() const { return ok; }
};

// Reads the regular file at `path`, but never more than maxBytes + 1 bytes:
// a caller that finds more than maxBytes knows the file is too large without
// the whole of it in memory. A folder, a device or a pipe is refused (a pipe
// would block until someone writes to it).
Result readFile(const QString &path, qint64 maxBytes);

} // namespace WholeFile

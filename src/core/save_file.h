// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// The one way this program writes a file, and standard output.
//
// A file is replaced whole or not at all: the bytes go to a temporary file
// beside it, which takes the file's place only once every byte is written, so
// a full disk or a lost mount leaves the old file as it was. The temporary file
// is written unbuffered: a buffered QSaveFile's commit() does not notice when
// flushing its own buffer falls short, and then replaces the old file with a
// truncated one.
namespace SaveFile {

struct Result {
    bool ok = false;
    QString error; // the system's own text ("No space left on device"), when not ok

    explicit operator bool() const { return ok; }
};

// Replaces the file at `path` with `bytes`. A path that names a device or a
// pipe (/dev/stdout, a FIFO) is written straight through instead, since it
// cannot be replaced; a folder is refused.
Result writeFileSafely(const QString &path, const QByteArray &bytes);

// Writes all of `bytes` to an open file descriptor (1 for standard output),
// retrying short writes; fails with the system's text when a write fails.
Result writeToDescriptor(int fd, const QByteArray &bytes);

} // namespace SaveFile

// SPDX-License-Identifier: MIT
#include "core/read_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace WholeFile {
namespace {
// Reads a regular file in chunks of up to 64 KiB, until its end or one byte past the limit. The
// path is checked before opening, and each failure returns empty bytes with an error text.
Result failed(const QString &error) {
    return {false, {}, error};
}

QString errorOf(const QFile &file) {
    const QString text = file.errorString();
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}
} // namespace

Result readFile(const QString &path, qint64 maxBytes) {
    const QFileInfo info(path);
    if (info.isDir())
        return failed(QStringLiteral("Is a directory"));
    if (info.exists() && !info.isFile())
        return failed(QStringLiteral("Not a regular file"));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(errorOf(file));
    // With maxBytes 64 up to 65 bytes come back; a negative limit reads nothing.
    const qint64 wanted = maxBytes < 0 ? 0 : maxBytes + 1;
    QByteArray bytes;
    // The reported size only sets the reservation; the loop relies on read() returning 0 at the
    // end.
    bytes.reserve(static_cast<qsizetype>(std::min(wanted, std::max<qint64>(file.size(), 0))));
    char chunk[64 * 1024];
    while (bytes.size() < wanted) {
        const qint64 n = file.read(chunk, std::min<qint64>(sizeof chunk, wanted - bytes.size()));
        if (n < 0)
            return failed(errorOf(file));
        if (n == 0)
            break;
        bytes.append(chunk, static_cast<qsizetype>(n));
    }
    return {true, std::move(bytes), {}};
}

} // namespace WholeFile

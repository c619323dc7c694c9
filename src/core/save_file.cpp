// SPDX-License-Identifier: MIT
#include "core/save_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace SaveFile {
namespace {
Result failed(const QString &error) { return {false, error}; }

// Writes every byte through an unbuffered device; a short write is retried,
// and the retry reports why it cannot go on.
bool writeAll(QFileDevice &file, const QByteArray &bytes) {
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

QString errorOf(const QFileDevice &file) {
    const QString text = file.errorString();
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}
} // namespace

Result writeFileSafely(const QString &path, const QByteArray &bytes) {
    const QFileInfo target(path);
    if (target.isDir())
        return failed(QStringLiteral("Is a directory"));
    if (target.exists() && !target.isFile()) {
        // A device or a pipe: nothing to replace, and a temporary file beside
        // it (in /dev, say) must not take its place.
        QFile device(path);
        if (!device.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return failed(errorOf(device));
        if (!writeAll(device, bytes))
            return failed(errorOf(device));
        device.close();
        return {true, {}};
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(errorOf(file));
    if (!writeAll(file, bytes)) {
        const QString error = errorOf(file);
        file.cancelWriting();
        return failed(error);
    }
    if (!file.commit())
        return failed(errorOf(file));
    return {true, {}};
}

Result writeToDescriptor(int fd, const QByteArray &bytes) {
    QFile out;
    if (!out.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        return failed(errorOf(out));
    if (!writeAll(out, bytes))
        return failed(errorOf(out));
    return {true, {}};
}

} // namespace SaveFile

// SPDX-License-Identifier: MIT
#include "meter/meter_lock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <map>
#include <mutex>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

class MeterLock::Hold {
public:
    explicit Hold(std::unique_ptr<QLockFile> file) : _file(std::move(file)) {}

private:
    std::unique_ptr<QLockFile> _file; // none: nothing could be locked
};

namespace {
std::mutex g_mutex;
// The holds of this process, by lock file, while anyone keeps one.
std::map<QString, std::weak_ptr<MeterLock::Hold>> g_holds;

// A folder only this user can write into, or "" when there is none.
QString ownFolder(const QString &path) {
    QDir().mkpath(path);
#ifndef _WIN32
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid())
        return {};
    ::chmod(QFile::encodeName(path).constData(), 0700);
#endif
    return path;
}
} // namespace

QString MeterLock::folder() {
    if (const QString given = qEnvironmentVariable("JOULIX_LOCK_DIR"); !given.isEmpty())
        return ownFolder(given);
#ifdef _WIN32
    return ownFolder(QDir::tempPath() + QStringLiteral("/joulix-locks"));
#else
    if (const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR"); !runtime.isEmpty())
        return ownFolder(runtime + QStringLiteral("/joulix-locks"));
    return ownFolder(QDir::tempPath() + QStringLiteral("/joulix-locks-%1").arg(::getuid()));
#endif
}

MeterResult<std::shared_ptr<MeterLock::Hold>> MeterLock::take(const QString &path) {
    const QString dir = folder();
    if (dir.isEmpty())
        return std::make_shared<Hold>(nullptr);
    // A path may hold any character; its hash names the file.
    const QString name = QString::fromLatin1(
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex().left(20));
    const QString file = dir + QStringLiteral("/meter-") + name + QStringLiteral(".lock");
    const std::lock_guard guard(g_mutex);
    if (std::shared_ptr<Hold> held = g_holds[file].lock())
        return held;
    auto lock = std::make_unique<QLockFile>(file);
    lock->setStaleLockTime(0); // only a lock whose process is gone is stale
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError)
            return std::make_shared<Hold>(nullptr);
        qint64 pid = 0;
        QString host, app;
        lock->getLockInfo(&pid, &host, &app);
        return MeterError{MeterError::Kind::Busy,
                          pid > 0 ? QStringLiteral("in use by another program (process %1)").arg(pid)
                                  : QStringLiteral("in use by another program")};
    }
    auto held = std::make_shared<Hold>(std::move(lock));
    g_holds[file] = held;
    return held;
}

// SPDX-License-Identifier: MIT
#include "meter/meter_lock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// A lock the operating system holds for this process: released when the
// process ends, however it ends, so no lock is ever left behind (a lock file
// that only names its process can be left half-written by a kill). The file
// stays; its first bytes name the holder for the message of the next one.
class MeterLock::Hold {
public:
#ifdef _WIN32
    explicit Hold(HANDLE file = INVALID_HANDLE_VALUE) : _file(file) {}
    ~Hold() {
        if (_file != INVALID_HANDLE_VALUE)
            ::CloseHandle(_file);
    }
#else
    explicit Hold(int fd = -1) : _fd(fd) {}
    ~Hold() {
        if (_fd >= 0)
            ::close(_fd);
    }
#endif
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

private:
#ifdef _WIN32
    HANDLE _file; // none: nothing could be locked
#else
    int _fd;
#endif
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

namespace {

MeterError busy(const QByteArray &holder) {
    bool ok = false;
    const qint64 pid = holder.trimmed().toLongLong(&ok);
    return MeterError{MeterError::Kind::Busy, ok && pid > 0
                                                  ? QStringLiteral("in use by another program (process %1)").arg(pid)
                                                  : QStringLiteral("in use by another program")};
}

// The lock is on a byte far past the holder's name, so that the name can be
// read while the lock is held.
constexpr qint64 kLockedByte = 4096;

} // namespace

MeterResult<std::shared_ptr<MeterLock::Hold>> MeterLock::take(const QString &path) {
    const QString dir = folder();
    if (dir.isEmpty())
        return std::make_shared<Hold>();
    // A path may hold any character; its hash names the file.
    const QString name = QString::fromLatin1(
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex().left(20));
    const QString file = dir + QStringLiteral("/meter-") + name + QStringLiteral(".lock");
    const std::lock_guard guard(g_mutex);
    if (std::shared_ptr<Hold> held = g_holds[file].lock())
        return held;
    const QByteArray me = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
#ifdef _WIN32
    HANDLE handle = ::CreateFileW(reinterpret_cast<const wchar_t *>(file.utf16()), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::make_shared<Hold>();
    auto held = std::make_shared<Hold>(handle);
    OVERLAPPED at{};
    at.Offset = DWORD(kLockedByte);
    if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        if (::GetLastError() != ERROR_LOCK_VIOLATION && ::GetLastError() != ERROR_IO_PENDING)
            return std::make_shared<Hold>();
        char text[32] = {};
        DWORD read = 0;
        ::ReadFile(handle, text, sizeof text - 1, &read, nullptr);
        return busy(QByteArray(text, int(read)));
    }
    DWORD written = 0;
    ::SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
    ::WriteFile(handle, me.constData(), DWORD(me.size()), &written, nullptr);
    ::SetEndOfFile(handle);
#else
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::make_shared<Hold>();
    auto held = std::make_shared<Hold>(fd);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kLockedByte;
    lock.l_len = 1;
    // An open-file-description lock: its own per open file, and released
    // when the file is closed or the process ends.
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno != EAGAIN && errno != EACCES)
            return std::make_shared<Hold>();
        char text[32] = {};
        const ssize_t read = ::pread(fd, text, sizeof text - 1, 0);
        return busy(QByteArray(text, read > 0 ? int(read) : 0));
    }
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, me.constData(), size_t(me.size()), 0) < 0) {
        // The holder's name is only for messages.
    }
#endif
    g_holds[file] = held;
    return held;
}

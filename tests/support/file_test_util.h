// SPDX-License-Identifier: MIT
#pragma once

// Small file helpers for the tests that check what reaches the disk.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace FileTestUtil {
inline QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Writes a file directly (test set-up), failing the test when that fails.
inline void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

#ifdef Q_OS_WIN
// Windows has no per-process file size limit: the tests that need one skip.
#define JOULIX_SKIP_WITHOUT_FILE_SIZE_LIMIT() QSKIP("Windows has no per-process file size limit to stand in for a full disk")
#else
#define JOULIX_SKIP_WITHOUT_FILE_SIZE_LIMIT()
// Lowers the largest file this process may write; even root cannot write past
// it, so a write fails the way it does on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &_saved);
        _oldHandler = std::signal(SIGXFSZ, SIG_IGN); // a failed write, not a killed process
        rlimit lowered = _saved;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit _saved{};
    void (*_oldHandler)(int) = nullptr;
};

// While it lives, this thread's file access is checked as the user "nobody"
// when the tests run as root (as CI does), so that a file without read
// permission is unreadable to them too: leaving uid 0 for file access drops
// root's power to override permissions. For any other user it changes nothing.
class FileAccessWithoutRoot {
public:
    FileAccessWithoutRoot() {
        if (::geteuid() == 0)
            _previous = static_cast<int>(::setfsuid(kNobody));
    }
    ~FileAccessWithoutRoot() {
        if (_previous >= 0)
            ::setfsuid(static_cast<uid_t>(_previous));
    }
    FileAccessWithoutRoot(const FileAccessWithoutRoot &) = delete;
    FileAccessWithoutRoot &operator=(const FileAccessWithoutRoot &) = delete;

private:
    static constexpr uid_t kNobody = 65534;
    int _previous = -1;
};
#endif
} // namespace FileTestUtil

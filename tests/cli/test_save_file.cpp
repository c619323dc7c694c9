// SPDX-License-Identifier: MIT
// The one file writer: a file is replaced whole or left exactly as it was.
#include "support/file_test_util.h"
#include "core/save_file.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#else
#include <io.h>
#endif

namespace {
using namespace FileTestUtil;
// Text that differs from line to line, so a truncated copy cannot pass for it.
QByteArray pattern(int size, char seed) {
    // Uninitialized skips a fill that the loop would overwrite at once: it sets every byte from 0
    // to size - 1.
    QByteArray bytes(size, Qt::Uninitialized);
    // The step of 7 shares no factor with 26, so the text runs through 26 letters before it
    // repeats: seed 1 gives b, i, p, w, d. Two seeds that differ by less than 26 differ at every
    // position, so a mix of old and new content shows up in a comparison.
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
    return bytes;
}

} // namespace

// QtTest runs the private slots, and runs a slot once per row of the _data slot that shares its
// name. The tests share no state; those that need a regular file build it in a temporary folder of
// their own.
class TestSaveFile : public QObject {
    Q_OBJECT
private slots:
    void replacesWholeFile();
    void nonAsciiFolderAndName();
    void fullDiskKeepsOldFile_data();
    void fullDiskKeepsOldFile();
    void refusals_data();
    void refusals();
    void devicesAreWrittenStraight();
    void descriptorWriteFailureIsReported();
};

void TestSaveFile::replacesWholeFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.csv");
    writeFile(path, pattern(50000, 1));
    // The new text is much shorter than the 50000 bytes it replaces, so a writer that overwrote
    // without cutting the file would leave an old tail behind and fail the comparison.
    const QByteArray fresh = pattern(300, 2);
    const SaveFile::Result result = SaveFile::writeFileSafely(path, fresh);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(readFile(path), fresh);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.csv"});
}

// Folders and names beyond ASCII (Windows passes them as UTF-16, Linux as
// UTF-8 bytes): the file lands under exactly that name.
void TestSaveFile::nonAsciiFolderAndName() {
    QTemporaryDir dir;
    const QString folder = QStringLiteral("Zählerstände 测量");
    QVERIFY(QDir(dir.path()).mkdir(folder));
    const QString path = dir.filePath(folder + QStringLiteral("/Messung «Küche» ∆t.csv"));
    const QByteArray bytes = pattern(5000, 7);
    const SaveFile::Result result = SaveFile::writeFileSafely(path, bytes);
    QVERIFY2(result.ok, qPrintable(result.error));
    // The folder listing shows the name as it was stored. Reading back through the same path is
    // not enough, since that could pass if the name were altered the same way both times.
    QCOMPARE(QDir(dir.filePath(folder)).entryList(QDir::Files), QStringList{"Messung «Küche» ∆t.csv"});
    QCOMPARE(readFile(path), bytes);
}

void TestSaveFile::fullDiskKeepsOldFile_data() {
    QTest::addColumn<int>("oldSize");
    QTest::addColumn<int>("newSize");
    QTest::addColumn<int>("limit");
    // Below 16 KiB a buffered writer never wrote before its commit: the
    // failed flush went unnoticed and left an empty file.
    QTest::newRow("small") << 2000 << 3000 << 1024;
    QTest::newRow("small, first byte fails") << 10 << 5000 << 0;
    // Here 100000 of 2000000 bytes fit, so the failure comes after part of the new content can
    // have been written.
    QTest::newRow("large") << 40000 << 2000000 << 100000;
}

void TestSaveFile::fullDiskKeepsOldFile() {
    QFETCH(int, oldSize);
    QFETCH(int, newSize);
    QFETCH(int, limit);
    Q_UNUSED(newSize);
    Q_UNUSED(limit);
    JOULIX_SKIP_WITHOUT_FILE_SIZE_LIMIT();
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.png");
    const QByteArray old = pattern(oldSize, 3);
    writeFile(path, old);
    SaveFile::Result result;
#ifndef Q_OS_WIN
    {
        // The limit is lowered this late because the old file may itself exceed it: 2000 bytes
        // against 1024 in the first row. The braces end the object's life before the checks below.
        FileSizeLimit lowered(static_cast<rlim_t>(limit));
        result = SaveFile::writeFileSafely(path, pattern(newSize, 4));
    }
#endif
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("File too large"));
    QCOMPARE(readFile(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.png"}); // no temporary file left
}

void TestSaveFile::refusals_data() {
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<QString>("error");
    QTest::newRow("folder") << "folder" << "Is a directory";
    // An empty error text asks for some message without fixing its wording.
    QTest::newRow("below a plain file") << "plain/out.csv" << "";
    QTest::newRow("missing folder") << "none/out.csv" << "";
}

void TestSaveFile::refusals() {
    QFETCH(QString, relativePath);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    writeFile(dir.filePath("plain"), "keep");
    const SaveFile::Result result = SaveFile::writeFileSafely(dir.filePath(relativePath), "bytes");
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
    if (!error.isEmpty())
        QCOMPARE(result.error, error);
    QCOMPARE(readFile(dir.filePath("plain")), QByteArray("keep"));
    QVERIFY(QFileInfo(dir.filePath("folder")).isDir());
}

void TestSaveFile::devicesAreWrittenStraight() {
#ifdef Q_OS_WIN
    QSKIP("Windows has no device files like /dev/null and /dev/full");
#else
    // A device cannot be replaced: the writer must not put a regular file in its place.
    QVERIFY(SaveFile::writeFileSafely("/dev/null", pattern(100, 5)).ok);
    struct stat info {};
    QCOMPARE(::stat("/dev/null", &info), 0);
    QVERIFY(S_ISCHR(info.st_mode));

    // /dev/full refuses a write with ENOSPC, which gives the error of a full disk without filling
    // one.
    const SaveFile::Result full = SaveFile::writeFileSafely("/dev/full", pattern(100, 5));
    QVERIFY(!full.ok);
    QCOMPARE(full.error, QStringLiteral("No space left on device"));
    // The mode is read again after the failed write, since a failure must not replace the device
    // either.
    QCOMPARE(::stat("/dev/full", &info), 0);
    QVERIFY(S_ISCHR(info.st_mode));
#endif
}

void TestSaveFile::descriptorWriteFailureIsReported() {
#ifndef Q_OS_WIN // no /dev/full there
    const int full = ::open("/dev/full", O_WRONLY);
    QVERIFY(full >= 0);
    const SaveFile::Result result = SaveFile::writeToDescriptor(full, "x");
    ::close(full);
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("No space left on device"));
#endif

    QTemporaryDir dir;
    const QString path = dir.filePath("fd.txt");
#ifdef Q_OS_WIN
    // _O_BINARY keeps the C runtime from turning line feeds into CR LF, so the descriptor takes
    // the bytes as given.
    const int fd = ::_open(QFile::encodeName(path).constData(), _O_WRONLY | _O_CREAT | _O_BINARY, 0644);
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT, 0644);
#endif
    QVERIFY(fd >= 0);
    const QByteArray bytes = pattern(70000, 6);
    QVERIFY(SaveFile::writeToDescriptor(fd, bytes).ok);
#ifdef Q_OS_WIN
    ::_close(fd);
#else
    ::close(fd);
#endif
    QCOMPARE(readFile(path), bytes);
}

QTEST_GUILESS_MAIN(TestSaveFile)
#include "test_save_file.moc"

// SPDX-License-Identifier: MIT
// The download history: records packed and read back bit for bit, the
// database's life (add, list, rename, delete, an older schema brought up to
// date) and every way it can fail without taking anything else down.
#include "history/download_history.h"
#include "history/record_pack.h"
#include "protocol/record_codec.h"
#include "protocol/record_encoder.h"
#include "history/history_test_records.h"
#include "support/file_test_util.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <bit>
#include <cmath>
#include <csignal>
#include <limits>

using namespace FileTestUtil;
using namespace HistoryTestRecords;

// Sends logs through the packer and back, then works DownloadHistory against real SQLite files.
// Each test that needs a database makes its own temporary folder, so no state passes between
// tests. The plain SQLite interface is used beside the history class to make an old or newer file,
// to hold a lock and to read the schema version, so these checks do not lean on the class they
// test. Results are checked before their value is used, because a failed call carries a typed
// error instead. The program also has a second role: started with an environment variable set, it
// is the child process that adds one download and kills itself.
Q_DECLARE_METATYPE(EnergyRecords)
Q_DECLARE_METATYPE(HistoryError::Kind)

class TestDownloadHistory : public QObject {
    Q_OBJECT
private slots:
    void packedRecordsReadBackExactly_data();
    void packedRecordsReadBackExactly();
    void damagedPacksAreRefused_data();
    void damagedPacksAreRefused();
    void keepsListsRenamesAndDeletes();
    void unknownIdsAreNotFound();
    void olderSchemaIsBroughtUpToDate();
    void twoConnectionsAtOnce();
    void failures_data();
    void failures();
    void aDownloadSurvivesAKilledProcess();
};

void TestDownloadHistory::packedRecordsReadBackExactly_data() {
    QTest::addColumn<EnergyRecords>("records");
    QTest::newRow("none") << EnergyRecords{};
    QTest::newRow("one") << EnergyRecords{meterRecord(5.0123, 0.5, 1.5f, 0)};
    QTest::newRow("a meter's charging log") << chargingLog(3000);
    // The times go from 65535 to 0 and on to 2, so the packer may not count on rising times. Signs
    // and a very large energy must survive too.
    QTest::newRow("negative values and a wrapped clock")
        << EnergyRecords{meterRecord(-12.3456, -3.2767, -7.25f, 65535), meterRecord(-0.0001, 0.0001, 0.0f, 0),
                         meterRecord(127.9999, -128.5, 1e30f, 2)};
    // Records no meter sends: numbers its form cannot hold, NaN and
    // infinity, times beyond 16 bits and before 0.
    QTest::newRow("numbers of no meter")
        << EnergyRecords{EnergyModel::fromDeviceData(1.0 / 3.0, 2.0 / 3.0, 0.1, -5),
                         EnergyModel::fromDeviceData(5.0, 0.5, std::numeric_limits<double>::quiet_NaN(), 100000),
                         EnergyModel::fromDeviceData(std::numeric_limits<double>::infinity(), 0.0, 1e300,
                                                     std::numeric_limits<std::int64_t>::max())};
    // Only the voltage of the record at time 250 changes. That one value must be neither rounded
    // nor allowed to alter its 499 neighbours. The lambda is called on the spot because the row
    // needs a finished value.
    QTest::newRow("one odd number in a meter's log") << [] {
        EnergyRecords records = chargingLog(500);
        records[250] = EnergyModel::fromDeviceData(5.00001, records[250].current(), records[250].energy(), 250);
        return records;
    }();
}

void TestDownloadHistory::packedRecordsReadBackExactly() {
    QFETCH(EnergyRecords, records);
    const QByteArray packed = RecordPack::pack(records);
    const std::optional<EnergyRecords> back = RecordPack::unpack(packed);
    // Checked before the dereference below: unpack returns an empty optional when it refuses the
    // bytes.
    QVERIFY(back);
    // The comparison is by bits, not by ==, so NaN matches itself and -0.0 differs from 0.0.
    QVERIFY(identical(*back, records));
}

void TestDownloadHistory::damagedPacksAreRefused_data() {
    QTest::addColumn<QByteArray>("bytes");
    // A valid pack, from which the rows below make their damaged ones.
    const QByteArray good = RecordPack::pack(chargingLog(200));
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("another format") << QByteArray("PK\x03\x04 something else");
    QTest::newRow("cut short") << good.left(good.size() / 2);
    QTest::newRow("one byte flipped") << [good] {
        QByteArray bytes = good;
        // XOR with a nonzero value is certain to change the byte, while the length stays the same.
        // Checking the size alone would not notice this damage.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5a);
        return bytes;
    }();
    // A size of 4 GB in the deflated body's header must not be believed.
    QTest::newRow("a huge size") << QByteArray("JXP1\xff\xff\xff\xff", 8) + good.mid(8);
}

void TestDownloadHistory::damagedPacksAreRefused() {
    QFETCH(QByteArray, bytes);
    // Damage must give no records at all, rather than the part that could still be read.
    QVERIFY(!RecordPack::unpack(bytes));
}

void TestDownloadHistory::keepsListsRenamesAndDeletes() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("deep/folder/history.sqlite")); // folders made on the way
    auto opened = DownloadHistory::open(path);
    // The message checks the result again, so that error() is asked for only when opening failed.
    QVERIFY2(opened, qPrintable(opened ? QString() : HistoryErrors::describe(opened.error())));
    // Valid only until opened.value() is reset further down; after that the file is read through a
    // new connection.
    DownloadHistory &history = *opened.value();
    // 600 records, one second apart from time 10, so the last time is 10 + 599 = 609.
    const EnergyRecords log = chargingLog(600, 10);
    // The interval is given as 2 s although the records are 1 s apart. The entry must return what
    // was passed, not something worked out from the records.
    const auto first = history.add(kMeter, SamplingInterval::Seconds2, at(9, 30), log);
    QVERIFY(first);
    // Quotes, a comma and an empty serial number must be stored as they are.
    const auto second = history.add({QStringLiteral("Other, \"meter\""), QString(), QStringLiteral("COM3")},
                                    SamplingInterval::Seconds1, at(11, 0), chargingLog(5));
    QVERIFY(second);
    // Added last but with the earliest time, so the list can be right only if it sorts by time and
    // not by the order of adding. It also shows that a download without records is accepted.
    const auto earlier = history.add(kMeter, SamplingInterval::Seconds4, at(8, 0), EnergyRecords{});
    QVERIFY(earlier);

    const auto listed = history.list();
    QVERIFY(listed);
    const QList<HistoryEntry> &entries = listed.value();
    QCOMPARE(entries.size(), 3);
    // Newest first.
    QCOMPARE(entries[0].id, second.value());
    QCOMPARE(entries[1].id, first.value());
    QCOMPARE(entries[2].id, earlier.value());
    const HistoryEntry &e = entries[1];
    QCOMPARE(e.time, at(9, 30));
    QCOMPARE(e.meter.product, kMeter.product);
    QCOMPARE(e.meter.serial, kMeter.serial);
    QCOMPARE(e.meter.path, kMeter.path);
    QCOMPARE(e.interval, SamplingInterval::Seconds2);
    QCOMPARE(e.records, 600);
    QCOMPARE(e.firstTime, 10);
    QCOMPARE(e.lastTime, 609);
    // The span between first and last time, 609 - 10 = 599, not the number of records.
    QCOMPARE(e.durationS(), 599);
    // A download has an empty name until it is renamed.
    QCOMPARE(e.name, QString());
    QCOMPARE(entries[0].meter.product, QStringLiteral("Other, \"meter\""));
    // Without records there is no first or last time to subtract, and the duration is 0.
    QCOMPARE(entries[2].durationS(), 0);
    // The argument limits how many entries come back: 2 of the 3.
    QCOMPARE(history.list(2).value().size(), 2);

    const auto records = history.records(first.value());
    QVERIFY(records);
    QVERIFY(identical(records.value(), log));

    QVERIFY(history.rename(first.value(), QStringLiteral("Phone, \"night\" 充电")));
    QCOMPARE(history.entry(first.value()).value().name, QStringLiteral("Phone, \"night\" 充电"));
    QVERIFY(history.remove(second.value()));
    // Only the removed download is gone; the renamed one and the empty one remain.
    QCOMPARE(history.list().value().size(), 2);

    // Kept in the file: a new connection finds the same.
    opened.value().reset();
    // The earlier connection was let go just above, so the name and the count found here come from
    // the file and not from memory.
    auto again = DownloadHistory::open(path);
    QVERIFY(again);
    QCOMPARE(again.value()->list().value().size(), 2);
    QCOMPARE(again.value()->entry(first.value()).value().name, QStringLiteral("Phone, \"night\" 充电"));
}

void TestDownloadHistory::unknownIdsAreNotFound() {
    QTemporaryDir dir;
    auto opened = DownloadHistory::open(dir.filePath(QStringLiteral("h.sqlite")));
    QVERIFY(opened);
    DownloadHistory &history = *opened.value();
    // The database is new and empty, so no id exists. In SQL, an update or delete that matches no
    // row still succeeds, so rename and remove have to notice this themselves.
    QCOMPARE(history.entry(7).error().kind, HistoryError::Kind::NotFound);
    QCOMPARE(history.records(7).error().kind, HistoryError::Kind::NotFound);
    QCOMPARE(history.rename(7, QStringLiteral("x")).error().kind, HistoryError::Kind::NotFound);
    QCOMPARE(history.remove(7).error().kind, HistoryError::Kind::NotFound);
}

// A database of the first schema (no names) gains the name column and keeps
// its downloads; the schema version says so.
void TestDownloadHistory::olderSchemaIsBroughtUpToDate() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.sqlite"));
    const QByteArray packed = RecordPack::pack(chargingLog(3));
    // The old table is written out in full so that it stays as it was when the current schema
    // changes. The values go in by position: id 5, interval 1, 3 records, times 0 to 2, as
    // chargingLog(3) makes them, and the pack as a hexadecimal blob literal.
    const QByteArray sql = "CREATE TABLE downloads (id INTEGER PRIMARY KEY, time TEXT NOT NULL, product TEXT NOT NULL,"
                           " serial TEXT NOT NULL, path TEXT NOT NULL, interval_s INTEGER NOT NULL,"
                           " record_count INTEGER NOT NULL, first_time INTEGER NOT NULL, last_time INTEGER NOT NULL,"
                           " records BLOB NOT NULL);"
                           "CREATE INDEX downloads_by_time ON downloads(time);"
                           "INSERT INTO downloads VALUES (5, '2026-01-02T03:04:05+01:00', 'Old meter', 'S1', '/dev/x',"
                           " 1, 3, 0, 2, x'" +
                           packed.toHex() + "');PRAGMA user_version = 1;";
    QVERIFY(runSql(path, sql.constData()));
    auto opened = DownloadHistory::open(path);
    QVERIFY2(opened, qPrintable(opened ? QString() : HistoryErrors::describe(opened.error())));
    const auto entry = opened.value()->entry(5);
    QVERIFY(entry);
    QCOMPARE(entry.value().meter.product, QStringLiteral("Old meter"));
    // A row from before the name column reads as unnamed, the same as a new download.
    QCOMPARE(entry.value().name, QString());
    QVERIFY(identical(opened.value()->records(5).value(), chargingLog(3)));
    // Shows that the added column can be written as well as read.
    QVERIFY(opened.value()->rename(5, QStringLiteral("named")));
    opened.value().reset();
    // Reads the version with plain SQLite after the history has let go of the file, so the check
    // sees what was really stored.
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_step(statement), SQLITE_ROW);
    QCOMPARE(sqlite3_column_int(statement, 0), DownloadHistory::kSchemaVersion);
    // Must come before the close: sqlite3_close refuses with SQLITE_BUSY while a statement is
    // still open.
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// Two programs (here two connections) add at once: both downloads are kept.
void TestDownloadHistory::twoConnectionsAtOnce() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared.sqlite"));
    auto window = DownloadHistory::open(path);
    auto cli = DownloadHistory::open(path);
    QVERIFY(window && cli);
    // The two connections take turns, so each write follows one by the other connection. An add
    // that relied on an outdated view of the file would fail or lose a download here.
    for (int i = 0; i < 20; ++i) {
        QVERIFY(window.value()->add(kMeter, SamplingInterval::Seconds1, at(10, i), chargingLog(50)));
        QVERIFY(cli.value()->add(kMeter, SamplingInterval::Seconds1, at(12, i), chargingLog(60)));
    }
    // 20 rounds of two adds make 40, and each connection must see the other's as well as its own.
    QCOMPARE(window.value()->list().value().size(), 40);
    QCOMPARE(cli.value()->list().value().size(), 40);
}

// Whatever is wrong with the database, the history says what in a typed
// error; nothing is reported as kept that was not.
void TestDownloadHistory::failures_data() {
    // The text selects the branch in failures(). A new row needs a branch of the same name, or no
    // error is set and the row fails. The rows left out on Windows must match the branches left
    // out there.
    QTest::addColumn<QString>("situation");
    QTest::addColumn<HistoryError::Kind>("kind");
    QTest::newRow("its folder cannot be made") << "folder" << HistoryError::Kind::CannotOpen;
    QTest::newRow("not a database") << "garbage" << HistoryError::Kind::Damaged;
    QTest::newRow("from a newer program") << "newer" << HistoryError::Kind::TooNew;
    QTest::newRow("locked by another program") << "locked" << HistoryError::Kind::Locked;
#ifndef Q_OS_WIN
    QTest::newRow("read-only") << "read-only" << HistoryError::Kind::ReadOnly;
    // A file size limit stands in for a full disk; SQLite calls the write it
    // refuses an I/O error (a real full disk is SQLITE_FULL: Full).
    QTest::newRow("a write the disk refuses") << "full" << HistoryError::Kind::Failed;
#endif
}

void TestDownloadHistory::failures() {
    QFETCH(QString, situation);
    QFETCH(HistoryError::Kind, kind);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("history.sqlite"));
    const auto add = [](DownloadHistory &history) {
        return history.add(kMeter, SamplingInterval::Seconds1, at(9, 0), chargingLog(2000));
    };
    // Stays empty unless a branch meets a failure, so an operation that wrongly succeeds is caught
    // by the check at the end.
    std::optional<HistoryError> error;
    if (situation == QLatin1String("folder")) {
        // A plain file sits where the folder should be, so the folder cannot be made, whatever
        // rights the user has.
        writeFile(dir.filePath(QStringLiteral("plain")), "a file, not a folder");
        auto opened = DownloadHistory::open(dir.filePath(QStringLiteral("plain/history.sqlite")));
        if (!opened)
            error = opened.error();
    } else if (situation == QLatin1String("garbage")) {
        // Two pages' worth of the letter x, without the header an SQLite file begins with.
        writeFile(path, QByteArray(8192, 'x'));
        auto opened = DownloadHistory::open(path);
        if (!opened)
            error = opened.error();
        QCOMPARE(readFile(path), QByteArray(8192, 'x')); // left as it was
    } else if (situation == QLatin1String("newer")) {
        // The version number, not the odd table, is what marks the file as coming from a newer
        // program.
        QVERIFY(runSql(path, "CREATE TABLE future (x); PRAGMA user_version = 99;"));
        auto opened = DownloadHistory::open(path);
        if (!opened)
            error = opened.error();
    } else if (situation == QLatin1String("locked")) {
        // Creates the database before the lock is taken, so that the later open finds its schema
        // in place. It also serves to look at the result afterwards.
        auto holder = DownloadHistory::open(path);
        QVERIFY(holder);
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        // Takes the write lock at once, without writing anything. Other connections can still
        // read, but they cannot start a write until the rollback.
        QCOMPARE(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        auto waiting = DownloadHistory::open(path, 200);
        QVERIFY(waiting); // reading the schema needs no write lock
        auto added = add(*waiting.value());
        if (!added)
            error = added.error();
        // Ends the lock before the final look, which must find that the refused add left nothing
        // behind.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        QCOMPARE(holder.value()->list().value().size(), 0);
#ifndef Q_OS_WIN
    } else if (situation == QLatin1String("read-only")) {
        {
            // Opened in a block of its own, so this connection is closed before the permissions
            // change.
            auto made = DownloadHistory::open(path);
            QVERIFY(made);
        }
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        // The folder is protected too, because SQLite keeps journal files beside the database. The
        // execute right stays, since without it the path could not be entered at all.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                      QFileDevice::ReadOther | QFileDevice::ExeOther));
        // Root is not held back by permission bits, so a test run as root would otherwise write
        // without trouble. The object has a name so that it lasts to the end of the branch.
        const FileAccessWithoutRoot asNobody;
        auto opened = DownloadHistory::open(path);
        // A read-only file may be refused on opening or only at the first write; either is
        // accepted, as long as the kind of error is right.
        if (!opened) {
            error = opened.error();
        } else {
            auto added = add(*opened.value());
            if (!added)
                error = added.error();
        }
        // Gives the owner write access again, so that the temporary folder can be removed with its
        // contents.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    } else if (situation == QLatin1String("full")) {
        // Opened before the limit is set, so that making the schema is not what fails.
        auto opened = DownloadHistory::open(path);
        QVERIFY(opened);
        // New data may sit in the write-ahead log beside the database, so both sizes count. A
        // missing log counts as 0.
        const qint64 size = QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
        const FileSizeLimit limit(rlim_t(size + 4096));
        auto added = add(*opened.value());
        if (!added)
            error = added.error();
        QCOMPARE(opened.value()->list().value().size(), 0); // nothing half kept
#endif
    }
    QVERIFY2(error, "the failure was reported as success");
    // Compared by hand rather than with QCOMPARE, so that a mismatch prints the description of the
    // error that did occur.
    QVERIFY2(error->kind == kind, qPrintable(HistoryErrors::describe(*error)));
    QVERIFY(!HistoryErrors::describe(*error).isEmpty());
}

// A process killed right after it added a download: the download is there
// when the next one opens the history. The child is this test program.
void TestDownloadHistory::aDownloadSurvivesAKilledProcess() {
#ifdef Q_OS_WIN
    QSKIP("the child kills itself with SIGKILL");
#else
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    QProcess child;
    // Starts from the full environment and adds one variable, since the child may need the rest to
    // run, for example to find its libraries.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("JOULIX_HISTORY_CHILD"), path);
    child.setProcessEnvironment(env);
    // Starts this same program without arguments; the variable alone makes main() take the child's
    // role.
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(30000));
    // Shows that the child died by the signal. Had its open or add failed, it would have returned
    // 3, which is a normal exit.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    auto opened = DownloadHistory::open(path);
    QVERIFY(opened);
    const auto entries = opened.value()->list();
    QVERIFY(entries);
    QCOMPARE(entries.value().size(), 1);
    // 65536 / 16 is 4096 records. chargingLog gives the same records for the same arguments, so
    // the parent can build the expected log itself; the count must match the one in main().
    QVERIFY(identical(opened.value()->records(entries.value()[0].id).value(), chargingLog(65536 / 16)));
#endif
}

// Written out instead of using Qt's macro, because the child's role has to be taken before any
// test is run.
int main(int argc, char **argv) {
#ifndef Q_OS_WIN
    // The child of aDownloadSurvivesAKilledProcess: adds, then dies at once.
    if (const QByteArray path = qgetenv("JOULIX_HISTORY_CHILD"); !path.isEmpty()) {
        auto opened = DownloadHistory::open(QString::fromLocal8Bit(path));
        // On failure the child returns normally, which the parent tells apart from the kill.
        if (!opened || !opened.value()->add(kMeter, SamplingInterval::Seconds1, at(9, 0), chargingLog(65536 / 16)))
            return 3;
        // SIGKILL cannot be caught and no destructor runs, so the database is never closed in
        // order. What the parent finds is what add() had already handed over.
        std::raise(SIGKILL);
    }
#endif
    // Needed before the tests run: the parent asks it for the path of this program to start the
    // child.
    QCoreApplication app(argc, argv);
    TestDownloadHistory test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_download_history.moc"

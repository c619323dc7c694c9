// SPDX-License-Identifier: MIT
// collect.conf: the collector's settings file, turned into the collect
// command's arguments, and the durations it and --every take.
#include "cli/collect_config.h"
#include "cli/duration_text.h"
#include "support/file_test_util.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Runs CollectConfig and DurationText against tables of texts as a Qt Test program. Each _data
// slot fills a table, and the slot of the same name then runs once per row and fetches the columns
// by name, so the column names and types of a pair must agree. The argument and error tables go
// through toArguments, which works on text alone; readsTheFile and shippedExample also go through
// readArguments and a file on disk. Either call gives a list of arguments or an error with a kind,
// a line and a message. Declaring the kind as a metatype lets it be a table column.
Q_DECLARE_METATYPE(CollectConfig::Error::Kind)

class TestCollectConfig : public QObject {
    Q_OBJECT
private slots:
    void arguments_data();
    void arguments();
    void errors_data();
    void errors();
    void readsTheFile();
    void shippedExample();
    void durations_data();
    void durations();
    void defaultPath();
};

// The expected lists are compared item by item, so each row fixes the order of the arguments as
// well as their content.
void TestCollectConfig::arguments_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty file") << "" << QStringList{};
    QTest::newRow("comments and blank lines only") << "# nothing set\n\n   \n\t# indented comment\n" << QStringList{};
    // The file has no key for --push: it comes with url and stands in front of it.
    QTest::newRow("a 1.x server with a login")
        << "url = http://db.lab:8086\ndb = joulix\nuser = bench\n"
        << QStringList{"--push", "--url", "http://db.lab:8086", "--db", "joulix", "--user", "bench"};
    QTest::newRow("a 2.x server")
        << "url=https://eu.cloud/\norg=lab\nbucket=power"
        << QStringList{"--push", "--url", "https://eu.cloud/", "--org", "lab", "--bucket", "power"};
    // Whatever order the file has, the arguments come in one order.
    QTest::newRow("every key, in another order")
        << "json = yes\nmeters = HO-0002, /dev/hidraw3\ntypes = energy, power\nerase = true\nevery = 10m\n"
           "user = u\nbucket = b\norg = o\ndb = d\nurl = http://h:8086\n"
        << QStringList{"--push", "--url", "http://h:8086", "--db", "d",  "--org",  "o",       "--bucket",
                       "b",      "--user", "u",           "--every", "10m", "--erase", "-t", "energy,power",
                       "-s",     "HO-0002", "-d",         "/dev/hidraw3", "--json"};
    // A switch turned off gives the same empty list as one never mentioned; no argument carries
    // the "no".
    QTest::newRow("no, false and 0 leave the switches out")
        << "erase = no\njson = 0\n" << QStringList{};
    QTest::newRow("yes/no in any case") << "erase = YES\njson = False\n" << QStringList{"--erase"};
    QTest::newRow("1 turns a switch on") << "json = 1\n" << QStringList{"--json"};
    // An entry that is a device path goes to -d, a serial number to -s. Entries keep the order of
    // the list, so -d comes first here and -s first in the every-key row: the fixed order is that
    // of the keys, not of the meters. The # signs in the path must survive too.
    QTest::newRow("Windows device path and serial numbers")
        << R"(meters = \\?\hid#vid_1234&pid_5678#7&1a2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}, JX0001)"
        << QStringList{"-d", R"(\\?\hid#vid_1234&pid_5678#7&1a2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})",
                       "-s", "JX0001"};
    // The first # follows spaces and is cut off with them, leaving 90s. The one in A#1 follows a
    // letter and stays, as it must for device paths.
    QTest::newRow("comment after a value; a # inside a value stays")
        << "every = 90s   # a minute and a half\nmeters = A#1\n" << QStringList{"--every", "90s", "-s", "A#1"};
    // A byte order mark left in place would become part of the first key and make it unknown, and
    // a carriage return left on the line would end up in the value 2h.
    QTest::newRow("CRLF line ends and a byte order mark")
        << QString(QChar(0xFEFF)) + "every = 2h\r\nerase = yes\r\n" << QStringList{"--every", "2h", "--erase"};
    // The types are trimmed one by one and joined again into a single -t argument, whereas meters
    // gives an option for each entry.
    QTest::newRow("spaces around the equals sign and the value")
        << "  types\t=\tvoltage ,current  \n" << QStringList{"-t", "voltage,current"};
}

// A good file becomes exactly the arguments the collect command takes.
void TestCollectConfig::arguments() {
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    const CollectConfig::Arguments result = CollectConfig::toArguments(text);
    // The message may be built even when the check passes, so error() is asked only when there is
    // no value.
    QVERIFY2(result, qPrintable(result ? QString() : result.error().message));
    QCOMPARE(result.value(), expected);
}

// Each row is a text with the kind, the line and a piece of the message it must give.
void TestCollectConfig::errors_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<CollectConfig::Error::Kind>("kind");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("saying");
    using K = CollectConfig::Error::Kind;
    QTest::newRow("password") << "url = http://h:8086\n\npassword = hunter2\n" << K::SecretKey << 3
                              << "never holds a password or token";
    QTest::newRow("token") << "token = abc" << K::SecretKey << 1 << "influx-secret (chmod 600)";
    QTest::newRow("secret") << "# x\nsecret = abc" << K::SecretKey << 2 << "JOULIX_INFLUX_TOKEN";
    // The word is found inside a longer name and in any case, and this check has to win over the
    // one for unknown keys, or the kind would be UnknownKey.
    QTest::newRow("a secret under another name") << "influx_Token = abc" << K::SecretKey << 1 << "secret store";
    // Refused even with no value: the key alone says the file was meant to hold one.
    QTest::newRow("password with no value") << "password =" << K::SecretKey << 1 << "never holds a password";
    // Here the key is a good one and the secret sits in its value, so the url itself has to be
    // looked into.
    QTest::newRow("a password inside the url") << "url = http://bench:hunter2@h:8086\ndb = d" << K::SecretKey << 1
                                               << "the url holds a password";
    QTest::newRow("unknown key") << "every = 1h\ncolour = red\n" << K::UnknownKey << 2 << "unknown key 'colour'";
    // Unlike yes and no, keys are matched with their case.
    QTest::newRow("keys are lower case") << "URL = http://h" << K::UnknownKey << 1 << "unknown key 'URL'";
    QTest::newRow("no equals sign") << "\n\nerase yes\n" << K::Malformed << 3 << "expected key = value";
    QTest::newRow("no key") << "= yes" << K::Malformed << 1 << "expected key = value";
    // The comment is cut before the value is judged, so nothing is left of it.
    QTest::newRow("no value") << "every =   # later" << K::Malformed << 1 << "every has no value";
    // The error stands on the second line of the pair, 3, and its message points back to the
    // first.
    QTest::newRow("key given twice") << "every = 1h\n\nevery = 2h" << K::Repeated << 3 << "already set on line 1";
    QTest::newRow("duration without unit") << "every = 90" << K::BadValue << 1 << "90s, 10m or 2h";
    QTest::newRow("duration of days") << "every = 2d" << K::BadValue << 1 << "not '2d'";
    QTest::newRow("zero duration") << "every = 0s" << K::BadValue << 1 << "duration";
    QTest::newRow("erase maybe") << "erase = maybe" << K::BadValue << 1 << "erase takes yes or no, not 'maybe'";
    QTest::newRow("json on") << "json = on" << K::BadValue << 1 << "json takes yes or no";
    QTest::newRow("unknown type") << "types = power,watts" << K::BadValue << 1 << "invalid type 'watts'";
    // Two commas in a row make an empty entry, which is refused rather than skipped.
    QTest::newRow("empty type") << "types = power,,energy" << K::BadValue << 1 << "invalid type ''";
    QTest::newRow("empty meter") << "meters = A1,,B2" << K::BadValue << 1 << "meters has an empty entry";
    // A url may still follow further down, so this fault is certain only at the end of the file;
    // the line reported is still that of db, 2.
    QTest::newRow("database but no server") << "every = 1h\ndb = joulix" << K::NeedsUrl << 2 << "url is not";
    QTest::newRow("user but no server") << "user = bench" << K::NeedsUrl << 1 << "user is set";
    // The first fault found is the one reported.
    QTest::newRow("first of two faults") << "colour = red\npassword = x" << K::UnknownKey << 1 << "colour";
}

// Every fault names its kind, its line and what to do; a file with a fault
// gives no arguments at all.
void TestCollectConfig::errors() {
    QFETCH(QString, text);
    QFETCH(CollectConfig::Error::Kind, kind);
    QFETCH(int, line);
    QFETCH(QString, saying);
    const CollectConfig::Arguments result = CollectConfig::toArguments(text);
    QVERIFY2(!result, qPrintable(result ? result.value().join(' ') : QString()));
    QCOMPARE(result.error().kind, kind);
    QCOMPARE(result.error().line, line);
    QVERIFY2(result.error().message.startsWith(QStringLiteral("line %1: ").arg(line)), qPrintable(result.error().message));
    QVERIFY2(result.error().message.contains(saying), qPrintable(result.error().message));
    // Runs for each row but bites on the two whose text holds hunter2: the password key and the
    // password in the url.
    QVERIFY2(!result.error().message.contains("hunter2"), qPrintable(result.error().message));
}

// The file on disk reads as its text does; a missing file, a folder and a
// file with a fault say which file.
void TestCollectConfig::readsTheFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString good = dir.filePath("collect.conf");
    FileTestUtil::writeFile(good, "url = http://h:8086\ndb = joulix\nmeters = HO-0002\n");
    const CollectConfig::Arguments read = CollectConfig::readArguments(good);
    QVERIFY2(read, qPrintable(read ? QString() : read.error().message));
    QCOMPARE(read.value(), (QStringList{"--push", "--url", "http://h:8086", "--db", "joulix", "-s", "HO-0002"}));

    const QString bad = dir.filePath("bad.conf");
    FileTestUtil::writeFile(bad, "every = 1h\ntoken = x\n");
    const CollectConfig::Arguments refused = CollectConfig::readArguments(bad);
    QVERIFY(!refused);
    QCOMPARE(refused.error().kind, CollectConfig::Error::Kind::SecretKey);
    QCOMPARE(refused.error().line, 2);
    // readArguments puts the path in front of the message toArguments gives, and the line number
    // in the error stays 2.
    QVERIFY2(refused.error().message.startsWith(bad + ": line 2: "), qPrintable(refused.error().message));

    // The second path is the scratch folder itself, which exists but is no file.
    for (const QString &unreadable : {dir.filePath("none.conf"), dir.path()}) {
        const CollectConfig::Arguments missing = CollectConfig::readArguments(unreadable);
        QVERIFY(!missing);
        QCOMPARE(missing.error().kind, CollectConfig::Error::Kind::CannotRead);
        // 0 stands for no line, as real lines start at 1.
        QCOMPARE(missing.error().line, 0);
        QVERIFY2(missing.error().message.contains(unreadable), qPrintable(missing.error().message));
    }

    const QString huge = dir.filePath("huge.conf");
    // 102400 # signs are one long comment, which as text would give an empty list, so the refusal
    // can come only from the size.
    FileTestUtil::writeFile(huge, QByteArray(100 * 1024, '#'));
    const CollectConfig::Arguments tooLarge = CollectConfig::readArguments(huge);
    QVERIFY(!tooLarge);
    QCOMPARE(tooLarge.error().kind, CollectConfig::Error::Kind::CannotRead);
}

// The example the package ships reads as no settings at all, and with each
// of its commented-out settings turned on, as every option.
void TestCollectConfig::shippedExample() {
    const QString path = qEnvironmentVariable("JOULIX_COLLECT_EXAMPLE");
    if (path.isEmpty())
        QSKIP("JOULIX_COLLECT_EXAMPLE names no example (the Windows test folder has no sources)");
    const CollectConfig::Arguments asShipped = CollectConfig::readArguments(path);
    QVERIFY2(asShipped, qPrintable(asShipped ? QString() : asShipped.error().message));
    QCOMPARE(asShipped.value(), QStringList{});

    QString turnedOn = QString::fromUtf8(FileTestUtil::readFile(path));
    // Drops the # only where a lower-case key and " = " follow it directly: "#every = 1h" becomes
    // "every = 1h", while prose after "# " stays a comment. The multiline option lets ^ match at
    // each line, not just at the start of the text. A key offered twice in the example would fail
    // here as repeated.
    turnedOn.replace(QRegularExpression(QStringLiteral("^#([a-z]+ = )"), QRegularExpression::MultilineOption),
                     QStringLiteral("\\1"));
    const CollectConfig::Arguments all = CollectConfig::toArguments(turnedOn);
    QVERIFY2(all, qPrintable(all ? QString() : all.error().message));
    // Only the presence of an option is checked, so the values in the example can change without
    // touching this test.
    for (const char *option : {"--push", "--url", "--db", "--user", "--org", "--bucket", "--every", "-t", "-s"})
        QVERIFY2(all.value().contains(QLatin1String(option)), option);
}

void TestCollectConfig::durations_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("seconds"); // -1: refused
    QTest::newRow("seconds") << "90s" << qint64(90);
    QTest::newRow("minutes") << "10m" << qint64(600);
    QTest::newRow("hours") << "2h" << qint64(7200);
    QTest::newRow("leading zero") << "05m" << qint64(300);
    // 8784 hours are 366 days, the longest span accepted; the next row is one hour more and is
    // refused.
    QTest::newRow("a year") << "8784h" << qint64(8784 * 3600);
    QTest::newRow("over a year") << "8785h" << qint64(-1);
    // Twenty digits do not fit in 64 bits, so the number must be refused and not wrap round to
    // some shorter span.
    QTest::newRow("many digits") << "99999999999999999999s" << qint64(-1);
    QTest::newRow("zero") << "0m" << qint64(-1);
    QTest::newRow("no unit") << "90" << qint64(-1);
    QTest::newRow("unit only") << "s" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
    QTest::newRow("days") << "1d" << qint64(-1);
    QTest::newRow("upper-case unit") << "10M" << qint64(-1);
    QTest::newRow("space before unit") << "10 m" << qint64(-1);
    QTest::newRow("negative") << "-5s" << qint64(-1);
    QTest::newRow("fraction") << "1.5h" << qint64(-1);
    // A duration is one number and one unit; parts are not added up.
    QTest::newRow("two units") << "1h30m" << qint64(-1);
}

void TestCollectConfig::durations() {
    QFETCH(QString, text);
    QFETCH(qint64, seconds);
    // A refusal is an empty optional. For a row that expects a span, value_or turns it into -1,
    // which matches no expected count, so the comparison fails and shows both numbers.
    const std::optional<std::chrono::seconds> span = DurationText::parse(text);
    if (seconds < 0)
        QVERIFY2(!span, qPrintable(QString::number(span ? span->count() : 0)));
    else
        QCOMPARE(span.value_or(std::chrono::seconds(-1)).count(), seconds);
}

// The user's own configuration folder on Linux, %LOCALAPPDATA% on Windows,
// and in both a joulix folder of its own.
void TestCollectConfig::defaultPath() {
    const QString path = CollectConfig::defaultPath();
#ifdef Q_OS_WIN
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#else
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#endif
    // With an empty base the expected path would be "/joulix/collect.conf", and a defaultPath
    // built on the same empty base would pass.
    QVERIFY(!base.isEmpty());
    QCOMPARE(path, base + QStringLiteral("/joulix/collect.conf"));
}

// Needs no display, as it starts a QCoreApplication. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCollectConfig)
#include "test_collect_config.moc"

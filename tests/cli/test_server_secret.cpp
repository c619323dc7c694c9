// SPDX-License-Identifier: MIT
// Where joulix-cli finds a server's password or token: the environment, then
// systemd's credentials, then the desktop's secret store, which is asked
// only over a session bus and never waited for without a limit.
#include "cli/server_secret.h"
#include "support/file_test_util.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

namespace {
using namespace std::chrono_literals;

// A secret store whose answer the test decides; it counts what it is asked.
class ScriptedStore final : public SecretStore {
public:
    bool isAvailable = true;
    // No value means the store keeps nothing under the key, which is different from keeping an
    // empty text.
    std::optional<QString> held;
    // Above zero, read() suspends on a timer for this long; at zero it answers without waiting.
    std::chrono::milliseconds answersAfter{0};
    QStringList asked;
    // Set just before read() returns, so it stays false while a delayed answer is still pending.
    bool answered = false;

    bool available() const override { return isAvailable; }
    QCoro::Task<std::optional<QString>> read(QString key) override {
        // The key is noted before any wait, so a store that answers too late still counts as
        // asked.
        asked << key;
        if (answersAfter > 0ms)
            co_await QCoro::sleepFor(answersAfter);
        answered = true;
        co_return held;
    }
    QCoro::Task<bool> write(QString, QString) override { co_return false; }
};

enum class Store { Holds, Empty, Unavailable, Late };
// Stands for absence in the rows, because an empty text already has a meaning of its own: as a
// credential it asks for a folder without the file.
const QString kNone = QStringLiteral("<none>");

// Fills the two texts after the address and leaves the last two empty; tokenTarget() does the
// reverse. The rows expect the first to be served by a password and the second by a token.
InfluxTarget passwordTarget() {
    return InfluxTarget{QUrl(QStringLiteral("http://db.lab:8086")), QStringLiteral("joulix"), QStringLiteral("bench"),
                        {}, {}};
}
InfluxTarget tokenTarget() {
    return InfluxTarget{QUrl(QStringLiteral("https://eu.cloud/")), {}, {}, QStringLiteral("lab"),
                        QStringLiteral("power")};
}
} // namespace

// The macro specialises a Qt template, so it has to stand outside the anonymous namespace above.
Q_DECLARE_METATYPE(Store)
Q_DECLARE_METATYPE(ServerSecret::Source)

class TestServerSecret : public QObject {
    Q_OBJECT
private slots:
    void lookupOrder_data();
    void lookupOrder();
};

void TestServerSecret::lookupOrder_data() {
    QTest::addColumn<bool>("token");           // the target wants a token, else a password
    QTest::addColumn<QStringList>("variables"); // the environment, besides the credentials and bus
    QTest::addColumn<QString>("credential");    // the credential file's bytes; kNone: no credentials folder
    QTest::addColumn<QString>("bus");           // "address", "socket" (XDG_RUNTIME_DIR/bus) or "none"
    QTest::addColumn<Store>("store");
    QTest::addColumn<QString>("secret");        // expected; kNone: none found
    QTest::addColumn<int>("source");            // expected ServerSecret::Source, or -1
    QTest::addColumn<int>("missing");           // expected ServerSecret::Missing::Reason, or -1
    QTest::addColumn<bool>("storeAsked");

    using S = ServerSecret::Source;
    using M = ServerSecret::Missing::Reason;
    const QStringList none;
    const QStringList password{"JOULIX_INFLUX_PASSWORD=from env"};
    const QStringList token{"JOULIX_INFLUX_TOKEN=env token"};

    // All three places hold a secret here, with different texts, so the result tells which one was
    // used; the store must not even be asked.
    QTest::newRow("environment before credentials and store")
        << false << password << "from file\n" << "address" << Store::Holds << "from env" << int(S::Environment) << -1
        << false;
    QTest::newRow("a token from the environment") << true << token << "from file" << "address" << Store::Holds
                                                  << "env token" << int(S::Environment) << -1 << false;
    // A password variable is no token, nor the other way round.
    QTest::newRow("the password variable does not serve a token")
        << true << password << "from file\n" << "address" << Store::Holds << "from file" << int(S::Credentials)
        << -1 << false;
    // With no credentials folder and a variable of the wrong kind, the lookup falls through to the
    // store's "kept".
    QTest::newRow("the token variable does not serve a password")
        << false << token << kNone << "address" << Store::Holds << "kept" << int(S::SecretStore) << -1 << true;
    QTest::newRow("an empty variable counts as unset")
        << false << QStringList{"JOULIX_INFLUX_PASSWORD="} << "from file\n" << "address" << Store::Holds
        << "from file" << int(S::Credentials) << -1 << false;
    QTest::newRow("credentials before the store, CRLF left out")
        << false << none << "from file\r\n" << "address" << Store::Holds << "from file" << int(S::Credentials) << -1
        << false;
    QTest::newRow("credentials with no bus at all")
        << true << none << "tok" << "none" << Store::Holds << "tok" << int(S::Credentials) << -1 << false;
    QTest::newRow("spaces in the credential are part of it")
        << false << none << " p w \n" << "none" << Store::Holds << " p w " << int(S::Credentials) << -1 << false;
    // Once the line end is left out nothing remains, and the lookup moves on as if there were no
    // file.
    QTest::newRow("an empty credential file: the store")
        << false << none << "\n" << "address" << Store::Holds << "kept" << int(S::SecretStore) << -1 << true;
    QTest::newRow("credentials folder without our file: the store")
        << false << none << "" << "address" << Store::Holds << "kept" << int(S::SecretStore) << -1 << true;
    QTest::newRow("the store, over the bus in the runtime folder")
        << true << none << kNone << "socket" << Store::Holds << "kept" << int(S::SecretStore) << -1 << true;
#ifdef Q_OS_WIN
    // The Credential Manager needs no bus.
    QTest::newRow("no bus needed for the Credential Manager")
        << false << none << kNone << "none" << Store::Holds << "kept" << int(S::SecretStore) << -1 << true;
#else
    QTest::newRow("no session bus: the store is not asked")
        << false << none << kNone << "none" << Store::Holds << kNone << -1 << int(M::NoSessionBus) << false;
#endif
    QTest::newRow("no store on this desktop")
        << false << none << kNone << "address" << Store::Unavailable << kNone << -1 << int(M::NoStore) << false;
    QTest::newRow("nothing kept in the store")
        << false << none << kNone << "address" << Store::Empty << kNone << -1 << int(M::NotInStore) << true;
    // The store takes 1500 ms and the limit is 200 ms, so the lookup ends with StoreTimedOut
    // although the store holds a value.
    QTest::newRow("a store that does not answer in time")
        << false << none << kNone << "address" << Store::Late << kNone << -1 << int(M::StoreTimedOut) << true;
}

void TestServerSecret::lookupOrder() {
    QFETCH(bool, token);
    QFETCH(QStringList, variables);
    QFETCH(QString, credential);
    QFETCH(QString, bus);
    QFETCH(Store, store);
    QFETCH(QString, secret);
    QFETCH(int, source);
    QFETCH(int, missing);
    QFETCH(bool, storeAsked);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcessEnvironment environment; // nothing of this process's own
    // The text is split at its first equals sign, so a value could hold more of them;
    // "JOULIX_INFLUX_PASSWORD=" gives a variable that is set but empty.
    for (const QString &pair : variables)
        environment.insert(pair.section('=', 0, 0), pair.section('=', 1));
    // Three cases: kNone sets no variable, an empty text sets it to a folder without the file, and
    // other text also goes into the file with its line ends.
    if (credential != kNone) {
        QVERIFY(QDir(folder.path()).mkdir("credentials"));
        const QString credentials = folder.filePath("credentials");
        if (!credential.isEmpty()) {
            const QString file = credentials + "/" + ServerSecret::kCredentialName;
            FileTestUtil::writeFile(file, credential.toUtf8());
            QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        environment.insert("CREDENTIALS_DIRECTORY", credentials);
    }
    if (bus == "address") {
        // Nothing has to listen at this address: the store is scripted, and the rows expect an
        // address alone to count as a session bus.
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    } else if (bus == "socket") {
        FileTestUtil::writeFile(folder.filePath("bus"), {});
        environment.insert("XDG_RUNTIME_DIR", folder.path());
    } else {
        environment.insert("XDG_RUNTIME_DIR", folder.path()); // a runtime folder without a bus
    }

    // Shared ownership keeps the store alive for the checks after the lookup, and for a late
    // read() that resumes once find() has finished.
    auto scripted = std::make_shared<ScriptedStore>();
    scripted->isAvailable = store != Store::Unavailable;
    scripted->held = store == Store::Empty ? std::nullopt : std::optional<QString>(QStringLiteral("kept"));
    if (store == Store::Late)
        scripted->answersAfter = 1500ms;
    const ServerSecret::Places places{environment, [scripted] { return scripted; }, 200ms};
    const InfluxTarget target = token ? tokenTarget() : passwordTarget();

    // waitFor() runs an event loop until the task ends, which lets the store's delay and the time
    // limit fire.
    const ServerSecret::Lookup found = QCoro::waitFor(ServerSecret::find(target, places));
    if (secret == kNone) {
        // The message reads the value only if there is one, because it may be evaluated even when
        // the check passes.
        QVERIFY2(!found, qPrintable(found ? found.value().secret : QString()));
        QCOMPARE(int(found.error().reason), missing);
    } else {
        QVERIFY2(found, qPrintable(QString::number(found ? -1 : int(found.error().reason))));
        QCOMPARE(found.value().secret, secret);
        QCOMPARE(int(found.value().source), source);
    }
    QCOMPARE(!scripted->asked.isEmpty(), storeAsked);
    // Comparing the whole list also catches a second question or a wrong key.
    if (storeAsked)
        QCOMPARE(scripted->asked, QStringList{target.secretKey()});
    if (store == Store::Late) {
        // Given up on, not cancelled: the late answer arrives into a lookup
        // that is gone, and is dropped without harm.
        QVERIFY(!scripted->answered);
        // The event loop runs until the sleeping read() finishes; ending the test earlier would
        // leave that path untried.
        QTRY_VERIFY_WITH_TIMEOUT(scripted->answered, 5000);
    }
}

QTEST_GUILESS_MAIN(TestServerSecret)
#include "test_server_secret.moc"

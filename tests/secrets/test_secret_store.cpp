// SPDX-License-Identifier: MIT
// The desktop's secret store as the window and joulix-cli use it: the Secret
// Service (gnome-keyring on a private session bus) on Linux, the Credential
// Manager on Windows.
#include "secrets/desktop_secret_store.h"

#ifndef _WIN32
#include "support/secret_service.h"
#endif

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestSecretStore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void keepsEachSecretUnderItsName_data();
    void keepsEachSecretUnderItsName();

private:
    QTemporaryDir _folder;
#ifndef _WIN32
    std::unique_ptr<SecretService> _service;
#endif
    std::unique_ptr<SecretStore> _store;
};

void TestSecretStore::initTestCase() {
#ifndef _WIN32
    _service = std::make_unique<SecretService>(_folder.path());
    const QString why = _service->start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
#endif
    _store = makeDesktopSecretStore();
    QVERIFY(_store->available());
}

void TestSecretStore::keepsEachSecretUnderItsName_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("secret");
    QTest::newRow("a password") << "influx http://127.0.0.1:8086 db=bench joulix" << "p4ss word";
    QTest::newRow("a token, non-ASCII") << "influx https://eu.cloud/ org=lab bucket=power " << "tökén=/+\"'\\";
    QTest::newRow("a long token") << "influx https://x/ org=o bucket=b " << QString(512, QLatin1Char('t'));
}

// What is written reads back as itself, a second write replaces it, and a
// name never written reads as none (never as another name's secret).
void TestSecretStore::keepsEachSecretUnderItsName() {
    QFETCH(QString, key);
    QFETCH(QString, secret);
    QVERIFY(QCoro::waitFor(_store->write(key, QStringLiteral("first"))));
    QVERIFY(QCoro::waitFor(_store->write(key, secret)));
    QCOMPARE(QCoro::waitFor(_store->read(key)), std::optional<QString>(secret));
    QCOMPARE(QCoro::waitFor(_store->read(key + QStringLiteral(" other"))), std::nullopt);
}

QTEST_GUILESS_MAIN(TestSecretStore)
#include "test_secret_store.moc"

// SPDX-License-Identifier: MIT
#pragma once

// A desktop secret store for the tests: a private D-Bus session bus with
// gnome-keyring's Secret Service on it, its keyring unlocked and its files
// in a folder of the test's. While it runs, this process and the programs
// it starts use that bus; stopping it puts the environment back.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTest>

class SecretService {
public:
    explicit SecretService(QString folder) : _folder(std::move(folder)) {}
    ~SecretService() { stop(); }

    // "" once the Secret Service answers on the bus, else why it does not.
    QString start() {
        const QString bus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (bus.isEmpty() || keyring.isEmpty())
            return QStringLiteral("dbus-daemon or gnome-keyring-daemon is not installed (Debian's packages dbus and "
                                  "gnome-keyring; scripts/deps.sh installs them)");
        _previousBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        _started = true;
        _bus.start(bus, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!_bus.waitForStarted() || !_bus.waitForReadyRead(10000))
            return QStringLiteral("the session bus did not start: ") + QString::fromLocal8Bit(_bus.readAllStandardError());
        const QByteArray address = _bus.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        QDir(_folder).mkpath(QStringLiteral("run"));
        QDir(_folder).mkpath(QStringLiteral("data"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _folder + QStringLiteral("/run"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), _folder + QStringLiteral("/data"));
        _keyring.setProcessEnvironment(env);
        _keyring.start(keyring, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                 QStringLiteral("--components=secrets")});
        if (!_keyring.waitForStarted())
            return QStringLiteral("gnome-keyring-daemon did not start");
        // --unlock reads the keyring's password from standard input (a new
        // keyring gets it).
        _keyring.write("test-keyring-password");
        _keyring.closeWriteChannel();

        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 15000) {
            if (_keyring.state() != QProcess::Running)
                return QStringLiteral("gnome-keyring-daemon stopped: ") +
                       QString::fromLocal8Bit(_keyring.readAllStandardError());
            QProcess ask;
            ask.start(QStringLiteral("dbus-send"),
                      {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                       QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/"),
                       QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                       QStringLiteral("string:org.freedesktop.secrets")});
            if (ask.waitForFinished(5000) && ask.readAllStandardOutput().contains("boolean true"))
                return {};
            QTest::qWait(100);
        }
        return QStringLiteral("the Secret Service did not appear on the bus within 15 s");
    }

    void stop() {
        for (QProcess *process : {&_keyring, &_bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished();
                }
            }
        }
        if (!_started)
            return;
        _started = false;
        if (_previousBus.isNull())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", _previousBus);
    }

private:
    QString _folder;
    QProcess _bus;
    QProcess _keyring;
    QByteArray _previousBus;
    bool _started = false;
};

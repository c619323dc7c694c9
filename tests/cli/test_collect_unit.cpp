// SPDX-License-Identifier: MIT
// The collector as its systemd user unit starts it: the unit's own ExecStart=
// line with %h expanded, its LoadCredential= laid out by hand the way
// systemd lays it out, the environment a user manager gives a service, the
// simulated meter, and a real InfluxDB server that only takes the password
// from the credential. SIGTERM, systemd's way of stopping it, must end it
// with status 0 and the download kept.
#include "history/download_history.h"
#include "support/file_test_util.h"
#include "support/influx_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

namespace {
using namespace FileTestUtil;

// The value of the unit's one `key=` line in [Service]; "" when it has none
// (a second one fails the test: a unit this test reads has one of each).
QString serviceSetting(const QString &unit, const QString &key) {
    QString found;
    bool inService = false;
    int seen = 0;
    for (const QString &raw : unit.split('\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith('['))
            inService = line == QLatin1String("[Service]");
        else if (inService && line.startsWith(key + '=')) {
            found = line.mid(key.size() + 1);
            ++seen;
        }
    }
    if (seen > 1)
        qWarning("the unit has %d %s= lines", seen, qPrintable(key));
    return seen == 1 ? found : QString();
}

// A scratch home laid out as the user would, and the service's command line
// and environment as the user manager would make them from the unit.
struct Service {
    QTemporaryDir scratch;
    QString home;
    QString history;
    QStringList command; // the program first
    QProcessEnvironment environment;

    // "" when ready, else why not.
    QString prepare(const QByteArray &collectConf, const QByteArray &secret) {
        if (!scratch.isValid())
            return QStringLiteral("no scratch folder");
        home = scratch.filePath("home");
        history = scratch.filePath("history/history.sqlite");
        const QString unitPath = qEnvironmentVariable("JOULIX_COLLECT_UNIT");
        QFile unitFile(unitPath);
        if (!unitFile.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read the unit at '%1' (JOULIX_COLLECT_UNIT)").arg(unitPath);
        const QString unit = QString::fromUtf8(unitFile.readAll());

        // ExecStart=: words split on spaces (the line has no quotes to honour).
        const QString execStart = serviceSetting(unit, QStringLiteral("ExecStart"));
        if (execStart.isEmpty() || execStart.contains('"') || execStart.contains('\''))
            return QStringLiteral("the unit's ExecStart= is missing or quoted: '%1'").arg(execStart);
        command = execStart.split(' ', Qt::SkipEmptyParts);
        for (QString &word : command)
            word.replace(QLatin1String("%h"), home);
        if (command.first() != QLatin1String("/usr/bin/joulix-cli"))
            return QStringLiteral("the unit does not start /usr/bin/joulix-cli: ") + execStart;
        command.first() = qEnvironmentVariable("JOULIX_CLI"); // the one just built

        // The settings file where the command line says.
        const qsizetype config = command.indexOf(QStringLiteral("--config"));
        if (config < 0 || config + 1 >= command.size())
            return QStringLiteral("the unit names no --config file: ") + execStart;
        const QString confPath = command[config + 1];
        if (!QDir().mkpath(QFileInfo(confPath).absolutePath()))
            return QStringLiteral("cannot make ") + QFileInfo(confPath).absolutePath();
        writeFile(confPath, collectConf);

        // LoadCredential=ID:PATH: the user's file at PATH, mode 0600, which
        // systemd copies as ID into the service's credentials folder.
        const QString credential = serviceSetting(unit, QStringLiteral("LoadCredential"));
        const qsizetype colon = credential.indexOf(':');
        if (colon <= 0)
            return QStringLiteral("the unit has no LoadCredential=ID:PATH: ") + credential;
        const QString id = credential.left(colon);
        QString source = credential.mid(colon + 1);
        source.replace(QLatin1String("%h"), home);
        writeFile(source, secret);
        if (::chmod(QFile::encodeName(source).constData(), 0600) != 0)
            return QStringLiteral("cannot chmod 600 ") + source;
        const QString credentials = scratch.filePath("run/credentials/joulix-collect.service");
        if (!QDir().mkpath(credentials) || !QFile::copy(source, credentials + '/' + id))
            return QStringLiteral("cannot lay out the credentials folder");
        ::chmod(QFile::encodeName(credentials + '/' + id).constData(), 0400);

        // What a user manager gives a service, and no more: no session bus,
        // so the secret can only come from the credential.
        environment = QProcessEnvironment();
        environment.insert("HOME", home);
        environment.insert("PATH", "/usr/local/bin:/usr/bin:/bin");
        environment.insert("CREDENTIALS_DIRECTORY", credentials);
        environment.insert("JOULIX_HIDAPI_LIBRARY", qEnvironmentVariable("JOULIX_HIDAPI_LIBRARY"));
        environment.insert("JOULIX_HISTORY_PATH", history);
        return {};
    }

    // The kept downloads; none while the history does not exist yet.
    QList<HistoryEntry> kept() const {
        if (!QFileInfo::exists(history))
            return {};
        const auto opened = DownloadHistory::open(history);
        if (!opened)
            return {};
        const auto entries = opened.value()->list();
        return entries ? entries.value() : QList<HistoryEntry>{};
    }
};
} // namespace

class TestCollectUnit : public QObject {
    Q_OBJECT
private slots:
    void runsAsTheUnitSaysAndStopsOnSigterm();
    void refusesASecretInTheSettings_data();
    void refusesASecretInTheSettings();
};

// The unit's command line downloads the simulated meter, keeps it, sends it
// with the credential's password, and ends with 0 on SIGTERM.
void TestCollectUnit::runsAsTheUnitSaysAndStopsOnSigterm() {
    QTemporaryDir serverFolder;
    InfluxServer server(serverFolder.path());
    const QString why = server.start(true);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY(server.createDatabase("collected"));

    Service service;
    const QByteArray conf = "# as a user would write it\n"
                            "url = " + server.url().toString().toUtf8() + "\n"
                            "db = collected\n"
                            "user = " + QByteArray(InfluxServer::kAdmin) + "\n"
                            "every = 1h\n"
                            "types = power,energy\n";
    // The trailing line break of `echo secret > file` is no part of it.
    const QString prepared = service.prepare(conf, QByteArray(InfluxServer::kAdminPassword) + '\n');
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));

    QProcess collector;
    collector.setProcessEnvironment(service.environment);
    collector.setWorkingDirectory(service.home);
    collector.start(service.command.first(), service.command.mid(1));
    QVERIFY2(collector.waitForStarted(), qPrintable(collector.errorString()));

    // Until the download is kept and has reached the server, or 90 s.
    QElapsedTimer waited;
    waited.start();
    QList<HistoryEntry> kept;
    while (waited.elapsed() < 90000 && collector.state() == QProcess::Running) {
        kept = service.kept();
        if (!kept.isEmpty() && !kept.first().sentTo.isEmpty())
            break;
        QTest::qWait(250);
    }
    QVERIFY2(collector.state() == QProcess::Running,
             qPrintable("the collector ended on its own: " + QString::fromUtf8(collector.readAllStandardError())));
    ::kill(pid_t(collector.processId()), SIGTERM);
    QVERIFY(collector.waitForFinished(30000));
    const QByteArray err = collector.readAllStandardError();
    QCOMPARE(collector.exitStatus(), QProcess::NormalExit);
    QVERIFY2(collector.exitCode() == 0, err.constData());
    QVERIFY2(!err.contains(InfluxServer::kAdminPassword), err.constData());

    kept = service.kept();
    QVERIFY2(!kept.isEmpty(), err.constData());
    QVERIFY(kept.first().records > 0);
    QCOMPARE(kept.first().sentTo.size(), 1);
    const QList<QJsonArray> points = server.rows("SELECT count(power) FROM joulix", "collected");
    QVERIFY2(!points.isEmpty() && points.first().at(1).toInt() > 0, err.constData());
}

void TestCollectUnit::refusesASecretInTheSettings_data() {
    QTest::addColumn<QByteArray>("conf");
    QTest::newRow("password") << QByteArray("url = http://127.0.0.1:9\ndb = d\nuser = u\npassword = hunter2\n");
    QTest::newRow("token") << QByteArray("url = http://127.0.0.1:9\norg = o\nbucket = b\ntoken = hunter2\n");
}

// A settings file holding a secret is a usage error (2), which the unit does
// not restart; nothing is downloaded and the secret is not repeated.
void TestCollectUnit::refusesASecretInTheSettings() {
    QFETCH(QByteArray, conf);
    Service service;
    const QString prepared = service.prepare(conf, {});
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));
    QProcess collector;
    collector.setProcessEnvironment(service.environment);
    collector.start(service.command.first(), service.command.mid(1));
    QVERIFY2(collector.waitForStarted(), qPrintable(collector.errorString()));
    if (!collector.waitForFinished(30000)) {
        ::kill(pid_t(collector.processId()), SIGTERM);
        collector.waitForFinished(10000);
        QFAIL("the collector ran on with a secret in its settings");
    }
    const QByteArray err = collector.readAllStandardError();
    QCOMPARE(collector.exitStatus(), QProcess::NormalExit);
    QVERIFY2(collector.exitCode() == 2, err.constData());
    QVERIFY2(err.contains("never holds a password or token"), err.constData());
    QVERIFY2(!err.contains("hunter2"), err.constData());
    QVERIFY(service.kept().isEmpty());

    const QRegularExpression restartPrevented(QStringLiteral("^RestartPreventExitStatus=.*\\b2\\b"),
                                              QRegularExpression::MultilineOption);
    QFile unit(qEnvironmentVariable("JOULIX_COLLECT_UNIT"));
    QVERIFY(unit.open(QIODevice::ReadOnly));
    QVERIFY(restartPrevented.match(QString::fromUtf8(unit.readAll())).hasMatch());
}

QTEST_GUILESS_MAIN(TestCollectUnit)
#include "test_collect_unit.moc"

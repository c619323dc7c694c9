// SPDX-License-Identifier: MIT
#pragma once

// A real InfluxDB 1.x server (Debian's influxd) for the tests: an ordinary
// process on free local ports, its data in a folder of the test's, started
// with or without logins and stopped again. Queries go over HTTP as InfluxQL,
// as any client's would.
#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

// Runs influxd as a child process and talks to it through blocking HTTP calls. start() picks the
// ports, writes the configuration, launches the process, polls /ping until it answers and, with
// logins on, makes the admin account. query(), rows() and createDatabase() all end in request(),
// which waits in a nested event loop, so a Qt application object must exist. The ports, the folder
// and the note that the admin exists outlive stop(), so a later start() finds the same data under
// the same address. The folder must exist before start().
class InfluxServer {
public:
    // The admin account made when logins are on.
    static constexpr const char *kAdmin = "admin";
    static constexpr const char *kAdminPassword = "admin-secret";

    explicit InfluxServer(QString folder) : _folder(std::move(folder)) {}
    ~InfluxServer() { stop(); }

    // Starts the server (on the same ports after a stop()); "" when it
    // answers, else why it did not.
    // `httpSettings`: more lines for its [http] section ("max-body-size = 50000").
    QString start(bool logins, const QString &httpSettings = {}) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("influxd"));
        if (program.isEmpty())
            return QStringLiteral("influxd is not installed (Debian's package influxdb; scripts/deps.sh installs it)");
        // Port 0 means none chosen yet. Later starts keep both ports, so an address taken from
        // url() stays valid across a restart.
        if (_port == 0) {
            _port = freePort();
            _rpcPort = freePort();
        }
        // Set before the first ping, because request() reads it to decide whether to send
        // credentials.
        _logins = logins;
        QFile config(_folder + QStringLiteral("/influxdb.conf"));
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QStringLiteral("cannot write the server's configuration: ") + config.errorString();
        // The extra settings go in as %5, before [monitor], since a line belongs to the last
        // section header above it. The folder fills all three %2 places.
        config.write(QStringLiteral("reporting-disabled = true\n"
                                    "bind-address = \"127.0.0.1:%1\"\n"
                                    "[meta]\n  dir = \"%2/meta\"\n"
                                    "[data]\n  dir = \"%2/data\"\n  wal-dir = \"%2/wal\"\n"
                                    "  query-log-enabled = false\n"
                                    "[http]\n  bind-address = \"127.0.0.1:%3\"\n  auth-enabled = %4\n"
                                    "  log-enabled = false\n%5\n"
                                    "[monitor]\n  store-enabled = false\n"
                                    "[continuous_queries]\n  enabled = false\n")
                         .arg(_rpcPort)
                         .arg(_folder)
                         .arg(_port)
                         .arg(logins ? QStringLiteral("true") : QStringLiteral("false"))
                         .arg(httpSettings)
                         .toUtf8());
        // Closing flushes the text to disk before influxd reads it.
        config.close();
        _process.setProgram(program);
        _process.setArguments({QStringLiteral("-config"), config.fileName()});
        // Joins standard error to standard output, so the message for an early exit below contains
        // both.
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start();
        if (!_process.waitForStarted(10000))
            return QStringLiteral("influxd did not start: ") + _process.errorString();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            // A server that exits, for example over a bad setting, is reported right away with the
            // last 2000 bytes it printed, instead of after the full 30 s.
            if (_process.state() == QProcess::NotRunning)
                return QStringLiteral("influxd stopped at once: ") + QString::fromUtf8(_process.readAll().right(2000));
            // 204 is how /ping answers when the server is up. A refused connection yields status 0
            // and another try.
            if (request(QStringLiteral("GET"), QStringLiteral("/ping"), {}).status == 204)
                break;
            QTest::qWait(100);
        }
        // The loop ends either on an answer or on the time limit; asking once more tells the two
        // apart.
        if (request(QStringLiteral("GET"), QStringLiteral("/ping"), {}).status != 204)
            return QStringLiteral("influxd does not answer on port %1").arg(_port);
        // The first account may be made without a login.
        if (logins && !_adminMade) {
            // _adminMade is still false here, so request() sends this without credentials; from
            // the next line that sets it, each request carries them. The account lives in the data
            // folder, so it is made only once per object.
            const Answer made = query(QStringLiteral("CREATE USER %1 WITH PASSWORD '%2' WITH ALL PRIVILEGES")
                                          .arg(QLatin1String(kAdmin), QLatin1String(kAdminPassword)),
                                      {}, false);
            if (made.status != 200)
                return QStringLiteral("cannot make the admin account: ") + QString::fromUtf8(made.body);
            _adminMade = true;
        }
        return {};
    }

    // Returns at once when nothing runs, so the destructor may follow an explicit stop(). The
    // server gets 15 s to shut down by itself before it is killed.
    void stop() {
        if (_process.state() == QProcess::NotRunning)
            return;
        _process.terminate();
        if (!_process.waitForFinished(15000)) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(_port)); }

    struct Answer {
        // Stays 0 when no HTTP response arrived, as after a refused connection or a timeout.
        int status = 0;
        QByteArray body;
    };

    // InfluxQL over HTTP; as the admin when logins are on.
    Answer query(const QString &q, const QString &database = {}, bool post = true) {
        QUrlQuery params;
        params.addQueryItem(QStringLiteral("q"), q);
        if (!database.isEmpty())
            params.addQueryItem(QStringLiteral("db"), database);
        // Makes the server return times as whole seconds instead of date strings.
        params.addQueryItem(QStringLiteral("epoch"), QStringLiteral("s"));
        return request(post ? QStringLiteral("POST") : QStringLiteral("GET"), QStringLiteral("/query"), params);
    }

    // The rows of the first series of a SELECT: each row's values by column.
    QList<QJsonArray> rows(const QString &q, const QString &database, QStringList *columns = nullptr) {
        const Answer answer = query(q, database);
        // A missing key gives an undefined value and in the end an empty array, so an error reply
        // leads to the warning and an empty list, not to a crash.
        const QJsonArray series = QJsonDocument::fromJson(answer.body)
                                      .object()[QStringLiteral("results")][0][QStringLiteral("series")]
                                      .toArray();
        if (series.isEmpty())
            qWarning("%s: %d %s", qPrintable(q), answer.status, answer.body.constData());
        QList<QJsonArray> all;
        // Goes through each series of the first result and appends its rows to one list; `columns`
        // likewise gains the column names of each series, after whatever it already held.
        for (const QJsonValue &s : series) {
            if (columns)
                for (const QJsonValue &c : s[QStringLiteral("columns")].toArray())
                    *columns << c.toString();
            for (const QJsonValue &row : s[QStringLiteral("values")].toArray())
                all << row.toArray();
        }
        return all;
    }

    bool createDatabase(const QString &name) {
        return query(QStringLiteral("CREATE DATABASE \"%1\"").arg(name)).status == 200;
    }

private:
    static quint16 freePort() {
        // Listening on port 0 lets the system choose a free port; the probe closes on return,
        // which frees it for influxd.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    Answer request(const QString &verb, const QString &path, const QUrlQuery &params) {
        QUrl target = url();
        target.setPath(path);
        QNetworkRequest request(target);
        // Credentials are sent only once the account exists, and unasked, without waiting for the
        // server to demand them.
        if (_logins && _adminMade)
            request.setRawHeader("Authorization",
                                 "Basic " + (QByteArray(kAdmin) + ':' + QByteArray(kAdminPassword)).toBase64());
        // After 10 s without progress the transfer is aborted, which also emits finished() and so
        // ends the loop below.
        request.setTransferTimeout(10000);
        QNetworkReply *reply = nullptr;
        // A POST carries the parameters form-encoded in its body, a GET in the URL.
        if (verb == QLatin1String("POST")) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
            reply = _network.post(request, params.toString(QUrl::FullyEncoded).toUtf8());
        } else {
            target.setQuery(params);
            request.setUrl(target);
            reply = _network.get(request);
        }
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // Status and body are copied out before the reply is handed over for deletion.
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        reply->deleteLater();
        return answer;
    }

    QString _folder;
    QProcess _process;
    QNetworkAccessManager _network;
    quint16 _port = 0;
    quint16 _rpcPort = 0;
    bool _logins = false;
    bool _adminMade = false;
};

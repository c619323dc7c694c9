// SPDX-License-Identifier: MIT
#include "influx/influx_sender.h"

#include <QJsonDocument>
#include <QJsonObject>

#ifdef JOULIX_INFLUX_NETWORK
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <zlib.h>

#include <memory>
#include <optional>

QByteArray gzipCompress(const QByteArray &data) {
    z_stream stream{};
    // 16 + 15: the gzip wrapper around a full-size deflate window.
    // The fastest level: line protocol shrinks to about a fifth even so, and
    // the sending waits on the compression, not on the few extra bytes.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    out.resize(qsizetype(deflateBound(&stream, uLong(data.size()))) + 32);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int code = deflate(&stream, Z_FINISH);
    const auto written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (code != Z_STREAM_END)
        return {};
    out.resize(written);
    return out;
}
#else
QByteArray gzipCompress(const QByteArray &) {
    return {};
}
#endif

namespace InfluxErrors {
QString describe(const InfluxError &error) {
    QString what;
    switch (error.kind) {
    case InfluxError::Kind::Unreachable:
        what = QStringLiteral("the server cannot be reached");
        break;
    case InfluxError::Kind::TimedOut:
        what = QStringLiteral("the server did not answer in time");
        break;
    case InfluxError::Kind::BadCertificate:
        what = QStringLiteral("the server's certificate is not trusted");
        break;
    case InfluxError::Kind::LoginRefused:
        what = QStringLiteral("the server refused the login");
        break;
    case InfluxError::Kind::DatabaseMissing:
        what = QStringLiteral("the database or bucket does not exist on the server");
        break;
    case InfluxError::Kind::Rejected:
        what = QStringLiteral("the server refused the data");
        break;
    case InfluxError::Kind::ServerFailed:
        what = QStringLiteral("the server failed");
        break;
    case InfluxError::Kind::BadTarget:
        what = QStringLiteral("the server settings cannot be used");
        break;
    case InfluxError::Kind::Unsupported:
        what = QStringLiteral("this build cannot send to a server");
        break;
    }
    return error.detail.isEmpty() ? what : what + QStringLiteral(": ") + error.detail;
}
} // namespace InfluxErrors

#ifdef JOULIX_INFLUX_NETWORK
namespace {
bool worthRetrying(InfluxError::Kind kind) {
    return kind == InfluxError::Kind::Unreachable || kind == InfluxError::Kind::TimedOut ||
           kind == InfluxError::Kind::ServerFailed;
}

// The server's own words: InfluxDB answers {"error": "..."}.
QString serverWords(const QByteArray &body) {
    const QJsonDocument json = QJsonDocument::fromJson(body);
    if (json.isObject()) {
        const QString error = json.object().value(QStringLiteral("error")).toString();
        const QString message = json.object().value(QStringLiteral("message")).toString();
        if (!error.isEmpty() || !message.isEmpty())
            return error.isEmpty() ? message : error;
    }
    return QString::fromUtf8(body.left(300)).trimmed();
}

// gzip of `data` made on a thread of its own: the next batch is compressed
// while the one before travels, and the caller's thread (the window's) stays
// free. The thread starts from the event loop once this coroutine waits for
// its end, so that end cannot pass unseen.
QCoro::Task<QByteArray> gzipOffThread(QByteArray data) {
    QByteArray compressed;
    const std::unique_ptr<QThread> thread(QThread::create([&compressed, &data] { compressed = gzipCompress(data); }));
    QTimer::singleShot(0, thread.get(), [worker = thread.get()] { worker->start(); });
    co_await qCoro(thread.get(), &QThread::finished);
    thread->wait();
    co_return compressed;
}

struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const {
        if (reply)
            reply->deleteLater();
    }
};
} // namespace

InfluxSender::InfluxSender(InfluxTarget target, QString secret, QObject *parent)
    : QObject(parent), _target(std::move(target)), _secret(std::move(secret)),
      _network(new QNetworkAccessManager(this)) {}

InfluxSender::~InfluxSender() = default;

QCoro::Task<InfluxStatus> InfluxSender::send(QList<QByteArray> batches) {
    if (const QString problem = _target.problem(); !problem.isEmpty())
        co_return InfluxError{InfluxError::Kind::BadTarget, problem};
    QPointer<InfluxSender> self(this);
    std::optional<QCoro::Task<QByteArray>> nextBody;
    if (!batches.isEmpty())
        nextBody.emplace(gzipOffThread(batches[0]));
    for (qsizetype i = 0; i < batches.size(); ++i) {
        const QByteArray body = co_await std::move(*nextBody);
        nextBody.reset();
        if (i + 1 < batches.size())
            nextBody.emplace(gzipOffThread(batches[i + 1]));
        std::chrono::milliseconds pause = _retries.firstPause;
        for (int attempt = 1;; ++attempt) {
            InfluxStatus sent = co_await sendOnce(body);
            if (!self)
                co_return InfluxError{InfluxError::Kind::Unreachable, QStringLiteral("the sending was stopped")};
            if (sent)
                break;
            if (!worthRetrying(sent.error().kind) || attempt >= _retries.attempts)
                co_return sent.error();
            co_await QCoro::sleepFor(pause);
            if (!self)
                co_return InfluxError{InfluxError::Kind::Unreachable, QStringLiteral("the sending was stopped")};
            pause *= 2;
        }
        emit batchSent(int(i + 1), int(batches.size()));
    }
    co_return influxOk();
}

QCoro::Task<InfluxStatus> InfluxSender::sendOnce(const QByteArray &body) {
    QNetworkRequest request(_target.writeUrl());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain; charset=utf-8"));
    request.setRawHeader("Content-Encoding", "gzip");
    if (const QByteArray authorization = _target.authorization(_secret); !authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    request.setTransferTimeout(int(_retries.requestLimit.count()));
    // A redirect would carry the password elsewhere: none is followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const std::unique_ptr<QNetworkReply, ReplyDeleter> reply(_network->post(request, body));
    co_await qCoro(reply.get(), &QNetworkReply::finished);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    using Kind = InfluxError::Kind;
    if (status >= 200 && status < 300)
        co_return influxOk();
    if (status == 401 || status == 403)
        co_return InfluxError{Kind::LoginRefused, serverWords(answer), status};
    if (status == 404)
        co_return InfluxError{Kind::DatabaseMissing, serverWords(answer), status};
    if (status >= 500)
        co_return InfluxError{Kind::ServerFailed, serverWords(answer), status};
    if (status > 0)
        co_return InfluxError{Kind::Rejected, serverWords(answer), status};
    switch (reply->error()) {
    case QNetworkReply::SslHandshakeFailedError:
        co_return InfluxError{Kind::BadCertificate, reply->errorString()};
    case QNetworkReply::OperationCanceledError: // the transfer time-out aborts the request
    case QNetworkReply::TimeoutError:
        co_return InfluxError{Kind::TimedOut, reply->errorString()};
    default:
        co_return InfluxError{Kind::Unreachable, reply->errorString()};
    }
}
#else
InfluxSender::InfluxSender(InfluxTarget target, QString secret, QObject *parent)
    : QObject(parent), _target(std::move(target)), _secret(std::move(secret)), _network(nullptr) {}

InfluxSender::~InfluxSender() = default;

QCoro::Task<InfluxStatus> InfluxSender::send(QList<QByteArray>) {
    co_return InfluxError{InfluxError::Kind::Unsupported, QStringLiteral("built without network support")};
}

QCoro::Task<InfluxStatus> InfluxSender::sendOnce(const QByteArray &) {
    co_return InfluxError{InfluxError::Kind::Unsupported, {}};
}
#endif

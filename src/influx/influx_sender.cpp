// SPDX-License-Identifier: MIT
#include "influx/influx_sender.h"

#include "influx/http_outcome.h"

#include <QJsonDocument>
#include <QJsonObject>

#ifdef JOULIX_INFLUX_CURL
#include "influx/curl_post.h"
#include "influx/worker_thread.h"

#include <QCoro/QCoroTimer>
#include <QPointer>

#include <zlib.h>

#include <memory>

// Delivers batches of text to the server and turns every result into an InfluxStatus. send takes
// the batches in order and calls sendOnce for each attempt; sendOnce compresses and posts on a
// worker thread, then judgeOutcome sorts the outcome into a kind of error. That kind decides in
// retryPause whether send waits and tries again or gives up. The compressed body is shared between
// the attempts of a batch, and the CurlSession between all requests. Without JOULIX_INFLUX_CURL,
// sending ends at once with Unsupported.
QByteArray gzipCompress(const QByteArray &data) {
    z_stream stream{};
    // 16 + 15: the gzip wrapper around a full-size deflate window.
    // The fastest level: line protocol still shrinks to about a fifth, and
    // the sending waits on the compression, not on the few extra bytes.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    // deflateBound covers the worst case, so the single deflate call with Z_FINISH has room to end
    // the stream; no loop for more output is needed.
    out.resize(qsizetype(deflateBound(&stream, uLong(data.size()))) + 32);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int code = deflate(&stream, Z_FINISH);
    const auto written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    // Even empty input gives a gzip header and trailer, so an empty result always means failure.
    // sendOnce relies on this to tell a missing body from a finished one.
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
    // LoginRefused with the detail "authorization failed" reads "the server refused the login:
    // authorization failed"; without a detail the colon is left out too.
    return error.detail.isEmpty() ? what : what + QStringLiteral(": ") + error.detail;
}

std::optional<std::chrono::milliseconds> retryPause(const InfluxError &error, std::chrono::milliseconds backoff,
                                                    std::chrono::milliseconds longest) {
    using Kind = InfluxError::Kind;
    // Only these three kinds can pass by themselves. A kind added to InfluxError ends the sending
    // at the first attempt unless it is listed here.
    if (error.kind != Kind::Unreachable && error.kind != Kind::TimedOut && error.kind != Kind::ServerFailed)
        return std::nullopt;
    if (!error.retryAfterS)
        return backoff;
    // Retry-After can lengthen the pause but not shorten it. With a backoff of 500 ms, 0 gives 500
    // ms and 2 gives 2000 ms; under the default limit of five minutes 300 is still waited for,
    // while 301 gives none.
    const std::chrono::milliseconds asked = std::chrono::seconds(std::max(0, *error.retryAfterS));
    if (asked > longest)
        return std::nullopt;
    return std::max(asked, backoff);
}
} // namespace InfluxErrors

#ifdef JOULIX_INFLUX_CURL
namespace {
// The server's own words: InfluxDB answers {"error": "..."}.
QString serverWords(const QByteArray &body) {
    const QJsonDocument json = QJsonDocument::fromJson(body);
    if (json.isObject()) {
        const QString error = json.object().value(QStringLiteral("error")).toString();
        const QString message = json.object().value(QStringLiteral("message")).toString();
        // "error" wins over "message" when both are filled. JSON with neither, or a body that is
        // not a JSON object, such as a proxy's HTML page, falls back to its first 300 bytes.
        if (!error.isEmpty() || !message.isEmpty())
            return error.isEmpty() ? message : error;
    }
    return QString::fromUtf8(body.left(300)).trimmed();
}
} // namespace

InfluxStatus judgeOutcome(const HttpOutcome &outcome) {
    using Kind = InfluxError::Kind;
    const int status = outcome.status;
    if (status >= 200 && status < 300)
        return influxOk();
    if (status == 401 || status == 403)
        return InfluxError{Kind::LoginRefused, serverWords(outcome.answer), status, std::nullopt};
    if (status == 404)
        return InfluxError{Kind::DatabaseMissing, serverWords(outcome.answer), status, std::nullopt};
    // The one branch that passes Retry-After on, as its kind is the only one with an HTTP status
    // that is tried again.
    if (status >= 500 || status == 429)
        return InfluxError{Kind::ServerFailed, serverWords(outcome.answer), status, outcome.retryAfterS};
    // Redirects land here as well: CurlSession does not follow them, so a 307 becomes Rejected and
    // is not tried again.
    if (status > 0)
        return InfluxError{Kind::Rejected, serverWords(outcome.answer), status, std::nullopt};
    return InfluxError{outcome.failure, outcome.failureWords, 0, std::nullopt};
}

InfluxSender::InfluxSender(InfluxTarget target, QString secret, QObject *parent)
    : QObject(parent), _target(std::move(target)), _secret(std::move(secret)),
      _session(std::make_shared<CurlSession>()) {}

InfluxSender::~InfluxSender() = default;

QCoro::Task<InfluxStatus> InfluxSender::send(QList<QByteArray> batches) {
    if (const QString problem = _target.problem(); !problem.isEmpty())
        co_return InfluxError{InfluxError::Kind::BadTarget, problem};
    // The sender may be deleted while a request or a pause is awaited. This pointer then turns
    // null, and it is checked after each co_await before a member is touched.
    QPointer<InfluxSender> self(this);
    for (qsizetype i = 0; i < batches.size(); ++i) {
        // Compressed on the worker at the first attempt, and kept for the retries.
        const auto body = std::make_shared<QByteArray>();
        std::chrono::milliseconds pause = _retries.firstPause;
        for (int attempt = 1;; ++attempt) {
            // sendOnce takes the batch by reference, which holds because batches lives in this
            // coroutine's frame until the request is done. Awaiting each request before the next
            // also keeps the session to one thread at a time.
            QCoro::Task<InfluxStatus> request = sendOnce(batches[i], body);
            InfluxStatus sent = co_await std::move(request);
            if (!self)
                co_return InfluxError{InfluxError::Kind::Unreachable, QStringLiteral("the sending was stopped")};
            if (sent)
                break;
            const std::optional<std::chrono::milliseconds> wait = InfluxErrors::retryPause(sent.error(), pause);
            // With the default four attempts the backoff is 500, 1000 and 2000 ms, and the fourth
            // failure is returned without a pause. The count starts afresh for each batch.
            if (!wait || attempt >= _retries.attempts)
                co_return sent.error();
            co_await QCoro::sleepFor(*wait);
            if (!self)
                co_return InfluxError{InfluxError::Kind::Unreachable, QStringLiteral("the sending was stopped")};
            pause *= 2;
        }
        emit batchSent(int(i + 1), int(batches.size()));
    }
    co_return influxOk();
}

QCoro::Task<InfluxStatus> InfluxSender::sendOnce(const QByteArray &batch, std::shared_ptr<QByteArray> body) {
    if (!curlReady())
        co_return InfluxError{InfluxError::Kind::Unreachable, QStringLiteral("libcurl could not be set up")};
    CurlPost post;
    post.url = _target.writeUrl().toEncoded();
    post.headers = {QByteArrayLiteral("Content-Type: text/plain; charset=utf-8"),
                    QByteArrayLiteral("Content-Encoding: gzip"),
                    // libcurl would ask the server to confirm a large body first: one round trip more.
                    QByteArrayLiteral("Expect:")};
    if (const QByteArray authorization = _target.authorization(_secret); !authorization.isEmpty())
        post.headers << QByteArrayLiteral("Authorization: ") + authorization;
    post.limit = _retries.requestLimit;
    // The compression and libcurl, which blocks until the answer, work on a
    // thread of their own while this one's event loop (the window's) goes on.
    auto outcome = std::make_shared<HttpOutcome>();
    // (the job and its task are named: g++ 12 destroys a temporary inside a
    // co_await expression twice)
    std::function<void()> job = [session = _session, post = std::move(post), batch, body, outcome]() mutable {
        if (body->isEmpty())
            *body = gzipCompress(batch);
        if (body->isEmpty()) {
            // The status stays 0, so judgeOutcome passes this kind on; Rejected keeps send from
            // repeating a compression that failed.
            outcome->failure = InfluxError::Kind::Rejected;
            outcome->failureWords = QStringLiteral("the lines could not be compressed");
            return;
        }
        post.body = *body;
        *outcome = session->post(post);
    };
    QCoro::Task<> work = onWorkerThread(std::move(job));
    co_await std::move(work);
    // Only the local outcome is read after the await, since the sender may no longer exist.
    co_return judgeOutcome(*outcome);
}
#else
// _session stays null in this build; neither coroutine below uses it.
InfluxSender::InfluxSender(InfluxTarget target, QString secret, QObject *parent)
    : QObject(parent), _target(std::move(target)), _secret(std::move(secret)) {}

InfluxSender::~InfluxSender() = default;

QCoro::Task<InfluxStatus> InfluxSender::send(QList<QByteArray>) {
    co_return InfluxError{InfluxError::Kind::Unsupported, QStringLiteral("built without network support")};
}

QCoro::Task<InfluxStatus> InfluxSender::sendOnce(const QByteArray &, std::shared_ptr<QByteArray>) {
    co_return InfluxError{InfluxError::Kind::Unsupported, {}};
}
#endif

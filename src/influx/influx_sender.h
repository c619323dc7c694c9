// SPDX-License-Identifier: MIT
#pragma once

#include "core/result.h"
#include "influx/influx_target.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

#include <optional>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <variant>

class CurlSession;

// Why lines did not reach the server, in a form callers branch on.
struct InfluxError {
    enum class Kind {
        Unreachable,     // no connection: the server is down, the name or address is wrong
        TimedOut,        // the server took the connection but did not answer in time
        BadCertificate,  // https: the server's certificate was not trusted
        LoginRefused,    // 401 or 403: the user, password or token was refused
        DatabaseMissing, // 404: no such database, or no such organisation or bucket
        Rejected,        // 400, 413…: the server refused the lines themselves
        ServerFailed,    // 5xx, still after the retries
        BadTarget,       // the URL or the names cannot be used (InfluxTarget::problem)
        Unsupported,     // this build cannot send (no network support)
    };
    Kind kind;
    QString detail; // the server's or the network's own words
    int httpStatus = 0;
    // The server asked to be left alone this long (Retry-After, in seconds).
    std::optional<int> retryAfterS = std::nullopt;
    bool operator==(const InfluxError &) const = default;
};
using InfluxStatus = Result<std::monostate, InfluxError>;
// Success, spelt out: a coroutine that returned a bare std::monostate would
// hand QCoro's task its own "no value yet" instead.
inline InfluxStatus influxOk() {
    return InfluxStatus(std::monostate{});
}

namespace InfluxErrors {
// "the server refused the login: authorization failed", for people.
QString describe(const InfluxError &error);
// How long to wait before sending again after `error`, whose backoff pause
// is `backoff`: the server's Retry-After where it gives one (429 Too Many
// Requests, 503), else the backoff, for a time-out, a lost connection or a
// 5xx; none for what sending again cannot mend (the login, the database,
// lines the server refuses, 413 too large: the caller sends smaller
// batches), or for a Retry-After longer than `longest`.
std::optional<std::chrono::milliseconds> retryPause(const InfluxError &error, std::chrono::milliseconds backoff,
                                                    std::chrono::milliseconds longest = std::chrono::minutes(5));
} // namespace InfluxErrors

// Sends batches of line-protocol text to one target, gzip-compressed, one
// request per batch, in order. Time-outs, lost connections and 5xx answers
// are tried again after a pause that doubles each time; anything else ends
// the sending at once. The server keeps a point once per series and time, so
// a batch sent twice (a retry after an answer that was lost) adds nothing.
class InfluxSender : public QObject {
    Q_OBJECT
public:
    struct Retries {
        int attempts = 4; // per batch, the first one included
        std::chrono::milliseconds firstPause{500};
        std::chrono::milliseconds requestLimit{30000}; // one request's time-out
    };

    InfluxSender(InfluxTarget target, QString secret, QObject *parent = nullptr);
    ~InfluxSender() override;

    void setRetries(Retries retries) { _retries = retries; }
    // Sends every batch; done when all have been taken, or the first error.
    QCoro::Task<InfluxStatus> send(QList<QByteArray> batches);

signals:
    // After each batch the server took.
    void batchSent(int sent, int total);

private:
    // One request of `batch`; `body` holds its gzip form once made.
    QCoro::Task<InfluxStatus> sendOnce(const QByteArray &batch, std::shared_ptr<QByteArray> body);

    InfluxTarget _target;
    QString _secret;
    Retries _retries;
    // The connection the requests go over, one after another; shared with
    // the worker of a request still running when the sender goes.
    std::shared_ptr<CurlSession> _session;
};

// gzip's format (RFC 1952) of `data`, as the server's Content-Encoding takes it.
QByteArray gzipCompress(const QByteArray &data);

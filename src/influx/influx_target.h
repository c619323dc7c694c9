// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// Where downloads are sent: an InfluxDB server and what it keeps them in. A
// database (InfluxDB 1.x: /write?db=, a user and a password) or an
// organisation and a bucket (2.x and 3.x: /api/v2/write, a token). The
// password or token is never part of it: it travels beside it, from the
// environment or the desktop's secret store, and is never written down.
struct InfluxTarget {
    QUrl server; // http(s)://host:port, with a path prefix when the server sits behind one
    QString database;
    QString user; // 1.x only; "" = no login
    QString organisation;
    QString bucket;

    bool usesToken() const { return !bucket.isEmpty(); }
    // What the history records a sending under: the server and where on it
    // ("http://db.lab:8086/ db=joulix", "https://eu.cloud/ org=lab bucket=power").
    QString key() const;
    // The name its password or token is kept under in the desktop's secret
    // store: the server and place, and the user where there is one. The
    // window writes it there, joulix-cli reads it back.
    QString secretKey() const;
    // The write endpoint, precision whole seconds.
    QUrl writeUrl() const;
    // The Authorization header's value for `secret`; empty when nothing is
    // to be sent (1.x without a user).
    QByteArray authorization(const QString &secret) const;
    // Why the target cannot be used, or "" when it can: a URL that is not
    // http(s) with a host, no database and no bucket, both, a bucket without
    // an organisation.
    QString problem() const;
};

// SPDX-License-Identifier: MIT
#include "influx/influx_target.h"

#include <QUrlQuery>

namespace {
// Turns the server settings into what a request needs: the write address, the Authorization
// header, and the keys that tell targets and their secrets apart. usesToken picks between two
// forms throughout: organisation, bucket and token, or database with an optional user and
// password. problem has to return an empty string before the other results are of use, and
// InfluxSender::send asks it first. The secret is passed in and is not part of either key.
QUrl withPath(QUrl url, const QString &endpoint) {
    QString path = url.path();
    // A server behind a path keeps it: "/influx/" and "/influx" both give "/influx/write".
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + endpoint);
    return url;
}
} // namespace

QString InfluxTarget::key() const {
    QUrl base = server.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    // Both values go into one arg call, so a "%1" or "%2" inside a name is not taken for a
    // placeholder. The same holds in secretKey, where the encoded URL may contain percent signs.
    const QString where = usesToken() ? QStringLiteral("org=%1 bucket=%2").arg(organisation, bucket)
                                      : QStringLiteral("db=%1").arg(database);
    return base.toString(QUrl::FullyEncoded) + QLatin1Char(' ') + where;
}

QString InfluxTarget::secretKey() const {
    return QStringLiteral("influx %1 %2").arg(key(), usesToken() ? QString() : user);
}

QUrl InfluxTarget::writeUrl() const {
    QUrlQuery query;
    QUrl url;
    if (usesToken()) {
        url = withPath(server, QStringLiteral("/api/v2/write"));
        query.addQueryItem(QStringLiteral("org"), organisation);
        query.addQueryItem(QStringLiteral("bucket"), bucket);
    } else {
        url = withPath(server, QStringLiteral("/write"));
        query.addQueryItem(QStringLiteral("db"), database);
    }
    query.addQueryItem(QStringLiteral("precision"), QStringLiteral("s"));
    // Every character the names hold reaches the server as itself: '&', '='
    // and '+' in a name do not start another parameter.
    QString encoded;
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (!encoded.isEmpty())
            encoded += QLatin1Char('&');
        // A database named "a&b" becomes db=a%26b; StrictMode then takes the string as already
        // encoded.
        encoded += QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=') +
                   QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    url.setQuery(encoded, QUrl::StrictMode);
    return url;
}

QByteArray InfluxTarget::authorization(const QString &secret) const {
    if (usesToken())
        return "Token " + secret.toUtf8();
    // An empty result means no login: sendOnce then leaves the Authorization header out.
    if (user.isEmpty())
        return {};
    return "Basic " + (user.toUtf8() + ':' + secret.toUtf8()).toBase64();
}

// The first rule broken is the one reported, so later checks can build on earlier ones: past the
// database and bucket checks, exactly one of the two is set.
QString InfluxTarget::problem() const {
    const QString scheme = server.scheme().toLower();
    if (!server.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        server.host().isEmpty())
        return QStringLiteral("the server URL must be http:// or https:// with a host");
    if (!server.userInfo().isEmpty())
        return QStringLiteral("the server URL must not hold a user or password");
    if (database.isEmpty() && bucket.isEmpty())
        return QStringLiteral("a database (InfluxDB 1.x) or an organisation and a bucket (2.x, 3.x) is needed");
    if (!database.isEmpty() && !bucket.isEmpty())
        return QStringLiteral("a database or a bucket, not both");
    if (!bucket.isEmpty() && organisation.isEmpty())
        return QStringLiteral("a bucket needs its organisation");
    if (usesToken() && !user.isEmpty())
        return QStringLiteral("a user goes with a database; a bucket takes a token");
    return {};
}

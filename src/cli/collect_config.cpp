// SPDX-License-Identifier: MIT
#include "cli/collect_config.h"

#include "cli/duration_text.h"
#include "core/read_file.h"
#include "model/data_types.h"

#include <QDir>
#include <QStandardPaths>
#include <QUrl>

#include <array>
#include <optional>

namespace CollectConfig {
namespace {

enum class Key { Url, Db, Org, Bucket, User, Every, Erase, Types, Meters, Json };
constexpr std::size_t kKeyCount = 10;

struct KeyName {
    Key key;
    QLatin1StringView name;
};
// In the order the arguments come out.
constexpr std::array<KeyName, kKeyCount> kKeys{{
    {Key::Url, QLatin1StringView("url")},
    {Key::Db, QLatin1StringView("db")},
    {Key::Org, QLatin1StringView("org")},
    {Key::Bucket, QLatin1StringView("bucket")},
    {Key::User, QLatin1StringView("user")},
    {Key::Every, QLatin1StringView("every")},
    {Key::Erase, QLatin1StringView("erase")},
    {Key::Types, QLatin1StringView("types")},
    {Key::Meters, QLatin1StringView("meters")},
    {Key::Json, QLatin1StringView("json")},
}};

std::optional<Key> keyFrom(const QString &word) {
    for (const KeyName &k : kKeys)
        if (word == k.name)
            return k.key;
    return std::nullopt;
}

// A key meant to hold a secret, whatever else its name says
// ("influx_token", "Password").
bool namesSecret(const QString &word) {
    const QString lower = word.toLower();
    for (const char *secretWord : {"password", "passwd", "token", "secret"})
        if (lower.contains(QLatin1StringView(secretWord)))
            return true;
    return false;
}

std::optional<bool> yesNo(const QString &value) {
    const QString lower = value.toLower();
    if (lower == QLatin1String("yes") || lower == QLatin1String("true") || lower == QLatin1String("1"))
        return true;
    if (lower == QLatin1String("no") || lower == QLatin1String("false") || lower == QLatin1String("0"))
        return false;
    return std::nullopt;
}

// A meter named by where it is plugged in rather than by its serial
// number: a Linux device node, or a Windows device path (\\?\hid#…).
bool isDevicePath(const QString &meter) {
    return meter.startsWith(QLatin1Char('/')) || meter.startsWith(QLatin1String("\\\\"));
}

// The line without its comment: `#` at its start or after a space or tab
// (a `#` inside a value, as in a URL's fragment, stays).
QString withoutComment(const QString &line) {
    for (qsizetype i = 0; i < line.size(); ++i)
        if (line[i] == QLatin1Char('#') && (i == 0 || line[i - 1].isSpace()))
            return line.left(i);
    return line;
}

const QString kWhereSecretsGo =
    QStringLiteral("Set JOULIX_INFLUX_PASSWORD or JOULIX_INFLUX_TOKEN in the environment, keep it in the desktop's "
                   "secret store (the window's Send to InfluxDB… does), or, for the joulix-collect service, put it "
                   "alone in ~/.config/joulix/influx-secret (chmod 600)");

Error error(Error::Kind kind, int line, const QString &message) {
    return Error{kind, line, QStringLiteral("line %1: %2").arg(line).arg(message)};
}

struct Setting {
    int line = 0; // 0: not given
    QString value;
};

} // namespace

Arguments toArguments(const QString &text) {
    std::array<Setting, kKeyCount> settings;
    const auto at = [&](Key key) -> Setting & { return settings[std::size_t(key)]; };
    // A leading byte order mark is no part of the first key.
    const QString body = text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
    const QStringList lines = body.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = int(i + 1);
        const QString line = withoutComment(lines[i]).trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            return error(Error::Kind::Malformed, number, QStringLiteral("expected key = value"));
        const QString word = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (word.isEmpty())
            return error(Error::Kind::Malformed, number, QStringLiteral("expected key = value"));
        if (namesSecret(word))
            return error(Error::Kind::SecretKey, number,
                         QStringLiteral("'%1': collect.conf never holds a password or token. %2")
                             .arg(word, kWhereSecretsGo));
        const std::optional<Key> key = keyFrom(word);
        if (!key)
            return error(Error::Kind::UnknownKey, number,
                         QStringLiteral("unknown key '%1' (known: url, db, org, bucket, user, every, erase, types, "
                                        "meters, json)")
                             .arg(word));
        if (value.isEmpty())
            return error(Error::Kind::Malformed, number, QStringLiteral("%1 has no value").arg(word));
        if (const Setting &earlier = at(*key); earlier.line > 0)
            return error(Error::Kind::Repeated, number,
                         QStringLiteral("%1 is already set on line %2").arg(word).arg(earlier.line));
        switch (*key) {
        case Key::Url:
            // http://user:password@host would carry the password all the same.
            if (!QUrl(value).password().isEmpty())
                return error(Error::Kind::SecretKey, number,
                             QStringLiteral("the url holds a password: give the server without it (the user goes in "
                                            "user = …). %1")
                                 .arg(kWhereSecretsGo));
            break;
        case Key::Every:
            if (!DurationText::parse(value))
                return error(Error::Kind::BadValue, number,
                             QStringLiteral("every takes a duration such as 90s, 10m or 2h, not '%1'").arg(value));
            break;
        case Key::Erase:
        case Key::Json:
            if (!yesNo(value))
                return error(Error::Kind::BadValue, number,
                             QStringLiteral("%1 takes yes or no, not '%2'").arg(word, value));
            break;
        case Key::Types:
            for (const QString &type : value.split(QLatin1Char(',')))
                if (!DataTypes::fromKey(type.trimmed()))
                    return error(Error::Kind::BadValue, number,
                                 QStringLiteral("invalid type '%1': use energy, power, voltage or current")
                                     .arg(type.trimmed()));
            break;
        case Key::Meters:
            for (const QString &meter : value.split(QLatin1Char(',')))
                if (meter.trimmed().isEmpty())
                    return error(Error::Kind::BadValue, number,
                                 QStringLiteral("meters has an empty entry: name each meter by its serial number "
                                                "or device path, separated by commas"));
            break;
        default:
            break;
        }
        at(*key) = Setting{number, value};
    }

    if (at(Key::Url).line == 0)
        for (const Key needsUrl : {Key::Db, Key::Org, Key::Bucket, Key::User})
            if (const Setting &s = at(needsUrl); s.line > 0)
                return error(Error::Kind::NeedsUrl, s.line,
                             QStringLiteral("%1 is set, but url is not: name the server with url = http://…")
                                 .arg(kKeys[std::size_t(needsUrl)].name));

    QStringList arguments;
    const auto valued = [&](Key key, const QString &option) {
        if (const Setting &s = at(key); s.line > 0)
            arguments << option << s.value;
    };
    if (at(Key::Url).line > 0)
        arguments << QStringLiteral("--push");
    valued(Key::Url, QStringLiteral("--url"));
    valued(Key::Db, QStringLiteral("--db"));
    valued(Key::Org, QStringLiteral("--org"));
    valued(Key::Bucket, QStringLiteral("--bucket"));
    valued(Key::User, QStringLiteral("--user"));
    valued(Key::Every, QStringLiteral("--every"));
    if (const Setting &s = at(Key::Erase); s.line > 0 && *yesNo(s.value))
        arguments << QStringLiteral("--erase");
    if (const Setting &s = at(Key::Types); s.line > 0) {
        QStringList types;
        for (const QString &type : s.value.split(QLatin1Char(',')))
            types << type.trimmed();
        arguments << QStringLiteral("-t") << types.join(QLatin1Char(','));
    }
    if (const Setting &s = at(Key::Meters); s.line > 0)
        for (const QString &entry : s.value.split(QLatin1Char(','))) {
            const QString meter = entry.trimmed();
            arguments << (isDevicePath(meter) ? QStringLiteral("-d") : QStringLiteral("-s")) << meter;
        }
    if (const Setting &s = at(Key::Json); s.line > 0 && *yesNo(s.value))
        arguments << QStringLiteral("--json");
    return arguments;
}

Arguments readArguments(const QString &path) {
    // A settings file of a few lines; anything near this size is no such file.
    constexpr qint64 kLargest = 64 * 1024;
    const WholeFile::Result file = WholeFile::readFile(path, kLargest);
    if (!file)
        return Error{Error::Kind::CannotRead, 0, QStringLiteral("cannot read %1: %2").arg(path, file.error)};
    if (file.bytes.size() > kLargest)
        return Error{Error::Kind::CannotRead, 0,
                     QStringLiteral("cannot read %1: larger than %2 KiB, no settings file").arg(path).arg(kLargest / 1024)};
    Arguments arguments = toArguments(QString::fromUtf8(file.bytes));
    if (arguments)
        return arguments;
    Error failed = arguments.error();
    failed.message = path + QStringLiteral(": ") + failed.message;
    return failed;
}

QString defaultPath() {
#ifdef Q_OS_WIN
    // %LOCALAPPDATA%: the folder the installer's log-on launcher uses.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#else
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#endif
    return QDir(base).filePath(QStringLiteral("joulix/collect.conf"));
}

} // namespace CollectConfig

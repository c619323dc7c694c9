// SPDX-License-Identifier: MIT
#include "cli/server_secret.h"

#include "core/read_file.h"
#include "meter/async_limit.h"
#include "secrets/desktop_secret_store.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace ServerSecret {
namespace {

// The credential systemd laid out for this service; none when there is no
// such folder or file, or the file is empty.
std::optional<QString> fromCredentials(const QProcessEnvironment &environment) {
    const QString folder = environment.value(QStringLiteral("CREDENTIALS_DIRECTORY"));
    if (folder.isEmpty())
        return std::nullopt;
    // A password or token; anything larger is no such file.
    constexpr qint64 kLargest = 64 * 1024;
    const WholeFile::Result file =
        WholeFile::readFile(QDir(folder).filePath(QString::fromLatin1(kCredentialName)), kLargest);
    if (!file || file.bytes.size() > kLargest)
        return std::nullopt;
    QString secret = QString::fromUtf8(file.bytes);
    // `echo secret > file` ends it with a line break (CRLF from an editor on
    // Windows) that is no part of the secret.
    while (secret.endsWith(QLatin1Char('\n')) || secret.endsWith(QLatin1Char('\r')))
        secret.chop(1);
    if (secret.isEmpty())
        return std::nullopt;
    return secret;
}

// Whether the desktop's store can be reached: the Credential Manager always
// on Windows; on Linux the Secret Service only over a session bus, named in
// the environment or at the user's runtime folder (where systemd's user
// manager puts it).
bool sessionBusThere(const QProcessEnvironment &environment) {
#ifdef Q_OS_WIN
    Q_UNUSED(environment)
    return true;
#else
    if (!environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).isEmpty())
        return true;
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
#endif
}

// The store's answer, into `answer`: the task may outlive the lookup that
// gave up on it, so it holds the store and the answer itself.
QCoro::Task<> readInto(std::shared_ptr<SecretStore> store, QString key,
                       std::shared_ptr<std::optional<QString>> answer) {
    *answer = co_await store->read(std::move(key));
}

} // namespace

QString variableFor(const InfluxTarget &target) {
    return target.usesToken() ? QStringLiteral("JOULIX_INFLUX_TOKEN") : QStringLiteral("JOULIX_INFLUX_PASSWORD");
}

Places processPlaces() {
    return Places{QProcessEnvironment::systemEnvironment(),
                  [] { return std::shared_ptr<SecretStore>(makeDesktopSecretStore()); }, kStoreLimit};
}

QCoro::Task<Lookup> find(InfluxTarget target, Places places) {
    if (const QString secret = places.environment.value(variableFor(target)); !secret.isEmpty())
        co_return Found{secret, Source::Environment};
    if (std::optional<QString> secret = fromCredentials(places.environment))
        co_return Found{std::move(*secret), Source::Credentials};
    if (!sessionBusThere(places.environment))
        co_return Missing{Missing::Reason::NoSessionBus};
    const std::shared_ptr<SecretStore> store = places.store ? places.store() : nullptr;
    if (!store || !store->available())
        co_return Missing{Missing::Reason::NoStore};
    auto answer = std::make_shared<std::optional<QString>>();
    if (!co_await AsyncLimit::within(readInto(store, target.secretKey(), answer), places.storeLimit))
        co_return Missing{Missing::Reason::StoreTimedOut};
    if (!*answer || (*answer)->isEmpty())
        co_return Missing{Missing::Reason::NotInStore};
    co_return Found{std::move(**answer), Source::SecretStore};
}

} // namespace ServerSecret

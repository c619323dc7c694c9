// SPDX-License-Identifier: MIT
#include "screens/shell/keychain_secret_store.h"

#ifdef JOULIX_HAVE_KEYCHAIN
#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

namespace {
const QString kService = QStringLiteral("Joulix");

class KeychainSecretStore final : public SecretStore {
public:
    bool available() const override { return true; }

    // The key is taken by value so that it lives in the coroutine across the suspension. A missing
    // entry and a failed job both give nullopt.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        auto *job = new QKeychain::ReadPasswordJob(kService);
        job->setAutoDelete(true);
        job->setInsecureFallback(false); // a plain file is no secret store
        job->setKey(key);
        job->start();
        co_await qCoro(job, &QKeychain::Job::finished);
        // The job deletes itself after finishing, so its result must be read before any further
        // co_await.
        if (job->error() != QKeychain::NoError)
            co_return std::nullopt;
        co_return job->textData();
    }

    QCoro::Task<bool> write(QString key, QString secret) override {
        auto *job = new QKeychain::WritePasswordJob(kService);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(key);
        job->setTextData(secret);
        job->start();
        co_await qCoro(job, &QKeychain::Job::finished);
        // False means the keychain did not confirm storing the secret.
        co_return job->error() == QKeychain::NoError;
    }
};
} // namespace

std::unique_ptr<SecretStore> makeDesktopSecretStore() {
    return std::make_unique<KeychainSecretStore>();
}
#else
std::unique_ptr<SecretStore> makeDesktopSecretStore() {
    return std::make_unique<NoSecretStore>();
}
#endif

// SPDX-License-Identifier: MIT
#include "secrets/desktop_secret_store.h"

#if defined(_WIN32)
#include <windows.h>
// windows.h first: wincred.h needs its types.
#include <wincred.h>

#include <vector>
#elif defined(JOULIX_HAVE_KEYCHAIN)
#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>
#endif

namespace {

#if defined(_WIN32)
// The Credential Manager's generic credentials, one per key, named
// "Joulix/<key>"; the secret is kept as UTF-16, as Windows' own tools show it.
class CredentialManagerStore final : public SecretStore {
public:
    bool available() const override { return true; }

    // Has no co_await, so it runs through without suspending. Each failure of CredReadW, a missing
    // entry included, gives nullopt.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        const std::wstring target = targetName(key);
        PCREDENTIALW credential = nullptr;
        if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential))
            co_return std::nullopt;
        // The blob has a length in bytes and no closing zero: 16 bytes make 8 UTF-16 units. The
        // text is copied here because CredFree releases the memory it points to.
        const QString secret =
            QString::fromUtf16(reinterpret_cast<const char16_t *>(credential->CredentialBlob),
                               qsizetype(credential->CredentialBlobSize / sizeof(char16_t)));
        CredFree(credential);
        co_return secret;
    }

    QCoro::Task<bool> write(QString key, QString secret) override {
        // The structure takes pointers to writable text, so the name and the user are local
        // variables that last until CredWriteW returns.
        std::wstring target = targetName(key);
        std::wstring user = L"Joulix";
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = target.data();
        credential.UserName = user.data();
        // Keeps the entry for this user's later sessions on this computer, without carrying it to
        // other machines.
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        credential.CredentialBlobSize = DWORD(secret.size() * qsizetype(sizeof(char16_t)));
        credential.CredentialBlob = reinterpret_cast<LPBYTE>(secret.data());
        // An entry with the same name and type is overwritten, so changing a password needs no
        // deletion first.
        co_return CredWriteW(&credential, 0) != FALSE;
    }

private:
    static std::wstring targetName(const QString &key) {
        return (QStringLiteral("Joulix/") + key).toStdWString();
    }
};
#elif defined(JOULIX_HAVE_KEYCHAIN)
// Read and write must use the same service name; with a different one, entries stored earlier are
// no longer found.
const QString kService = QStringLiteral("Joulix");

class KeychainSecretStore final : public SecretStore {
public:
    bool available() const override { return true; }

    QCoro::Task<std::optional<QString>> read(QString key) override {
        auto *job = new QKeychain::ReadPasswordJob(kService);
        job->setAutoDelete(true);
        job->setInsecureFallback(false); // a plain file is no secret store
        job->setKey(key);
        job->start();
        // The job reports through the event loop, which must be running for this to resume. The
        // job deletes itself after finishing, so its result is read straight after, with no other
        // await between.
        co_await qCoro(job, &QKeychain::Job::finished);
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
        // A service that is missing or refuses ends up here as an error, and the caller gets
        // false.
        co_return job->error() == QKeychain::NoError;
    }
};
#endif

} // namespace

// One backend is compiled in. Windows is tested first, so the keychain setting has no effect
// there; with neither, callers still get a store, never null, whose available() is false.
std::unique_ptr<SecretStore> makeDesktopSecretStore() {
#if defined(_WIN32)
    return std::make_unique<CredentialManagerStore>();
#elif defined(JOULIX_HAVE_KEYCHAIN)
    return std::make_unique<KeychainSecretStore>();
#else
    return std::make_unique<NoSecretStore>();
#endif
}

// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// Where a server's password or token is kept between runs: the
// desktop's secret store, never a plain settings file. A desktop without one
// (no secret service running, a build without the keychain library) has
// none: the user then types the secret each time it is needed.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Whether secrets can be kept at all here.
    virtual bool available() const = 0;
    // The secret kept under `key`; none when there is none or it cannot be read.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Keeps `secret` under `key`; false when the store did not take it.
    virtual QCoro::Task<bool> write(QString key, QString secret) = 0;
};

// The store of a desktop that has none.
class NoSecretStore final : public SecretStore {
public:
    bool available() const override { return false; }
    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    QCoro::Task<bool> write(QString, QString) override { co_return false; }
};

// SPDX-License-Identifier: MIT
#pragma once

#include "core/result.h"
#include "influx/influx_target.h"
#include "secrets/secret_store.h"

#include <QCoro/QCoroTask>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// Where joulix-cli finds the password or token of an InfluxDB server, the
// same for every command, first found wins:
//   1. the environment: JOULIX_INFLUX_TOKEN for a bucket, else
//      JOULIX_INFLUX_PASSWORD;
//   2. systemd's credentials: the file joulix-influx-secret in
//      $CREDENTIALS_DIRECTORY (the service's LoadCredential=), its trailing
//      line break left out;
//   3. the desktop's secret store, where the window keeps it; asked only
//      where a session bus is (on Linux), and given a few seconds at most: a
//      locked keyring waiting for someone to type its password must not hold
//      a collector that runs unattended.
// Never from an argument, which other users see in the process list.
namespace ServerSecret {

enum class Source { Environment, Credentials, SecretStore };

struct Found {
    QString secret;
    Source source;
};

// Why there is none: neither the environment nor the credentials hold one,
// and then the store's part.
struct Missing {
    enum class Reason {
        NoSessionBus,  // no session bus to reach the store over
        NoStore,       // no secret store in this build or on this desktop
        StoreTimedOut, // the store gave no answer in time (a keyring prompt, a hung service)
        NotInStore,    // the store answered: nothing kept under the server's name
    };
    Reason reason;
    // A lookup that never finished had no answer either.
    static Missing unfinished() { return {Reason::StoreTimedOut}; }
    bool operator==(const Missing &) const = default;
};

using Lookup = Result<Found, Missing>;

// The credential's name, as LoadCredential= gives it.
inline constexpr char kCredentialName[] = "joulix-influx-secret";
// How long the desktop's store may take to answer.
inline constexpr std::chrono::milliseconds kStoreLimit{3000};

// The environment variable for `target`'s secret: JOULIX_INFLUX_TOKEN or
// JOULIX_INFLUX_PASSWORD.
QString variableFor(const InfluxTarget &target);

// What the lookup reads. The process's own unless a test gives others.
struct Places {
    QProcessEnvironment environment;
    std::function<std::shared_ptr<SecretStore>()> store; // made only when it is asked
    std::chrono::milliseconds storeLimit = kStoreLimit;
};
Places processPlaces();

// The secret for `target`, from the first place that holds one.
QCoro::Task<Lookup> find(InfluxTarget target, Places places = processPlaces());

} // namespace ServerSecret

// SPDX-License-Identifier: MIT
#pragma once

#include "influx/influx_sender.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What one POST of a batch came to, whichever HTTP library sent it: the
// server's status and answer, or, when no answer came, why not.
struct HttpOutcome {
    int status = 0; // 0: no answer
    QByteArray answer;
    InfluxError::Kind failure = InfluxError::Kind::Unreachable; // when no answer came
    QString failureWords;                                       // the library's own
    std::optional<int> retryAfterS = std::nullopt; // the answer's Retry-After, in seconds
};

// The sending's verdict on an outcome: 2xx taken; 401 and 403 the login
// refused; 404 no such database or bucket; 5xx, and 429 Too Many Requests,
// the server failed (for now: they are sent again); any other status the
// lines refused, with the server's own words; no answer, the failure the
// library reported. The answer's Retry-After goes with the error.
InfluxStatus judgeOutcome(const HttpOutcome &outcome);

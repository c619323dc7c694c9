// SPDX-License-Identifier: MIT
#pragma once

#include "influx/http_outcome.h"

#include <QByteArray>
#include <QList>

#include <chrono>

// One POST through libcurl, for a build whose Qt has no network module.
struct CurlPost {
    QByteArray url;
    QList<QByteArray> headers; // "Name: value"
    QByteArray body;
    std::chrono::milliseconds limit{30000}; // the whole request's
};

// Sets libcurl up for the process; once, before the first curlPost, from the
// thread that starts the workers.
bool curlReady();

// Sends `post` and waits for the answer: blocks, so it runs on a worker
// thread. No redirect is followed (it would carry the password elsewhere);
// https certificates and host names are always checked.
HttpOutcome curlPost(const CurlPost &post);

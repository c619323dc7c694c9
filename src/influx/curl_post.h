// SPDX-License-Identifier: MIT
#pragma once

#include "influx/http_outcome.h"

#include <QByteArray>
#include <QList>

#include <chrono>

// One POST through libcurl.
struct CurlPost {
    QByteArray url;
    QList<QByteArray> headers; // "Name: value"
    QByteArray body;
    std::chrono::milliseconds limit{30000}; // the whole request's
};

// Sets libcurl up for the process; once, before the first curlPost, from the
// thread that starts the workers.
bool curlReady();

// The requests of one sending: one after another over a connection kept
// open between them (HTTP keep-alive), as curl itself sends. Used by one
// thread at a time.
class CurlSession {
public:
    CurlSession();
    ~CurlSession();
    CurlSession(const CurlSession &) = delete;
    CurlSession &operator=(const CurlSession &) = delete;

    // Sends `post` and waits for the answer: blocks, so it runs on a worker
    // thread. No redirect is followed (it would carry the password
    // elsewhere); https certificates and host names are always checked.
    HttpOutcome post(const CurlPost &post);

private:
    void *_easy = nullptr; // libcurl's handle, with the open connection
};

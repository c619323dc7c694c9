// SPDX-License-Identifier: MIT
#include "influx/curl_post.h"

#include <curl/curl.h>

#include <memory>

namespace {
// Sends one HTTP POST at a time through libcurl and reports it as an HttpOutcome. post readies the
// session's handle, builds the header list, sets the options and blocks in curl_easy_perform,
// while libcurl hands the response piece by piece to collect and readHeader. A non-zero status
// means a server answered, even if with an error; status 0 means the failure and its words count
// instead. curlReady has to succeed before a session is used.
struct ListDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// The server's answer, as it arrives.
size_t collect(char *data, size_t size, size_t count, void *answer) {
    static_cast<QByteArray *>(answer)->append(data, qsizetype(size * count));
    // libcurl aborts the transfer when a callback returns anything but the number of bytes it was
    // given.
    return size * count;
}

// The answer's headers, one line at a time: only Retry-After is kept (in
// seconds; its date form is left to the pause that doubles).
size_t readHeader(char *data, size_t size, size_t count, void *outcome) {
    // libcurl's bytes are not null-terminated, so the length goes along. A line without a colon,
    // such as the blank one ending the headers, falls through. "Retry-After: 120" stores 120; a
    // date fails toInt and stores nothing.
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon > 0 && line.left(colon).trimmed().compare("Retry-After", Qt::CaseInsensitive) == 0) {
        bool ok = false;
        const int seconds = line.mid(colon + 1).trimmed().toInt(&ok);
        if (ok && seconds >= 0)
            static_cast<HttpOutcome *>(outcome)->retryAfterS = seconds;
    }
    return size * count;
}

InfluxError::Kind failureKind(CURLcode code) {
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION: // an untrusted certificate, or one for another name
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CONNECT_ERROR: // Schannel's refused handshake, as Qt's SslHandshakeFailedError
        return InfluxError::Kind::BadCertificate;
    case CURLE_OPERATION_TIMEDOUT:
        return InfluxError::Kind::TimedOut;
    default:
        return InfluxError::Kind::Unreachable;
    }
}
} // namespace

bool curlReady() {
    // The static runs the set-up once even if threads meet here, and keeps its result: after a
    // failure later calls return false without another try.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

CurlSession::CurlSession() = default;

CurlSession::~CurlSession() {
    if (_easy)
        curl_easy_cleanup(static_cast<CURL *>(_easy));
}

HttpOutcome CurlSession::post(const CurlPost &post) {
    HttpOutcome outcome;
    // The handle keeps its connection across a reset; the settings start afresh.
    if (_easy)
        curl_easy_reset(static_cast<CURL *>(_easy));
    else
        _easy = curl_easy_init();
    if (!_easy) {
        outcome.failureWords = QStringLiteral("libcurl could not start a request");
        return outcome;
    }
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const QByteArray &header : post.headers) {
        curl_slist *longer = curl_slist_append(headers.get(), header.constData());
        if (!longer) {
            outcome.failureWords = QStringLiteral("libcurl could not take the request's headers");
            return outcome;
        }
        (void)headers.release();
        // Appending to a non-empty list returns the same head, so the old pointer is released
        // first; reset alone would free the list it is about to hold. When the append fails, the
        // old list is still owned and is freed on return.
        headers.reset(longer);
    }
    char words[CURL_ERROR_SIZE] = {};
    CURL *e = static_cast<CURL *>(_easy);
    // The handle stores only pointers to the body, the header list, outcome and words, so they
    // must all outlive the perform below. The body's size is given because gzip data can hold zero
    // bytes, at which libcurl would otherwise end it. NOSIGNAL keeps time-outs from using signals,
    // which do not suit worker threads.
    const bool set = curl_easy_setopt(e, CURLOPT_URL, post.url.constData()) == CURLE_OK &&
                     curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                     curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
                     // Straight to the server, as Qt's network access goes: no
                     // proxy taken from http_proxy and the like.
                     curl_easy_setopt(e, CURLOPT_PROXY, "") == CURLE_OK &&
                     curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
                     curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
                     curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                     curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(post.limit.count())) == CURLE_OK &&
                     curl_easy_setopt(e, CURLOPT_POST, 1L) == CURLE_OK &&
                     curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(post.body.size())) == CURLE_OK &&
                     curl_easy_setopt(e, CURLOPT_POSTFIELDS, post.body.constData()) == CURLE_OK &&
                     curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
                     curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect) == CURLE_OK &&
                     curl_easy_setopt(e, CURLOPT_WRITEDATA, &outcome.answer) == CURLE_OK &&
                     curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &readHeader) == CURLE_OK &&
                     curl_easy_setopt(e, CURLOPT_HEADERDATA, &outcome) == CURLE_OK &&
                     curl_easy_setopt(e, CURLOPT_ERRORBUFFER, words) == CURLE_OK;
    if (!set) {
        outcome.failureWords = QStringLiteral("libcurl refused the request's settings");
        return outcome;
    }
    const CURLcode code = curl_easy_perform(e);
    long status = 0;
    // An HTTP error such as 404 is still CURLE_OK to libcurl, and so is a redirect that is not
    // followed: both return here with their status.
    if (code == CURLE_OK && curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status > 0) {
        outcome.status = int(status);
        return outcome;
    }
    // A transfer that broke off may have left part of an answer; it is dropped, so status 0 goes
    // with an empty answer.
    outcome.answer.clear();
    outcome.failure = code == CURLE_OK ? InfluxError::Kind::Unreachable : failureKind(code);
    outcome.failureWords = QString::fromUtf8(words[0] ? words : curl_easy_strerror(code)).trimmed();
    return outcome;
}

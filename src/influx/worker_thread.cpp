// SPDX-License-Identifier: MIT
#include "influx/worker_thread.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>

namespace {
// One pool for the process, created on first use and never deleted, so no destructor waits for its
// threads at exit.
QThreadPool &workers() {
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(4);
        return made;
    }();
    return *pool;
}
} // namespace

QCoro::Task<> onWorkerThread(std::function<void()> job) {
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    // The lambda holds its own share of the promise, so finish() has a valid target even when the
    // awaiting coroutine is gone.
    workers().start([job = std::move(job), promise] {
        job();
        promise->finish();
    });
    co_await done;
}

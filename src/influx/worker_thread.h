// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

// Runs `job` on a thread of its own and resumes the caller once it is done,
// while the caller's event loop (the window's) goes on. The job shares
// nothing with the caller but what it captured; it runs to its end even when
// the caller is gone.
inline QCoro::Task<> onWorkerThread(std::function<void()> job) {
    const std::unique_ptr<QThread> worker(QThread::create(std::move(job)));
    // Started from the event loop, that is once this coroutine waits for its
    // end: an end before the waiting began would go unnoticed.
    QTimer::singleShot(0, worker.get(), [thread = worker.get()] { thread->start(); });
    co_await qCoro(worker.get(), &QThread::finished);
    worker->wait();
}

// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <utility>

// Waits for a task for at most `limit`. Returns true when the task finished in
// time (its exception, if any, is passed on) and false when the limit ran out
// first; the task itself then runs on, and its outcome is dropped. A task that
// finishes without suspending costs no timer.
namespace AsyncLimit {
namespace detail {
struct Race {
    bool finished = false;
    bool timedOut = false;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    QTimer *timer = nullptr;

    ~Race() {
        if (timer)
            timer->deleteLater(); // may be inside its own timeout signal
    }
    void resumeWaiter() {
        if (auto w = std::exchange(waiter, {}))
            w.resume();
    }
};

inline QCoro::Task<> runInto(QCoro::Task<> task, std::shared_ptr<Race> race) {
    try {
        co_await std::move(task);
    } catch (...) {
        race->error = std::current_exception();
    }
    race->finished = true;
    if (!race->timedOut) {
        if (race->timer)
            race->timer->stop();
        race->resumeWaiter();
    }
}

struct RaceAwaiter {
    std::shared_ptr<Race> race;
    bool await_ready() const noexcept { return race->finished || race->timedOut; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { race->waiter = handle; }
    void await_resume() const noexcept {}
};
} // namespace detail

inline QCoro::Task<bool> within(QCoro::Task<> task, std::chrono::milliseconds limit) {
    auto race = std::make_shared<detail::Race>();
    detail::runInto(std::move(task), race);
    if (!race->finished) {
        race->timer = new QTimer();
        race->timer->setSingleShot(true);
        std::weak_ptr<detail::Race> weak = race;
        QObject::connect(race->timer, &QTimer::timeout, [weak] {
            if (auto r = weak.lock(); r && !r->finished) {
                r->timedOut = true;
                r->resumeWaiter();
            }
        });
        race->timer->start(limit);
        co_await detail::RaceAwaiter{race};
    }
    if (!race->finished)
        co_return false;
    if (race->error)
        std::rethrow_exception(race->error);
    co_return true;
}
} // namespace AsyncLimit

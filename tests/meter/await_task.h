// SPDX-License-Identifier: MIT
#pragma once

// Runs a task to its end on a nested event loop and hands back its result or
// its exception (QCoro::waitFor swallows exceptions and then waits forever).

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

namespace test_detail {
struct Outcome {
    bool done = false;
    std::exception_ptr error;
    QEventLoop *loop = nullptr; // the loop waiting for the end, if any
    void finish() {
        done = true;
        if (loop)
            loop->quit();
    }
};

template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, Outcome *outcome, std::optional<T> *result) {
    try {
        result->emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->finish();
}

inline QCoro::Task<> runInto(QCoro::Task<> task, Outcome *outcome) {
    try {
        co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->finish();
}

// A running event loop that the task's end quits, not processEvents(
// WaitForMoreEvents) in a loop: under Wine a Windows timer shorter than 20 ms
// never wakes the latter, and the meter link waits 1 ms between reads.
inline void wait(test_detail::Outcome &outcome) {
    if (!outcome.done) {
        QEventLoop loop;
        outcome.loop = &loop;
        loop.exec();
        outcome.loop = nullptr;
    }
    if (outcome.error)
        std::rethrow_exception(outcome.error);
}
} // namespace test_detail

template <typename T>
T awaitTask(QCoro::Task<T> task) {
    test_detail::Outcome outcome;
    std::optional<T> result;
    test_detail::runInto(std::move(task), &outcome, &result);
    test_detail::wait(outcome);
    return std::move(*result);
}

inline void awaitTask(QCoro::Task<> task) {
    test_detail::Outcome outcome;
    test_detail::runInto(std::move(task), &outcome);
    test_detail::wait(outcome);
}

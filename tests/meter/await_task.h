// SPDX-License-Identifier: MIT
#pragma once

// Runs a task to its end on a nested event loop and hands back its result or
// its exception (QCoro::waitFor swallows exceptions and then waits forever).

#include <QCoro/QCoroTask>
#include <QCoreApplication>

#include <exception>
#include <optional>
#include <type_traits>

namespace test_detail {
struct Outcome {
    bool done = false;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, Outcome *outcome, std::optional<T> *result) {
    try {
        result->emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

inline QCoro::Task<> runInto(QCoro::Task<> task, Outcome *outcome) {
    try {
        co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

inline void wait(test_detail::Outcome &outcome) {
    while (!outcome.done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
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

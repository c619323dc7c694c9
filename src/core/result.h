// SPDX-License-Identifier: MIT
#pragma once

#include <utility>
#include <variant>

// The outcome of an operation that can fail: its value, or an error that says
// what went wrong in a form callers can branch on.
template <typename T, typename E> class Result {
public:
    // A result not given yet (QCoro::waitFor builds one before it assigns
    // the real one), where the error has a word for it: the operation never
    // finished.
    Result()
        requires requires { E::unfinished(); }
        : _outcome(std::in_place_index<1>, E::unfinished()) {}
    Result(T value) : _outcome(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : _outcome(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return _outcome.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T &value() const { return std::get<0>(_outcome); }
    T &value() { return std::get<0>(_outcome); }
    const E &error() const { return std::get<1>(_outcome); }

private:
    std::variant<T, E> _outcome;
};

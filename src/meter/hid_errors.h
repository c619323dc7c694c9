// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <stdexcept>

// The three kinds of failure of the HID layer. Callers tell them apart by
// type, and the command protocol also by text: a HID error always reads
// "HidException: ...", a usage error never contains that word, and a time-out
// contains none of the words that mark a connection error.

// hidapi reported a failure (or the library is not available).
class HidException : public std::runtime_error {
public:
    explicit HidException(const QString &message)
        : std::runtime_error(("HidException: " + message).toStdString()) {}
};

// The caller used an entry in the wrong state ("Device is not open.").
class HidUsageError : public std::runtime_error {
public:
    explicit HidUsageError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// A read did not complete within its time limit.
class HidTimeoutError : public std::runtime_error {
public:
    explicit HidTimeoutError(int milliseconds)
        : std::runtime_error("TimeoutException after " + std::to_string(milliseconds) +
                             " ms: input report incomplete") {}
};

// The text of any error, as the log lines show it.
inline QString errorText(const std::exception &error) { return QString::fromUtf8(error.what()); }

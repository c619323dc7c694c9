// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <stdexcept>

// The three kinds of failure of the HID layer, told apart by type; a HID
// error also says which step failed. A HID error's text reads
// "HidException: ..." in the log lines.

// hidapi reported a failure (or the library is not available).
class HidException : public std::runtime_error {
public:
    enum class Step {
        Library, // the library is missing or lacks a function
        Open,
        Write,
        ShortWrite, // the report went out only in part
        Read,
        Other,
    };

    HidException(Step step, const QString &message, int systemError = 0)
        : std::runtime_error(("HidException: " + message).toStdString()), _step(step), _message(message),
          _systemError(systemError) {}

    Step step() const { return _step; }
    // The system's error code the failed call left behind (errno, or
    // GetLastError() on Windows); 0 when there was none.
    int systemError() const { return _systemError; }
    // The text without the "HidException: " in front.
    const QString &message() const { return _message; }

private:
    Step _step;
    QString _message;
    int _systemError;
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

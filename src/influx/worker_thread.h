// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>

#include <functional>

// Runs `job` on a worker thread and resumes the caller once it is done,
// while the caller's event loop (the window's) goes on. The job shares
// nothing with the caller but what it captured; it runs to its end even when
// the caller is gone. The workers live as long as the process and are never
// waited for: a request still running at exit does not hold the exit up.
QCoro::Task<> onWorkerThread(std::function<void()> job);

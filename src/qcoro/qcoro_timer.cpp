// SPDX-License-Identifier: MIT
// The one compiled piece of QCoro's core that the program uses: awaiting a
// QTimer, behind QCoro::sleepFor. Everything else of QCoro lives in its
// headers. A build without QCoro's library (the Windows cross build, which has
// only the headers) compiles this file instead; it follows the declarations in
// <qcorotimer.h>.
#include <qcorotimer.h>

namespace QCoro::detail {

QCoroTimer::WaitForTimeoutOperation::WaitForTimeoutOperation(QTimer *timer) : mTimer(timer) {}

QCoroTimer::WaitForTimeoutOperation::WaitForTimeoutOperation(QTimer &timer) : mTimer(&timer) {}

bool QCoroTimer::WaitForTimeoutOperation::await_ready() const noexcept { return !mTimer || !mTimer->isActive(); }

void QCoroTimer::WaitForTimeoutOperation::await_suspend(std::coroutine_handle<> awaitingCoroutine) {
    if (!mTimer || !mTimer->isActive()) {
        awaitingCoroutine.resume();
        return;
    }
    // This operation lives in the suspended coroutine's frame until the
    // resume, so the connection it holds outlives the signal it waits for.
    mConn = QObject::connect(mTimer, &QTimer::timeout, mTimer, [this, awaitingCoroutine]() mutable {
        QObject::disconnect(mConn);
        awaitingCoroutine.resume();
    });
}

void QCoroTimer::WaitForTimeoutOperation::await_resume() const {}

QCoroTimer::QCoroTimer(QTimer *timer) : mTimer(timer) {}

Task<void> QCoroTimer::waitForTimeout() const {
    if (mTimer && mTimer->isActive())
        co_await WaitForTimeoutOperation(mTimer.data());
    co_return;
}

} // namespace QCoro::detail

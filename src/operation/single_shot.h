// SPDX-License-Identifier: MIT
#pragma once

#include <QTimer>

// The controllers' delays: single-shot timers that keep their interval to
// the millisecond.
inline void setUpSingleShot(QTimer &timer, int intervalMs) {
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(intervalMs);
}

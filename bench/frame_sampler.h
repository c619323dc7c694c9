// SPDX-License-Identifier: MIT
#pragma once

// The window's frames for the benchmarks: a timer asks for a frame every
// 16 ms and repaints the whole window; a frame's time is how late the timer
// fired (the event loop was busy) plus the paint itself.
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Frames {
constexpr int kFrameMs = 16;

// Frames asked for every 16 ms while it runs.
class FrameSampler {
public:
    explicit FrameSampler(QWidget *window) : _window(window) {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(kFrameMs);
        QObject::connect(&_timer, &QTimer::timeout, [this] { frame(); });
    }
    void start() {
        frames.clear();
        _clock.start();
        _due = kFrameMs;
        _timer.start();
    }
    void stop() { _timer.stop(); }
    std::vector<double> frames; // ms each

private:
    void frame() {
        const double now = double(_clock.nsecsElapsed()) / 1e6;
        const double late = std::max(0.0, now - _due);
        QElapsedTimer paint;
        paint.start();
        _window->repaint();
        frames.push_back(late + double(paint.nsecsElapsed()) / 1e6);
        _due = std::max(_due + kFrameMs, now);
    }
    QWidget *_window;
    QTimer _timer;
    QElapsedTimer _clock;
    double _due = 0;
};

struct Summary {
    double median = 0, p95 = 0, max = 0;
    size_t count = 0;
};
inline Summary summarise(std::vector<double> v) {
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))], v.back(), v.size()};
}
inline void print(const char *what, const Summary &s) {
    std::printf("  %-34s frames %5zu  median %6.2f  p95 %6.2f  max %7.2f ms\n", what, s.count, s.median, s.p95, s.max);
}
} // namespace Frames

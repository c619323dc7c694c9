// SPDX-License-Identifier: MIT
#include "app/window_geometry.h"

#include <algorithm>
#include <cmath>

// Works out the window's size, position and title from plain values, without touching a window. A
// 1920x1080 screen gives a minimum of 768x540 and an initial size of 1056x810.
WindowGeometry windowGeometryFor(QSize screen) {
    if (screen.width() <= 0 || screen.height() <= 0)
        screen = kFallbackScreenSize;
    auto scaled = [](int v, double f) { return static_cast<int>(std::lround(v * f)); };
    return {QSize(scaled(screen.width(), 0.4), scaled(screen.height(), 0.5)),
            QSize(scaled(screen.width(), 0.55), scaled(screen.height(), 0.75))};
}

QPoint centredFramePosition(const QRect &available, QSize frame) {
    // An area 1920 wide from x = 0 and a frame 1056 wide give 432; a wider frame would go negative
    // and is held at the edge.
    const int x = available.x() + std::max(0, (available.width() - frame.width()) / 2);
    const int y = available.y() + std::max(0, (available.height() - frame.height()) / 2);
    return {x, y};
}

QString windowTitleFor(const QString &version) {
    return QStringLiteral("Joulix - Version ") + version;
}

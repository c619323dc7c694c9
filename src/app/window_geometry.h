// SPDX-License-Identifier: MIT
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

// The window's size follows the primary display.
struct WindowGeometry {
    QSize minimum;
    QSize initial;
};

inline constexpr QSize kFallbackScreenSize{1920, 1080};

WindowGeometry windowGeometryFor(QSize screen);
QString windowTitleFor(const QString &version);

// Where the window's frame goes so that it sits in the middle of the screen's
// available area (the screen's own origin included: a primary display need
// not start at 0,0). A frame larger than the area starts at its top-left
// corner, so the title bar stays reachable.
QPoint centredFramePosition(const QRect &available, QSize frame);

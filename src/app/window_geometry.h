#pragma once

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

#include "app/window_geometry.h"

#include <cmath>

WindowGeometry windowGeometryFor(QSize screen) {
    if (screen.width() <= 0 || screen.height() <= 0)
        screen = kFallbackScreenSize;
    auto scaled = [](int v, double f) { return static_cast<int>(std::lround(v * f)); };
    return {QSize(scaled(screen.width(), 0.4), scaled(screen.height(), 0.5)),
            QSize(scaled(screen.width(), 0.55), scaled(screen.height(), 0.75))};
}

QString windowTitleFor(const QString &version) { return QStringLiteral("Joulix - Version ") + version; }

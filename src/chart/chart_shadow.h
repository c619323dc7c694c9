// SPDX-License-Identifier: MIT
#pragma once

#include <QPainter>
#include <QRectF>

// Soft shadow: a few faint rounded outlines around the shape.
inline void paintShadow(QPainter &painter, const QRectF &shape, double radius, int spread, int alpha) {
    painter.setPen(Qt::NoPen);
    for (int i = spread; i >= 1; --i) {
        painter.setBrush(QColor(0, 0, 0, alpha / i));
        painter.drawRoundedRect(shape.adjusted(-i, -i + 1, i, i + 1), radius + i, radius + i);
    }
}

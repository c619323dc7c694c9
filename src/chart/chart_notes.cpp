// SPDX-License-Identifier: MIT
#include "chart/chart_notes.h"

#include <QColor>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace ChartNotes {

std::optional<double> identity(const ChartSeries &, double seriesSeconds) {
    return seriesSeconds;
}

QList<Placed> place(const SeriesNotes &notes, const AxisTimeOf &axisTimeOf, const PlotArea &plot,
                    const AxisRange &range) {
    QList<Placed> placed;
    const double span = range.max - range.min;
    if (!(span > 0) || plot.isEmpty())
        return placed;
    const auto xOf = [&](double t) { return plot.left + (t - range.min) / span * plot.width(); };
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const SeriesNote &note = notes[i];
        if (!note.series)
            continue;
        const std::optional<double> from = axisTimeOf(*note.series, double(note.atS));
        const std::optional<double> to = note.endS ? axisTimeOf(*note.series, double(*note.endS)) : from;
        if (!from || !to)
            continue;
        const double x0 = xOf(std::min(*from, *to));
        const double x1 = xOf(std::max(*from, *to));
        if (x1 < plot.left || x0 > plot.right)
            continue;
        placed.append({i, std::max(x0, plot.left), std::min(x1, plot.right)});
    }
    return placed;
}

void draw(QPainter &painter, const PlotArea &plot, const QList<Placed> &placed, const SeriesNotes &notes) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor ink(0xE6, 0x51, 0x00); // a deep orange, apart from the series' colours
    for (const Placed &p : placed) {
        if (notes[p.index].endS) {
            QColor band = ink;
            band.setAlpha(36);
            painter.fillRect(QRectF(QPointF(p.x0, plot.top), QPointF(std::max(p.x1, p.x0 + 1), plot.bottom)), band);
        }
        painter.setPen(QPen(ink, 1.5));
        painter.drawLine(QPointF(p.x0, plot.top), QPointF(p.x0, plot.bottom));
        QPolygonF flag;
        flag << QPointF(p.x0, plot.top) << QPointF(p.x0 + kFlagHeight, plot.top + kFlagHeight / 3)
             << QPointF(p.x0, plot.top + kFlagHeight * 2 / 3);
        painter.setBrush(ink);
        painter.drawPolygon(flag);
    }
    painter.restore();
}

std::optional<qsizetype> noteAt(const QList<Placed> &placed, const PlotArea &plot, const QPointF &point) {
    if (point.y() < plot.top - kHitSlack || point.y() > plot.bottom + kHitSlack)
        return std::nullopt;
    // A flag before a band: the later in the list is drawn on top.
    for (auto p = placed.crbegin(); p != placed.crend(); ++p) {
        const bool onFlag = point.x() >= p->x0 - kHitSlack && point.x() <= p->x0 + kFlagHeight &&
                            point.y() <= plot.top + kFlagHeight;
        if (onFlag || std::abs(point.x() - p->x0) <= kHitSlack)
            return p->index;
    }
    for (auto p = placed.crbegin(); p != placed.crend(); ++p)
        if (p->x1 > p->x0 && point.x() >= p->x0 && point.x() <= p->x1)
            return p->index;
    return std::nullopt;
}
} // namespace ChartNotes

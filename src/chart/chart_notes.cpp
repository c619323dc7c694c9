// SPDX-License-Identifier: MIT
#include "chart/chart_notes.h"

#include <QColor>
#include <QImage>
#include <QPaintDevice>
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

namespace {

const QColor kInk(0xE6, 0x51, 0x00); // a deep orange, apart from the series' colours

// A flag, drawn once per pixel ratio: a note's flag is then a copy of
// pixels, however many notes the chart holds.
const QImage &flagImage(double ratio) {
    static thread_local double madeFor = 0;
    static thread_local QImage image;
    if (image.isNull() || madeFor != ratio) {
        const int side = int(std::ceil((kFlagHeight + 2) * ratio));
        image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter flag(&image);
        flag.setRenderHint(QPainter::Antialiasing, true);
        flag.setPen(Qt::NoPen);
        flag.setBrush(kInk);
        const QPointF corners[] = {{0, 0}, {kFlagHeight, kFlagHeight / 3}, {0, kFlagHeight * 2 / 3}};
        flag.drawPolygon(corners, 3);
        madeFor = ratio;
    }
    return image;
}

} // namespace

void draw(QPainter &painter, const PlotArea &plot, const QList<Placed> &placed, const SeriesNotes &notes) {
    if (placed.isEmpty())
        return;
    painter.save();
    // Bands and lines are upright rectangles on whole pixels: filled without
    // antialiasing they cost a plain blend (the chart is drawn under them on
    // every pointer move). Bands that overlap are shaded once.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    const double top = std::round(plot.top);
    const double height = std::round(plot.bottom) - top;
    QList<std::pair<double, double>> bands;
    for (const Placed &p : placed)
        if (notes[p.index].endS)
            bands.append({std::round(p.x0), std::max(std::round(p.x0) + 1, std::round(p.x1))});
    std::sort(bands.begin(), bands.end());
    QColor shade = kInk;
    shade.setAlpha(36);
    for (qsizetype i = 0; i < bands.size();) {
        double from = bands[i].first;
        double to = bands[i].second;
        for (++i; i < bands.size() && bands[i].first <= to; ++i)
            to = std::max(to, bands[i].second);
        painter.fillRect(QRectF(from, top, to - from, height), shade);
    }
    const QImage &flag = flagImage(painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    for (const Placed &p : placed) {
        const double x0 = std::round(p.x0);
        painter.fillRect(QRectF(x0 - 1, top, 2, height), kInk);
        painter.drawImage(QPointF(x0, top), flag);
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

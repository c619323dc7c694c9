// SPDX-License-Identifier: MIT
#include "chart/chart_overlay.h"

#include "chart/chart_series_cache.h"
#include "model/series_gaps.h"
#include "model/series_statistics.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace ChartOverlay {

namespace {

// Works out the readout's text and draws what lies over the rendered chart. readoutAt makes a time
// line and then one line per series with records; it asks readoutRecord for the record to show and
// readsInGap for the reason when there is none. drawCrosshair lays such lines out in a box and
// counts on the time line being at index 0, which it sets in bold. The drawing functions save the
// painter first and restore it at the end, and nothing is kept between calls.
const QColor kMarkerColor(0x37, 0x47, 0x4F);
const QColor kCrosshairColor(0x45, 0x5A, 0x64);
const QColor kBandFill(0x21, 0x96, 0xF3, 0x30);
const QColor kBandEdge(0x21, 0x96, 0xF3, 0xA0);
const QColor kBoxFill(0xFF, 0xFF, 0xFF, 0xF0);
const QColor kBoxBorder(0x00, 0x00, 0x00, 0x30);
const QColor kText(0x21, 0x21, 0x21);

QFont overlayFont(bool bold = false) {
    QFont font;
    font.setPixelSize(11);
    font.setBold(bold);
    return font;
}

// A small rounded tag with its text centred at (centreX, top).
QRectF drawTag(QPainter &painter, double centreX, double top, const QString &text, bool filled) {
    const QFont font = overlayFont(true);
    const QFontMetricsF metrics(font);
    const double w = metrics.horizontalAdvance(text) + 10;
    const double h = metrics.height() + 2;
    const QRectF box(centreX - w / 2, top, w, h);
    // Pen, brush and font stay changed on return; drawMarkers restores them for its caller.
    painter.setPen(QPen(kMarkerColor, 1.0));
    painter.setBrush(filled ? kMarkerColor : QColor(Qt::white));
    painter.drawRoundedRect(box, 3, 3);
    painter.setPen(filled ? QColor(Qt::white) : kMarkerColor);
    painter.setFont(font);
    painter.drawText(box, Qt::AlignCenter, text);
    return box;
}

} // namespace

namespace {
// Whether the readout finds t inside a gap of `series`.
bool readsInGap(const ChartSeries &series, double t, ChartSeriesCache *cache) {
    const EnergyRecords &records = series.records();
    const double reach = SeriesStatistics::kReadingReach;
    // The cache spares a search through the records; without one the gaps are found anew on each
    // call.
    if (cache)
        return SeriesGaps::inGap(records, cache->gaps(series), t, reach);
    return SeriesGaps::inGap(records, SeriesGaps::find(records), t, reach);
}
} // namespace

// Takes the nearest record, then refuses it when t is out of reach or in a gap. With records from
// 10 to 50 and a reach of 1, t = 51 still reads the last record and t = 51.5 gives -1.
qsizetype readoutRecord(const ChartSeries &series, double t, ChartSeriesCache *cache) {
    const EnergyRecords &records = series.records();
    const qsizetype i = SeriesStatistics::nearestRecord(records, t);
    // Leaves before first() and last(), which need a non-empty list.
    if (i < 0)
        return -1;
    const double first = static_cast<double>(records.first().time());
    const double last = static_cast<double>(records.last().time());
    const double reach = SeriesStatistics::kReadingReach;
    if (t < first - reach || t > last + reach || readsInGap(series, t, cache))
        return -1;
    return i;
}

QList<ReadoutLine> readoutAt(const ChartSeriesList &seriesList, double t, ChartSeriesCache *cache) {
    QList<ReadoutLine> lines;
    // Only the shown time is rounded: at t = 12.6 the line is made for 13, while the series are
    // still read at 12.6.
    lines.append({std::nullopt, QStringLiteral("Time: ") + SeriesStatistics::durationText(std::round(t))});
    for (const ChartSeriesPtr &series : seriesList) {
        // A series without records gets no line at all, not a dash.
        if (!series || series->records().isEmpty())
            continue;
        const qsizetype i = readoutRecord(*series, t, cache);
        QString value;
        // -1 does not say why there is no record, so the gap test is asked again to tell a gap
        // from a time outside the records.
        if (i >= 0)
            value = SeriesStatistics::valueText(series->dataType(), series->getDisplayValue(series->records()[i]));
        else if (readsInGap(*series, t, cache))
            value = SeriesStatistics::noRecordsText();
        else
            value = QStringLiteral("—");
        lines.append({series->lineColor(), series->lineName() + QStringLiteral(": ") + value});
    }
    return lines;
}

QString markerName(int index) { return index == 0 ? QStringLiteral("A") : QStringLiteral("B"); }

void drawMarkers(QPainter &painter, const PlotArea &plot, const AxisRange &xRange,
                 const std::optional<double> (&markers)[2], int activeMarker) {
    if (plot.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The clip reaches 24 above the plot because the name tags start 20 above it.
    painter.setClipRect(QRectF(plot.left, plot.top - 24, plot.width(), plot.height() + 24));
    std::optional<double> shownX[2];
    for (int i = 0; i < 2; ++i) {
        if (!markers[i])
            continue;
        const double exact = ChartPainter::mapXToScreen(*markers[i], xRange, plot);
        // Half a pixel of tolerance keeps a marker on the plot's edge: with the left edge at 90,
        // 89.6 is drawn at 90.5 and 89.4 is skipped. A skipped marker leaves its shownX empty,
        // which the tags below depend on.
        if (exact < plot.left - 0.5 || exact > plot.right + 0.5)
            continue;
        // On the middle of a pixel column, so the thin line stays crisp.
        const double x = std::round(exact) + 0.5;
        shownX[i] = x;
        painter.setPen(QPen(kMarkerColor, i == activeMarker ? 1.6 : 1.0, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(x, plot.top), QPointF(x, plot.bottom));
    }
    // A second loop, so that no marker line runs over a tag.
    for (int i = 0; i < 2; ++i)
        if (shownX[i])
            drawTag(painter, *shownX[i], plot.top - 20, markerName(i), i == activeMarker);
    if (markers[0] && markers[1]) {
        // Δt between the two, centred over them (or over the plot when one is out of view).
        const double a = ChartPainter::mapXToScreen(*markers[0], xRange, plot);
        const double b = ChartPainter::mapXToScreen(*markers[1], xRange, plot);
        // With the plot from 90 to 690 and markers at -500 and 300, the middle is -100 and the tag
        // is centred at 130.
        const double centre = std::clamp((a + b) / 2, plot.left + 40, plot.right - 40);
        // B minus A, so the difference is negative when B lies before A.
        const QString text = QStringLiteral("Δt ") + SeriesStatistics::durationText(*markers[1] - *markers[0]);
        // Two visible markers 80 pixels apart or less get no Δt tag; with either out of view it is
        // drawn whatever the distance.
        if (std::abs(a - b) > 80 || !shownX[0] || !shownX[1])
            drawTag(painter, centre, plot.top + 4, text, false);
    }
    painter.restore();
}

void drawRubberBand(QPainter &painter, const PlotArea &plot, double x0, double x1) {
    // The ends may come in either order, and a drag past the plot stops at its edge: 700 and 300
    // on a plot from 90 to 690 give a band from 300 to 690.
    const double left = std::clamp(std::min(x0, x1), plot.left, plot.right);
    const double right = std::clamp(std::max(x0, x1), plot.left, plot.right);
    painter.save();
    painter.setPen(QPen(kBandEdge, 1.0));
    painter.setBrush(kBandFill);
    painter.drawRect(QRectF(QPointF(left, plot.top), QPointF(right, plot.bottom)));
    painter.restore();
}

void drawCrosshair(QPainter &painter, const PlotArea &plot, const QSizeF &surface, double x, double pointerY,
                   const QList<Dot> &dots, const QList<ReadoutLine> &lines) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(kCrosshairColor, 1.0, Qt::DashLine, Qt::FlatCap));
    painter.drawLine(QPointF(x, plot.top), QPointF(x, plot.bottom));
    for (const Dot &dot : dots) {
        // No clip is set here, so a dot whose value lies outside the value axis would land on the
        // labels or the title.
        if (dot.at.y() < plot.top || dot.at.y() > plot.bottom)
            continue;
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(QColor::fromRgba(dot.color));
        painter.drawEllipse(dot.at, 4, 4);
    }

    const QFont font = overlayFont();
    const QFont bold = overlayFont(true);
    const QFontMetricsF metrics(font);
    const QFontMetricsF boldMetrics(bold);
    const double lineHeight = std::max(metrics.height(), boldMetrics.height()) + 2;
    constexpr double kPad = 8;
    constexpr double kSwatch = 12;
    double textWidth = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Each line is measured in the font it is drawn in, plus 18 for the swatch and its gap if
        // it has a colour. The drawing loop below must use the same sizes.
        const double w = (i == 0 ? boldMetrics : metrics).horizontalAdvance(lines[i].text) +
                         (lines[i].color ? kSwatch + 6 : 0);
        textWidth = std::max(textWidth, w);
    }
    const double w = textWidth + 2 * kPad;
    // The last line needs no spacing of 2 below it, hence the - 2.
    const double h = lineHeight * static_cast<double>(lines.size()) + 2 * kPad - 2;
    // Right of the pointer when it fits, else left of it; never off the surface.
    double left = x + 14;
    // The box may reach 40 past the plot but not past the surface. On a surface 800 wide with the
    // plot ending at 768, a box of 150 at x = 650 would end at 814, so it moves left to 486.
    if (left + w > std::min(surface.width(), plot.right + 40))
        left = x - 14 - w;
    // The inner max keeps the clamp's limits in order: a box wider than the surface starts at 0
    // and is cut on the right.
    left = std::clamp(left, 0.0, std::max(0.0, surface.width() - w));
    // Centred on the pointer but held inside the plot; a box taller than the plot starts at its
    // top.
    const double top = std::clamp(pointerY - h / 2, plot.top, std::max(plot.top, plot.bottom - h));
    const QRectF box(left, top, w, h);
    painter.setPen(QPen(kBoxBorder, 1.0));
    painter.setBrush(kBoxFill);
    painter.drawRoundedRect(box, 5, 5);
    double y = top + kPad;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        double textLeft = left + kPad;
        if (lines[i].color) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(*lines[i].color));
            // The swatch is 3 high and centred on the line without its spacing of 2.
            painter.drawRoundedRect(QRectF(textLeft, y + lineHeight / 2 - 2.5, kSwatch, 3), 1.5, 1.5);
            textLeft += kSwatch + 6;
        }
        painter.setFont(i == 0 ? bold : font);
        painter.setPen(kText);
        // drawText at a point takes the baseline, so the font's ascent is added to the line's top.
        painter.drawText(QPointF(textLeft, y + (i == 0 ? boldMetrics : metrics).ascent() + 1), lines[i].text);
        y += lineHeight;
    }
    painter.restore();
}

} // namespace ChartOverlay

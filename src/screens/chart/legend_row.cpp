// SPDX-License-Identifier: MIT
#include "screens/chart/legend_row.h"

#include "chart/chart_legend.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

LegendRow::LegendRow(QString name, QRgb color, QWidget *parent)
    : QWidget(parent), _name(std::move(name)), _color(color) {
    const int textWidth = static_cast<int>(ChartLegend::kBoxWidth - 2 * ChartLegend::kPadding) - kSwatchWidth - kGap;
    const QFont font = nameFont();
    const QFontMetricsF metrics(font);

    // Wrap into lines of the text width; keep two, the second cut with an
    // ellipsis when more text follows.
    QTextLayout layout(_name, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QPair<int, int>> ranges;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(textWidth);
        ranges.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    if (ranges.isEmpty())
        ranges.append({0, 0});
    _lines << _name.mid(ranges[0].first, ranges[0].second).trimmed();
    if (ranges.size() == 2)
        _lines << _name.mid(ranges[1].first, ranges[1].second).trimmed();
    else if (ranges.size() > 2)
        _lines << metrics.elidedText(_name.mid(ranges[1].first).trimmed(), Qt::ElideRight, textWidth);

    double widest = 0.0;
    for (const QString &line : std::as_const(_lines))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    _width = kSwatchWidth + kGap + std::min(textWidth, static_cast<int>(std::ceil(widest)));

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

QFont LegendRow::nameFont() {
    QFont font;
    font.setPixelSize(10);
    return font;
}

QSize LegendRow::sizeHint() const {
    // Line height 1.0: each line is as tall as the font size; a couple of
    // pixels more keep the descenders of the last line.
    return {_width, std::max<int>(kSwatchHeight, static_cast<int>(_lines.size()) * kLineHeight + 2)};
}

void LegendRow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double textHeight = static_cast<double>(_lines.size()) * kLineHeight;
    // The swatch is centred against the name.
    const QRectF swatch(0, (textHeight - kSwatchHeight) / 2, kSwatchWidth, kSwatchHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(_color));
    painter.drawRoundedRect(swatch, 1.5, 1.5);

    const QFont font = nameFont();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(0, 0, 0, 0.87f));
    // Centre each glyph line within its 10-pixel line box.
    const double baselineOffset = (kLineHeight - metrics.height()) / 2 + metrics.ascent();
    for (qsizetype i = 0; i < _lines.size(); ++i)
        painter.drawText(QPointF(kSwatchWidth + kGap, static_cast<double>(i) * kLineHeight + baselineOffset),
                         _lines[i]);
}


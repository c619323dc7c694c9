// SPDX-License-Identifier: MIT
#include "screens/chart/chart_legend_box.h"

#include "chart/chart_legend.h"
#include "chart/chart_shadow.h"
#include "screens/chart/legend_row.h"

#include <QPainter>
#include <QCoreApplication>
#include <QWheelEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Builds the chart's legend as a fixed-size box with one row per series, and paints its shadow,
// fill and border. Without scrolling, the rows' container sits directly in the box's layout and
// nothing moves afterwards. With scrolling, the container is a plain child of a viewport that
// clips it, and its position follows the scroll bar's value. Each resize then goes through
// layoutViewport(), which fits viewport, container and bar to the new size.
ChartLegendBox::ChartLegendBox(const ChartSeriesList &rows, bool scrolling, double boxHeight, QWidget *parent)
    : QWidget(parent) {
    QList<LegendRow *> legendRows;
    int widestRow = 0;
    for (const auto &series : rows) {
        legendRows.append(new LegendRow(series->lineName(), series->lineColor()));
        widestRow = std::max(widestRow, legendRows.last()->sizeHint().width());
    }
    // The box fits its longest name; a scroll bar takes the right padding.
    _boxWidth = std::min(static_cast<int>(ChartLegend::kBoxWidth),
                         widestRow + 2 * static_cast<int>(ChartLegend::kPadding) + (scrolling ? 4 : 0));
    // Needs _boxWidth, and must come before layoutViewport() below, which measures rect().
    setBoxHeight(boxHeight);
    auto *outer = new QVBoxLayout(this);
    const int padding = static_cast<int>(ChartLegend::kPadding) + kShadowMargin;
    outer->setContentsMargins(padding, padding, padding, padding);
    outer->setSpacing(0);

    _content = new QWidget;
    _content->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (LegendRow *row : std::as_const(legendRows)) {
        column->addWidget(row);
        // A gap of 4 below each row.
        column->addSpacing(4);
    }
    column->addStretch(1);

    if (scrolling) {
        // The rows keep the full text width; the bar lives in the right padding.
        delete column->takeAt(column->count() - 1); // the stretch: a layout's items are its own to delete
        _viewport = new QWidget;
        _viewport->setAttribute(Qt::WA_TranslucentBackground);
        // No layout holds the container from here on, so its place and size change only through
        // layoutViewport() and the valueChanged handler.
        _content->setParent(_viewport);
        outer->addWidget(_viewport);
        _scrollBar = new QScrollBar(Qt::Vertical, this);
        _scrollBar->setObjectName(QStringLiteral("legendScrollBar"));
        _scrollBar->setStyleSheet(QStringLiteral(
            "QScrollBar:vertical { background: transparent; width: 4px; margin: 0; border: none; }"
            "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 0.28); border-radius: 2px; min-height: 16px; }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
        _scrollBar->setCursor(Qt::ArrowCursor);
        _scrollBar->setSingleStep(LegendRow::kLineHeight * 2);
        connect(_scrollBar, &QScrollBar::valueChanged, this, [this](int value) { _content->move(0, -value); });
        layoutViewport();
    } else {
        outer->addWidget(_content, 0, Qt::AlignTop | Qt::AlignLeft);
        outer->addStretch(1);
    }
}

// Does nothing without a viewport. The check covers the scroll bar too, as the constructor creates
// both before its first call here.
void ChartLegendBox::layoutViewport() {
    if (!_viewport)
        return;
    const int padding = static_cast<int>(ChartLegend::kPadding) + kShadowMargin;
    const QRect inner = rect().adjusted(padding, padding, -padding, -padding);
    _viewport->setGeometry(inner);
    const int contentHeight = _content->sizeHint().height();
    _content->setGeometry(0, -_scrollBar->value(), inner.width(), std::max(contentHeight, inner.height()));
    // QRect::right() is the last column inside, so two columns stay free: with an inner right of
    // 109 the bar covers 112 to 115.
    _scrollBar->setGeometry(inner.right() + 3, inner.top(), 4, inner.height());
    _scrollBar->setPageStep(inner.height());
    // Shrinking the range clamps the value, and valueChanged then moves the rows. With 300 of
    // content, growing from 200 to 250 cuts the maximum from 100 to 50, so a value of 80 becomes
    // 50 and no gap opens below the rows.
    _scrollBar->setRange(0, std::max(0, contentHeight - inner.height()));
    _scrollBar->setVisible(_scrollBar->maximum() > 0);
}

void ChartLegendBox::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutViewport();
}

void ChartLegendBox::wheelEvent(QWheelEvent *event) {
    if (_scrollBar && _scrollBar->isVisible()) {
        QCoreApplication::sendEvent(_scrollBar, event);
        // Accepted even when the bar is already at its end, so the wheel does not pass on to the
        // parent widget.
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}

// A negative height counts as 0, and a fraction is rounded: 100.6 gives a box of 101 and a widget
// of 105.
void ChartLegendBox::setBoxHeight(double boxHeight) {
    // The widget is the box plus a margin for its shadow.
    setFixedSize(_boxWidth + 2 * kShadowMargin,
                 static_cast<int>(std::round(std::max(0.0, boxHeight))) + 2 * kShadowMargin);
}

// Works in both modes, because the rows stay direct children of the container wherever that is
// parented.
QList<LegendRow *> ChartLegendBox::rows() const {
    return _content->findChildren<LegendRow *>(QString(), Qt::FindDirectChildrenOnly);
}

QRect ChartLegendBox::boxRect() const {
    return rect().adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

void ChartLegendBox::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    paintShadow(painter, boxRect(), 6, kShadowMargin, 16);
    // Half a pixel inwards puts the 1-wide outline on whole pixels: an edge at 2 is drawn at 2.5
    // and covers 2 to 3.
    const QRectF box = QRectF(boxRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // White at 85 %: the plot shows through faintly.
    painter.setBrush(QColor(255, 255, 255, 217));
    painter.setPen(QPen(QColor(0xBD, 0xBD, 0xBD, 0x80), 1.0));
    painter.drawRoundedRect(box, 6, 6);
}


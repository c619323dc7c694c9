/*
 * Lays out the legend's rows in a box of fixed size and paints that box, with its shadow, behind
 * them. The constructor puts one LegendRow per series into a content widget, which goes either
 * into a scroll area or straight into the outer layout; isScrolling reads that choice back from
 * the scroll area pointer. Painting takes its rectangle from boxRect, so it keeps the same shadow
 * margin as the layout.
 */
#include "widgets/chart/chart_legend_box.h"

#include "widgets/chart/chart_legend.h"
#include "widgets/chart/chart_shadow.h"
#include "widgets/chart/legend_row.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

ChartLegendBox::ChartLegendBox(const ChartSeriesList &rows, bool scrolling, double boxHeight, QWidget *parent)
    : QWidget(parent) {
    // The widget is the box plus a margin for its shadow.
    setFixedSize(static_cast<int>(ChartLegend::kBoxWidth) + 2 * kShadowMargin,
                 static_cast<int>(std::round(std::max(0.0, boxHeight))) + 2 * kShadowMargin);
    auto *outer = new QVBoxLayout(this);
    // The padding counts from the box edge, which lies kShadowMargin inside the widget.
    const int padding = static_cast<int>(ChartLegend::kPadding) + kShadowMargin;
    outer->setContentsMargins(padding, padding, padding, padding);
    outer->setSpacing(0);

    _content = new QWidget;
    _content->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const auto &series : rows) {
        column->addWidget(new LegendRow(series->lineName(), series->lineColor()));
        // A gap of 4 below each row.
        column->addSpacing(4);
    }
    // Takes up spare height, so the rows stay together at the top when the content is stretched.
    column->addStretch(1);

    if (scrolling) {
        _scrollArea = new QScrollArea;
        _scrollArea->setFrameShape(QFrame::NoFrame);
        _scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        _scrollArea->setWidgetResizable(true);
        // Together with the transparent style sheet this lets the painted box show behind the
        // rows.
        _scrollArea->viewport()->setAutoFillBackground(false);
        _scrollArea->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        _scrollArea->setWidget(_content);
        outer->addWidget(_scrollArea);
    } else {
        outer->addWidget(_content, 0, Qt::AlignTop | Qt::AlignLeft);
        outer->addStretch(1);
    }
}

QList<LegendRow *> ChartLegendBox::rows() const {
    // The rows come back in the order they were added, which is their order from top to bottom.
    return _content->findChildren<LegendRow *>(QString(), Qt::FindDirectChildrenOnly);
}

QRect ChartLegendBox::boxRect() const {
    return rect().adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

void ChartLegendBox::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    paintShadow(painter, boxRect(), 6, kShadowMargin, 16);
    // Half a pixel inwards puts the 1-pixel outline on pixel centres, where it stays sharp and
    // inside the box.
    const QRectF box = QRectF(boxRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // White at 85 %: the plot shows through faintly.
    painter.setBrush(QColor(255, 255, 255, 217));
    painter.setPen(QPen(QColor(0xBD, 0xBD, 0xBD, 0x80), 1.0));
    painter.drawRoundedRect(box, 6, 6);
}


// SPDX-License-Identifier: MIT
#pragma once

#include "model/chart_series.h"

#include <QWidget>

class LegendRow;
class QScrollBar;

// The legend box over the chart's top-right corner. In its scrolling mode the
// rows move inside a clipping viewport under the box's own 85 % white fill,
// with a thin scrollbar in the right padding: the rows are not transparent
// children of a scroll area, whose blitting scroll left stale rows behind and
// whose viewport hid the fill.
class ChartLegendBox : public QWidget {
    Q_OBJECT
public:
    ChartLegendBox(const ChartSeriesList &rows, bool scrolling, double boxHeight, QWidget *parent = nullptr);

    bool isScrolling() const { return _scrollBar != nullptr; }
    // Null unless scrolling.
    QScrollBar *scrollBar() const { return _scrollBar; }
    QWidget *viewport() const { return _viewport; }
    QList<LegendRow *> rows() const;
    // A new box height for the same rows (the window's height changed).
    void setBoxHeight(double boxHeight);
    // The box itself, inside the margin kept for its shadow.
    QRect boxRect() const;

    static constexpr int kShadowMargin = 2;

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutViewport();

    QWidget *_content = nullptr;
    QWidget *_viewport = nullptr;
    QScrollBar *_scrollBar = nullptr;
    int _boxWidth = 0; // as wide as the widest row needs, ChartLegend::kBoxWidth at most
};


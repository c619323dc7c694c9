#pragma once

#include "model/chart_series.h"

#include <QWidget>

class LegendRow;
class QScrollArea;

// The legend box over the chart's top-right corner.
class ChartLegendBox : public QWidget {
    Q_OBJECT
public:
    ChartLegendBox(const ChartSeriesList &rows, bool scrolling, double boxHeight, QWidget *parent = nullptr);

    bool isScrolling() const { return _scrollArea != nullptr; }
    QList<LegendRow *> rows() const;
    // The box itself, inside the margin kept for its shadow.
    QRect boxRect() const;

    static constexpr int kShadowMargin = 2;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *_content = nullptr;
    QScrollArea *_scrollArea = nullptr;
};


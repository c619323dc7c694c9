// SPDX-License-Identifier: MIT
#pragma once

#include "widgets/chart/complete_chart_painter.h"

#include <QImage>
#include <QWidget>

#include <memory>

// The surface the chart is painted on; every rebuild hands it a new painter.
// It keeps its rendering for as long as its size and its painter's picture
// stay the same, so a spinner or a dialog above it, or a rebuild that changed
// nothing, is served from that image instead of painting the chart again.
class ChartSurface : public QWidget {
    Q_OBJECT
public:
    explicit ChartSurface(QWidget *parent = nullptr);

    void setChartPainter(std::unique_ptr<CompleteChartPainter> chartPainter);
    CompleteChartPainter *chartPainter() const { return _chartPainter.get(); }
    void setPreferredHeight(int height);

    // How many times the chart itself was painted (not served from the image).
    int renderCount() const { return _renderCount; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void render(QPainter &target);

    std::unique_ptr<CompleteChartPainter> _chartPainter;
    int _preferredHeight = 0;
    QImage _rendering;
    int _renderCount = 0;
};


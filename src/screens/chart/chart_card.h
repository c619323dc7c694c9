// SPDX-License-Identifier: MIT
#pragma once

#include "screens/chart/chart_legend_box.h"
#include "screens/chart/chart_surface.h"
#include "screens/chart/legend_row.h"
#include "screens/chart/window_size_watch.h"

#include <QWidget>

#include <memory>

class ChartSeriesCache;
class ChartViewState;
class OperationState;
class QLabel;
class QToolButton;

// The chart card: the painted chart surface and, laid over it, the legend.
// Rebuilt from the operation state whenever the state asks its views to
// rebuild and whenever the window changes size.
class ChartCard : public QWidget {
    Q_OBJECT
public:
    // With a view state the chart can be zoomed and carries markers.
    ChartCard(OperationState &state, QWidget *parent = nullptr, ChartViewState *viewState = nullptr);

    ChartSurface *surface() const { return _surface; }
    ChartLegendBox *legend() const { return _legend; }
    // "Reset view": over the card's top-left corner while the chart is zoomed.
    QToolButton *resetViewButton() const { return _resetView; }
    // "Clock time": the time axis as the time of day, each series at its
    // own start; offered where some series knows its start.
    QToolButton *clockTimeButton() const { return _clockTime; }
    // On the clock: which series it leaves out (their start is not known).
    QLabel *clockLeftOutLabel() const { return _leftOut; }
    bool isCompact() const { return _compact; }
    // How many times the legend was built anew.
    int legendBuilds() const { return _legendBuilds; }

    // The space kept around the card for its shadow.
    static constexpr int kShadowMargin = 3;

public slots:
    void rebuild();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildChartContent();
    void buildLegend(double maxHeight);
    void placeLegend();
    void placeResetView();

    OperationState &_state;
    ChartSurface *_surface;
    ChartLegendBox *_legend = nullptr;
    QToolButton *_resetView = nullptr;
    QToolButton *_clockTime = nullptr;
    QLabel *_leftOut = nullptr;
    ChartViewState *_viewState = nullptr;
    ChartSeriesList _legendRows;
    int _legendBuilds = 0;
    // Extents and thinned points of the series, kept across rebuilds.
    std::shared_ptr<ChartSeriesCache> _seriesCache;
    bool _compact = false;
    WindowSizeWatch *_windowWatch;
};

// SPDX-License-Identifier: MIT
#pragma once

#include "chart/chart_notes.h"
#include "chart/chart_overlay.h"
#include "chart/chart_painter.h"
#include "screens/chart/chart_gestures.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include "chart/chart_view_state.h"

// The surface the chart is painted on; every rebuild hands it a new painter.
// It keeps its rendering for as long as its size and its painter's picture
// stay the same, so a spinner or a dialog above it, or a rebuild that changed
// nothing, is served from that image instead of painting the chart again.
//
// With a view state it also lets the user explore the chart through its
// gestures (ChartGestures: zoom, pan, band, markers), and the pointer over the
// plot shows a crosshair with the values of every series at that time. The
// markers, the band and the crosshair are drawn over the kept rendering, so
// moving the pointer never repaints the series. A drag moves the lines it drew
// and draws only the strip that comes into view.
class ChartSurface : public QWidget {
    Q_OBJECT
public:
    explicit ChartSurface(QWidget *parent = nullptr);

    void setChartPainter(std::unique_ptr<ChartPainter> chartPainter);
    ChartPainter *chartPainter() const { return _chartPainter.get(); }
    void setPreferredHeight(int height);
    void setViewState(ChartViewState *viewState);
    ChartViewState *viewState() const { return _viewState; }

    // How many times the chart itself was painted (not served from the image).
    int renderCount() const { return _renderCount; }
    // How many frames of a drag shifted the kept lines and drew only the
    // strip that came into view.
    int shiftCount() const { return _shiftCount; }

    // The crosshair's readout lines while the pointer is over the plot.
    QStringList readoutText() const;
    bool showsCrosshair() const { return _gestures.hover().has_value(); }

    // The time axis shown now (the window, or the full range).
    AxisRange shownRange() const;
    // The time at `x` on the surface, on the plot of the last paint pass.
    double timeAt(double x) const;

    // The notes drawn over the chart, each series' seconds placed on the
    // time axis by `axisTimeOf`.
    void setNotes(SeriesNotes notes, ChartNotes::AxisTimeOf axisTimeOf = ChartNotes::identity);
    const SeriesNotes &notes() const { return _notes; }
    // The note under `point` (its text is the tooltip there).
    std::optional<SeriesNote> noteAt(const QPointF &point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A right click on the plot, at this time of the axis.
    void contextMenuRequested(double time, const QPoint &globalPos);

protected:
    bool event(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // While a drag pans, the frame (axes, grid, labels) and the series lines
    // are kept apart: the kept rendering holds the frame alone, which stays,
    // apart from the time axis's ticks and labels; the lines, in an image of
    // their own, move with the drag.
    struct PanLayers {
        QImage lines;
        // What they show.
        PlotArea plot;
        std::optional<AxisRange> primary;
        std::optional<AxisRange> secondary;
        AxisRange time;
    };

    void render(QPainter &target);
    void renderPanLayers(const QSize &pixels, double ratio);
    bool shiftPanLayers(double ratio);
    // The device pixels the series lines may cover.
    QRect linesClip(const PlotArea &plot, double ratio) const;
    // A painter on the kept images starts where the widget does inside its
    // first device pixel.
    void alignToPixels(QPainter &image) const;
    void paintOverlay(QPainter &painter);
    // The crosshair's lines at time t.
    QList<ChartOverlay::ReadoutLine> readoutAt(double t) const;
    void onViewChanged();
    void onGestureEnded();

    std::unique_ptr<ChartPainter> _chartPainter;
    int _preferredHeight = 0;
    QImage _rendering;
    // Where the widget starts inside its first device pixel (0 … 1), as the
    // kept images are drawn.
    QPointF _pixelOffset;
    // The rendering no longer shows the painter's picture.
    bool _renderingStale = true;
    int _renderCount = 0;
    int _shiftCount = 0;
    std::optional<PanLayers> _panLayers;

    QPointer<ChartViewState> _viewState;
    ChartGestures _gestures{*this};
    SeriesNotes _notes;
    ChartNotes::AxisTimeOf _axisTimeOf = ChartNotes::identity;
};

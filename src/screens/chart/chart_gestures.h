// SPDX-License-Identifier: MIT
#pragma once

#include "chart/chart_scales.h"

#include <QObject>
#include <QPointF>
#include <QTimer>

#include <optional>

class ChartSurface;
class QMouseEvent;
class QWheelEvent;

// What the mouse and the wheel do on a chart surface that has a view state:
// the wheel zooms the time axis around the pointer, a drag pans, a drag with
// Shift zooms to the range it covers, a double-click shows everything again,
// a click places a marker, and the pointer over the plot is followed for the
// crosshair. The surface hands its input events here and paints what these
// report (the band, the pointer); the gestures change the view state and ask
// the surface to repaint, and never paint themselves.
class ChartGestures : public QObject {
    Q_OBJECT
public:
    explicit ChartGestures(ChartSurface &surface);

    // The surface's input events. Those returning false did not take the
    // event: it goes on to QWidget's own handler.
    bool mousePress(QMouseEvent *event);
    void mouseMove(QMouseEvent *event);
    bool mouseRelease(QMouseEvent *event);
    bool mouseDoubleClick(QMouseEvent *event);
    bool wheel(QWheelEvent *event);
    void leave();

    // A drag is panning the chart.
    bool panning() const { return _gesture == Gesture::Pan; }
    // A drag with Shift: where it started and where the pointer is, as x on the surface.
    struct Band {
        double from;
        double to;
    };
    std::optional<Band> band() const;
    // The pointer over the plot (crosshair), if it is.
    const std::optional<QPointF> &hover() const { return _hover; }

    // Wheel zoom per notch (one notch in shows this share of the span).
    static constexpr double kZoomPerNotch = 0.8;

signals:
    // The left button went up at the end of a gesture (before the view
    // changes that the gesture makes on release).
    void gestureEnded();

private:
    bool overPlot(const QPointF &pos) const;

    ChartSurface &_surface;
    std::optional<QPointF> _hover;
    // A press of the left button: where, the window then, and what it became.
    enum class Gesture { None, Pending, Pan, Band };
    Gesture _gesture = Gesture::None;
    QPointF _pressAt;
    AxisRange _pressRange;
    double _bandTo = 0.0;
    // A click becomes a marker once no second click made it a double-click.
    QTimer _clickTimer;
    double _clickTime = 0.0;
};

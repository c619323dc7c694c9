// SPDX-License-Identifier: MIT
#include "screens/chart/chart_gestures.h"

#include "chart/chart_view_state.h"
#include "chart/time_window.h"
#include "screens/chart/chart_surface.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWheelEvent>

#include <cmath>
#include <utility>

// A click places its marker only when this timer runs out, which gives mouseDoubleClick() time to
// cancel it. View state and painter are fetched at that moment, since a rebuild may have replaced
// the painter meanwhile.
ChartGestures::ChartGestures(ChartSurface &surface) : _surface(surface) {
    _clickTimer.setSingleShot(true);
    connect(&_clickTimer, &QTimer::timeout, this, [this] {
        ChartViewState *view = _surface.viewState();
        if (view && _surface.chartPainter())
            view->placeMarkerNear(_surface.chartPainter()->seriesList(), _clickTime);
    });
}

// The ends come in drag order, so the second is the smaller one when dragging leftwards.
std::optional<ChartGestures::Band> ChartGestures::band() const {
    if (_gesture != Gesture::Band)
        return std::nullopt;
    return Band{_pressAt.x(), _bandTo};
}

bool ChartGestures::overPlot(const QPointF &pos) const {
    const ChartPainter *painter = _surface.chartPainter();
    if (!painter || painter->seriesList().isEmpty())
        return false;
    const PlotArea &plot = painter->plotArea();
    return !plot.isEmpty() && pos.x() >= plot.left && pos.x() <= plot.right && pos.y() >= plot.top &&
           pos.y() <= plot.bottom;
}

bool ChartGestures::mousePress(QMouseEvent *event) {
    if (!_surface.viewState() || event->button() != Qt::LeftButton || !overPlot(event->position()))
        return false;
    _gesture = Gesture::Pending;
    _pressAt = event->position();
    // The range at the press is kept as the fixed base for panning; see mouseMove().
    _pressRange = _surface.shownRange();
    _bandTo = _pressAt.x();
    event->accept();
    return true;
}

void ChartGestures::mouseMove(QMouseEvent *event) {
    const QPointF pos = event->position();
    const std::optional<QPointF> hover = overPlot(pos) ? std::optional<QPointF>(pos) : std::nullopt;
    const bool hoverChanged = hover != _hover;
    _hover = hover;
    if (_gesture == Gesture::Pending && (event->buttons() & Qt::LeftButton) &&
        (pos - _pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        // Shift is read when the drag distance is reached, not at the press, and the choice then
        // holds until the gesture ends.
        _gesture = (event->modifiers() & Qt::ShiftModifier) ? Gesture::Band : Gesture::Pan;
        if (_gesture == Gesture::Pan)
            _surface.setCursor(Qt::ClosedHandCursor);
    }
    ChartViewState *view = _surface.viewState();
    const ChartPainter *painter = _surface.chartPainter();
    if (_gesture == Gesture::Pan && view && painter) {
        const PlotArea &plot = painter->plotArea();
        // A range of 100 over 500 pixels gives 0.2 per pixel; dragging 50 pixels right shifts the
        // window by -10, bringing in earlier times. Working from the press range and the total
        // distance keeps rounding from adding up over many moves.
        const double perPixel = (_pressRange.max - _pressRange.min) / std::max(1.0, plot.width());
        const AxisRange full = painter->fullTimeRange();
        // The chart moves by whole device pixels, also at 125 % or 150 %: a
        // frame then moves the picture it has instead of painting it anew.
        const double ratio = _surface.devicePixelRatioF();
        // At a ratio of 1.5, a move of 7 becomes 10.5 device pixels, rounds to 11 and gives 7.33.
        const double moved = std::round((pos.x() - _pressAt.x()) * ratio) / ratio;
        view->setWindow(TimeWindow::panBy(_pressRange, -moved * perPixel, full), full);
        _surface.update();
        return;
    }
    if (_gesture == Gesture::Band) {
        _bandTo = pos.x();
        _surface.update();
        return;
    }
    // Repaints for each move over the plot and once more when the pointer leaves it.
    if (hoverChanged || _hover)
        _surface.update();
}

bool ChartGestures::mouseRelease(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || _gesture == Gesture::None)
        return false;
    // Cleared before gestureEnded() is emitted, so receivers already find no band. The release
    // after a double-click finds no gesture and returns early, so it cannot restart the click
    // timer.
    const Gesture gesture = std::exchange(_gesture, Gesture::None);
    _surface.unsetCursor();
    emit gestureEnded();
    ChartViewState *view = _surface.viewState();
    const ChartPainter *painter = _surface.chartPainter();
    if (gesture == Gesture::Band && view && painter && std::abs(_bandTo - _pressAt.x()) >= 3) {
        const AxisRange full = painter->fullTimeRange();
        view->setWindow(TimeWindow::spanning(_surface.timeAt(_pressAt.x()), _surface.timeAt(_bandTo), full), full);
    } else if (gesture == Gesture::Pending) {
        // Converted to a time now, because the shown range may change before the timer fires.
        _clickTime = _surface.timeAt(_pressAt.x());
        _clickTimer.start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    }
    _surface.update();
    event->accept();
    return true;
}

bool ChartGestures::mouseDoubleClick(QMouseEvent *event) {
    ChartViewState *view = _surface.viewState();
    if (!view || event->button() != Qt::LeftButton || !overPlot(event->position()))
        return false;
    _clickTimer.stop();
    _gesture = Gesture::None;
    view->resetView();
    event->accept();
    return true;
}

bool ChartGestures::wheel(QWheelEvent *event) {
    ChartViewState *view = _surface.viewState();
    const ChartPainter *painter = _surface.chartPainter();
    if (!view || !painter || !overPlot(event->position()))
        return false;
    // One notch is 120 units, so a fine-grained device sending 30 zooms by a quarter notch; the
    // power makes four of those multiply to one full step, and negative values zoom the opposite
    // way.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) {
        // A purely horizontal scroll changes nothing here; ignoring the event lets Qt offer it to
        // the parent widget.
        event->ignore();
        return true;
    }
    const AxisRange full = painter->fullTimeRange();
    const double anchor = _surface.timeAt(event->position().x());
    view->setWindow(TimeWindow::zoomAround(_surface.shownRange(), anchor, std::pow(kZoomPerNotch, notches), full),
                    full);
    event->accept();
    return true;
}

void ChartGestures::leave() {
    if (_hover) {
        _hover.reset();
        _surface.update();
    }
}

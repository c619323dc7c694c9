// SPDX-License-Identifier: MIT
#include "screens/chart/chart_surface.h"

#include "chart/chart_overlay.h"
#include "chart/chart_view_state.h"
#include "chart/time_window.h"
#include "screens/shell/region_capture.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>
#include <cstring>

ChartSurface::ChartSurface(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(&_gestures, &ChartGestures::gestureEnded, this, &ChartSurface::onGestureEnded);
}

void ChartSurface::setViewState(ChartViewState *viewState) {
    if (_viewState)
        disconnect(_viewState, nullptr, this, nullptr);
    _viewState = viewState;
    setMouseTracking(viewState != nullptr);
    if (viewState) {
        connect(viewState, &ChartViewState::viewChanged, this, &ChartSurface::onViewChanged);
        connect(viewState, &ChartViewState::markersChanged, this, qOverload<>(&QWidget::update));
    }
    onViewChanged();
}

void ChartSurface::setChartPainter(std::unique_ptr<ChartPainter> chartPainter) {
    if (chartPainter && _viewState)
        chartPainter->setTimeWindow(_viewState->window());
    const bool samePicture = _chartPainter && chartPainter && chartPainter->drawsSameAs(*_chartPainter);
    _chartPainter = std::move(chartPainter);
    if (samePicture)
        return;
    _panLayers.reset();
    _renderingStale = true;
    update();
}

void ChartSurface::onViewChanged() {
    if (!_chartPainter)
        return;
    const std::optional<AxisRange> window = _viewState ? _viewState->window() : std::nullopt;
    if (window == _chartPainter->timeWindow())
        return;
    _chartPainter->setTimeWindow(window);
    _renderingStale = true;
    update();
}

void ChartSurface::setPreferredHeight(int height) {
    _preferredHeight = std::max(0, height);
    // Asks for this height and takes less when the page offers less.
    setMaximumHeight(_preferredHeight);
    updateGeometry();
}

QSize ChartSurface::sizeHint() const {
    return {200, _preferredHeight};
}
QSize ChartSurface::minimumSizeHint() const {
    return {0, 0};
}

void ChartSurface::render(QPainter &target) {
    ++_renderCount;
    // With series the painter covers every pixel with the chart's own white
    // background; without, it draws nothing and the card's white is filled
    // here (a second fill of every pixel would cost each frame of a drag).
    if (_chartPainter && !_chartPainter->seriesList().isEmpty())
        _chartPainter->paint(target, size());
    else
        target.fillRect(rect(), Qt::white);
}

void ChartSurface::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    // The kept image serves a painter that maps logical pixels to device
    // pixels at this widget's own ratio (the screen); anything else (a capture
    // at another ratio, a rotated painter) gets the chart painted directly.
    // At 125 % or 150 % the widget can start part-way into a device pixel:
    // the image is drawn with that same offset, so that it is still copied
    // to whole device pixels.
    const QTransform device = painter.deviceTransform();
    const double ratio = devicePixelRatioF();
    const bool blits = device.type() <= QTransform::TxScale && device.m11() == ratio && device.m22() == ratio;
    if (!blits) {
        _renderingStale = true;
        render(painter);
        paintOverlay(painter);
        return;
    }
    const QPointF offset(device.dx() - std::floor(device.dx()), device.dy() - std::floor(device.dy()));
    const QSize pixels(static_cast<int>(std::ceil(width() * ratio + offset.x())),
                       static_cast<int>(std::ceil(height() * ratio + offset.y())));
    if (_rendering.size() != pixels || _rendering.devicePixelRatio() != ratio || offset != _pixelOffset) {
        // The chart is opaque: an image without alpha is copied to the
        // window's backing store as it is, not blended into it.
        _rendering = QImage(pixels, QImage::Format_RGB32);
        _rendering.setDevicePixelRatio(ratio);
        _pixelOffset = offset;
        _panLayers.reset();
        _renderingStale = true;
    }
    // A new picture at the same size is painted into the same pixels: a
    // fresh image of a full window would cost thousands of page faults on
    // every frame of a drag.
    if (_renderingStale) {
        _renderingStale = false;
        const bool panning = _gestures.panning() && _chartPainter && !_chartPainter->seriesList().isEmpty();
        if (_chartPainter)
            _chartPainter->setPanning(panning);
        if (panning) {
            if (!shiftPanLayers(ratio))
                renderPanLayers(pixels, ratio);
        } else {
            _panLayers.reset();
            QPainter image(&_rendering);
            alignToPixels(image);
            render(image);
        }
    }
    painter.setClipRegion(event->region());
    painter.drawImage(-offset / ratio, _rendering);
    if (_panLayers) {
        const QRect lines = linesClip(_panLayers->plot, ratio);
        painter.drawImage(QRectF((QPointF(lines.topLeft()) - offset) / ratio, QSizeF(lines.size()) / ratio),
                          _panLayers->lines, QRectF(lines));
    }
    paintOverlay(painter);
}

QRect ChartSurface::linesClip(const PlotArea &plot, double ratio) const {
    // As the line raster rounds the plot to device pixels.
    return QRectF(QPointF(plot.left, plot.top) * ratio + _pixelOffset,
                  QPointF(plot.right, plot.bottom) * ratio + _pixelOffset)
               .toRect() &
           QRect(QPoint(0, 0), _rendering.size());
}

void ChartSurface::alignToPixels(QPainter &image) const {
    image.translate(_pixelOffset / _rendering.devicePixelRatio());
}

void ChartSurface::renderPanLayers(const QSize &pixels, double ratio) {
    ++_renderCount;
    if (!_panLayers) {
        _panLayers.emplace();
        _panLayers->lines = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        _panLayers->lines.setDevicePixelRatio(ratio);
    }
    PanLayers &layers = *_panLayers;
    {
        QPainter frame(&_rendering);
        alignToPixels(frame);
        _chartPainter->paintFrame(frame, size());
    }
    layers.lines.fill(0);
    {
        QPainter lines(&layers.lines);
        alignToPixels(lines);
        _chartPainter->paintLines(lines, size(), rect());
    }
    layers.plot = _chartPainter->plotArea();
    layers.primary = _chartPainter->primaryYRange();
    layers.secondary = _chartPainter->secondaryYRange();
    layers.time = _chartPainter->xRange();
}

bool ChartSurface::shiftPanLayers(double ratio) {
    if (!_panLayers)
        return false;
    PanLayers &layers = *_panLayers;
    _chartPainter->layout(size());
    const PlotArea &plot = _chartPainter->plotArea();
    const AxisRange &time = _chartPainter->xRange();
    // Only a move of the time axis by whole device pixels, with the value
    // axes and the plot as they were, is a shift.
    if (plot.left != layers.plot.left || plot.right != layers.plot.right || plot.top != layers.plot.top ||
        plot.bottom != layers.plot.bottom || _chartPainter->primaryYRange() != layers.primary ||
        _chartPainter->secondaryYRange() != layers.secondary || plot.isEmpty())
        return false;
    const double span = time.max - time.min;
    const double keptSpan = layers.time.max - layers.time.min;
    if (!(span > 0) || std::abs(span - keptSpan) > span * 1e-9)
        return false;
    const QRect clip = linesClip(plot, ratio);
    const double exact = (layers.time.min - time.min) / span * plot.width() * ratio;
    const double whole = std::round(exact);
    if (std::abs(exact - whole) > 1e-3 || !(std::abs(whole) < clip.width()))
        return false;
    const int shift = static_cast<int>(whole);

    // The lines move with the time axis; the columns that come into view are
    // cleared and drawn.
    const int kept = clip.width() - std::abs(shift);
    const int from = shift > 0 ? clip.left() : clip.left() - shift;
    const int to = shift > 0 ? clip.left() + shift : clip.left();
    const int exposed = shift > 0 ? clip.left() : clip.left() + kept;
    for (int y = clip.top(); y <= clip.bottom(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(layers.lines.scanLine(y));
        std::memmove(row + to, row + from, static_cast<std::size_t>(kept) * sizeof(quint32));
        std::fill_n(row + exposed, std::abs(shift), 0u);
    }
    {
        QPainter lines(&layers.lines);
        alignToPixels(lines);
        const double left = (exposed - _pixelOffset.x()) / ratio;
        const double right = (exposed + std::abs(shift) - _pixelOffset.x()) / ratio;
        _chartPainter->paintLines(lines, size(), QRectF(QPointF(left, plot.top), QPointF(right, plot.bottom)));
    }
    // The frame changes only in the time axis's ticks and labels, under the plot.
    {
        QPainter frame(&_rendering);
        alignToPixels(frame);
        frame.setClipRect(QRectF(0, plot.bottom - 2, width(), height() - (plot.bottom - 2)));
        _chartPainter->paintFrame(frame, size());
    }
    layers.time = time;
    ++_shiftCount;
    return true;
}

// --- exploring ---------------------------------------------------------------
// The gestures live in ChartGestures; here is what the surface shows of them.

AxisRange ChartSurface::shownRange() const {
    if (!_chartPainter)
        return {};
    if (_chartPainter->timeWindow())
        return *_chartPainter->timeWindow();
    return _chartPainter->fullTimeRange();
}

double ChartSurface::timeAt(double x) const {
    const PlotArea &plot = _chartPainter->plotArea();
    return TimeWindow::timeAtScreen(x, shownRange(), plot.left, plot.right);
}

void ChartSurface::paintOverlay(QPainter &painter) {
    if (!_chartPainter || !_viewState || _chartPainter->seriesList().isEmpty())
        return;
    const PlotArea &plot = _chartPainter->plotArea();
    const AxisRange range = shownRange();
    painter.save();
    painter.setClipping(false);
    ChartNotes::draw(painter, plot, ChartNotes::place(_notes, _axisTimeOf, plot, range), _notes);
    ChartOverlay::drawMarkers(painter, plot, range, _viewState->markers(), _viewState->activeMarker());
    const std::optional<ChartGestures::Band> band = _gestures.band();
    if (band)
        ChartOverlay::drawRubberBand(painter, plot, band->from, band->to);
    // The crosshair follows the pointer; a captured picture leaves it out.
    const std::optional<QPointF> &hover = _gestures.hover();
    if (hover && !band && !RegionCapture::isCapturing()) {
        const double t = timeAt(hover->x());
        QList<ChartOverlay::Dot> dots;
        for (const ChartSeriesPtr &series : _chartPainter->seriesList()) {
            const qsizetype i = series ? ChartOverlay::readoutRecord(*series, t, &_chartPainter->seriesCache()) : -1;
            if (i < 0)
                continue;
            const EnergyModel &record = series->records()[i];
            if (const auto at = _chartPainter->screenPointOf(*series, static_cast<double>(record.time()),
                                                             series->getDisplayValue(record)))
                dots.append({*at, series->lineColor()});
        }
        ChartOverlay::drawCrosshair(painter, plot, size(), hover->x(), hover->y(), dots, readoutAt(t));
    }
    painter.restore();
}

QStringList ChartSurface::readoutText() const {
    QStringList lines;
    const std::optional<QPointF> &hover = _gestures.hover();
    if (!hover || !_chartPainter)
        return lines;
    for (const auto &line : readoutAt(timeAt(hover->x())))
        lines.append(line.text);
    return lines;
}

QList<ChartOverlay::ReadoutLine> ChartSurface::readoutAt(double t) const {
    QList<ChartOverlay::ReadoutLine> lines =
        ChartOverlay::readoutAt(_chartPainter->seriesList(), t, &_chartPainter->seriesCache());
    // On the clock the pointer's time reads as the time of day.
    const QString clock = ChartScales::pointedTimeText(t, _chartPainter->timeLabels(), shownRange());
    if (!clock.isEmpty() && !lines.isEmpty())
        lines.first().text = QStringLiteral("Time: ") + clock;
    return lines;
}

void ChartSurface::mousePressEvent(QMouseEvent *event) {
    if (!_gestures.mousePress(event))
        QWidget::mousePressEvent(event);
}

void ChartSurface::mouseMoveEvent(QMouseEvent *event) {
    _gestures.mouseMove(event);
}

void ChartSurface::mouseReleaseEvent(QMouseEvent *event) {
    if (!_gestures.mouseRelease(event))
        QWidget::mouseReleaseEvent(event);
}

void ChartSurface::onGestureEnded() {
    if (_panLayers) {
        // During the drag long series were drawn from points thinned for the
        // whole drag; at rest the chart is painted whole again, thinned for
        // the window it shows.
        _panLayers.reset();
        _renderingStale = true;
    }
}

void ChartSurface::mouseDoubleClickEvent(QMouseEvent *event) {
    if (!_gestures.mouseDoubleClick(event))
        QWidget::mouseDoubleClickEvent(event);
}

void ChartSurface::wheelEvent(QWheelEvent *event) {
    if (!_gestures.wheel(event))
        QWidget::wheelEvent(event);
}

void ChartSurface::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    _gestures.leave();
}

// --- notes ---------------------------------------------------------------------

void ChartSurface::setNotes(SeriesNotes notes, ChartNotes::AxisTimeOf axisTimeOf) {
    _notes = std::move(notes);
    _axisTimeOf = std::move(axisTimeOf);
    update();
}

std::optional<SeriesNote> ChartSurface::noteAt(const QPointF &point) const {
    if (!_chartPainter || _chartPainter->seriesList().isEmpty())
        return std::nullopt;
    const PlotArea &plot = _chartPainter->plotArea();
    const std::optional<qsizetype> at =
        ChartNotes::noteAt(ChartNotes::place(_notes, _axisTimeOf, plot, shownRange()), plot, point);
    return at ? std::optional<SeriesNote>(_notes[*at]) : std::nullopt;
}

bool ChartSurface::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        if (const std::optional<SeriesNote> note = noteAt(help->pos()))
            QToolTip::showText(help->globalPos(), note->note.text, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void ChartSurface::contextMenuEvent(QContextMenuEvent *event) {
    if (!_chartPainter || _chartPainter->seriesList().isEmpty() || !_viewState)
        return;
    const PlotArea &plot = _chartPainter->plotArea();
    if (event->pos().x() < plot.left || event->pos().x() > plot.right || event->pos().y() < plot.top ||
        event->pos().y() > plot.bottom)
        return;
    emit contextMenuRequested(timeAt(event->pos().x()), event->globalPos());
}

// SPDX-License-Identifier: MIT
#include "widgets/chart/chart_surface.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

ChartSurface::ChartSurface(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ChartSurface::setChartPainter(std::unique_ptr<CompleteChartPainter> chartPainter) {
    const bool samePicture = _chartPainter && chartPainter && chartPainter->drawsSameAs(*_chartPainter);
    _chartPainter = std::move(chartPainter);
    if (samePicture)
        return;
    _rendering = QImage();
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
    // The chart's own background is white; without series the painter draws
    // nothing, so the card's white shows.
    target.fillRect(rect(), Qt::white);
    if (_chartPainter)
        _chartPainter->paint(target, size());
}

void ChartSurface::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    // The kept image serves a painter that maps logical pixels to whole device
    // pixels at this widget's own ratio (the screen); anything else (a capture
    // at another ratio, a rotated painter) gets the chart painted directly.
    const QTransform device = painter.deviceTransform();
    const double ratio = devicePixelRatioF();
    const bool blits = device.type() <= QTransform::TxScale && device.m11() == ratio && device.m22() == ratio &&
                       device.dx() == std::round(device.dx()) && device.dy() == std::round(device.dy());
    if (!blits) {
        _rendering = QImage();
        render(painter);
        return;
    }
    const QSize pixels(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));
    if (_rendering.size() != pixels || _rendering.devicePixelRatio() != ratio) {
        _rendering = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        _rendering.setDevicePixelRatio(ratio);
        QPainter image(&_rendering);
        render(image);
    }
    painter.setClipRegion(event->region());
    painter.drawImage(QPointF(0, 0), _rendering);
}


// SPDX-License-Identifier: MIT
#include "screens/shell/region_capture.h"

#include <QBuffer>
#include <QCoro/QCoroTimer>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cmath>

using namespace std::chrono_literals;

// Draws a widget into an off-screen image at a chosen pixel ratio and encodes it as PNG bytes.
// capture() passes its guarded pointer to captureLater(), which waits, calls grab() and encodes;
// grab() sizes the image here and raises a counter that isCapturing() reads while the widgets
// paint. Sides round up after 1e-9 is taken off, so 100.5 at 2.0 gives 201 and floating-point
// noise above a whole number adds no pixel.
QSize RegionCapture::imageSizeFor(QSizeF logicalSize, qreal pixelRatio) {
    return {static_cast<int>(std::ceil(logicalSize.width() * pixelRatio - 1e-9)),
            static_cast<int>(std::ceil(logicalSize.height() * pixelRatio - 1e-9))};
}

namespace {
int capturesUnderWay = 0;
} // namespace

bool RegionCapture::isCapturing() { return capturesUnderWay > 0; }

QImage RegionCapture::grab(QWidget *region, qreal pixelRatio) {
    if (!region || !region->isVisible() || region->width() <= 0 || region->height() <= 0)
        return {};
    QImage image(imageSizeFor(region->size(), pixelRatio), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // Lets the painter keep to the region's logical coordinates: at 2.0, a region 100 wide fills
    // 200 pixels.
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ++capturesUnderWay;
    region->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    --capturesUnderWay;
    return image;
}

QCoro::Task<std::optional<QByteArray>> RegionCapture::capture(qreal pixelRatio) const {
    return captureLater(_region, pixelRatio);
}

// Static, with the pointer taken by value, so nothing here depends on the handle after the wait. A
// region destroyed meanwhile reads as null, and grab() answers with a null image.
QCoro::Task<std::optional<QByteArray>> RegionCapture::captureLater(QPointer<QWidget> region, qreal pixelRatio) {
    co_await QCoro::sleepFor(50ms);
    const QImage image = grab(region, pixelRatio);
    if (image.isNull())
        co_return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        co_return std::nullopt;
    co_return png;
}

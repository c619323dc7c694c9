// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QWidget>

#include <optional>

// A capture handle bound to one region of the window (a widget): draws it
// off-screen at a pixel ratio and encodes the pixels as PNG.
class RegionCapture {
public:
    explicit RegionCapture(QWidget *region = nullptr) : _region(region) {}
    void bind(QWidget *region) { _region = region; }
    QWidget *region() const { return _region; }

    // Waits 50 ms, then draws the region. Nothing when the region is gone or
    // not laid out.
    QCoro::Task<std::optional<QByteArray>> capture(qreal pixelRatio = 2.0) const;

    // The region drawn at once, or a null image.
    static QImage grab(QWidget *region, qreal pixelRatio);
    // True while a region is being drawn for a capture: what only helps the
    // pointer (a crosshair, a hover readout) stays out of the picture.
    static bool isCapturing();

    // The next whole pixel above each side times the ratio.
    static QSize imageSizeFor(QSizeF logicalSize, qreal pixelRatio);

private:
    static QCoro::Task<std::optional<QByteArray>> captureLater(QPointer<QWidget> region, qreal pixelRatio);

    QPointer<QWidget> _region;
};

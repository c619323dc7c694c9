// SPDX-License-Identifier: MIT
#include "shell/icons.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

namespace {
// Reads each icon from the resources once. A missing one is cached as empty bytes, so the warning
// appears once per name and later calls get the empty result. The cache has no lock, so calls
// belong on one thread.
QByteArray svgSource(const QString &name) {
    static QHash<QString, QByteArray> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        QFile file(QStringLiteral(":/icons/%1.svg").arg(name));
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        else
            qWarning("missing icon %s", qPrintable(name));
        it = cache.insert(name, bytes);
    }
    return *it;
}
QByteArray tinted(const QString &name, const QColor &color) {
    // A copy of the cached bytes; replace detaches it, so the cache keeps the untinted source for
    // other colours.
    QByteArray svg = svgSource(name);
    // HexRgb leaves out the alpha: half-transparent red becomes "#ff0000". Callers therefore apply
    // the alpha as painter opacity.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    return svg;
}

// Draws the icon at whatever size and pixel ratio it is asked for.
class TintedSvgEngine : public QIconEngine {
public:
    TintedSvgEngine(QString name, QColor color) : _name(std::move(name)), _color(std::move(color)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override {
        QSvgRenderer renderer(tinted(_name, _color));
        painter->save();
        // Multiplied into the painter's own opacity, not set over it: 1.0 with an alpha of 0.5
        // gives 0.5, or 0.2 when disabled.
        painter->setOpacity(painter->opacity() * _color.alphaF() * (mode == QIcon::Disabled ? 0.4 : 1.0));
        // Square glyph at the left of a wider box: a wide icon size leaves a
        // gap between the glyph and a button's label.
        const int side = std::min(rect.width(), rect.height());
        // A 40 by 24 box gets a 24-pixel glyph at its left edge; a 24 by 40 box gets it 8 pixels
        // down, centred in height.
        renderer.render(painter, QRectF(rect.left(), rect.top() + (rect.height() - side) / 2.0, side, side));
        painter->restore();
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        const QSize px = (QSizeF(size) * scale).toSize();
        QPixmap pm(px);
        // A new pixmap has undefined contents, so it is cleared before drawing.
        pm.fill(Qt::transparent);
        {
            QPainter painter(&pm);
            paint(&painter, QRect(QPoint(0, 0), px), mode, state);
        }
        // Set after painting: with the ratio already in place the painter would count in logical
        // units, and a rectangle given in pixels would come out too large.
        pm.setDevicePixelRatio(scale);
        return pm;
    }
    QIconEngine *clone() const override { return new TintedSvgEngine(_name, _color); }

private:
    QString _name;
    QColor _color;
};
} // namespace

namespace Icons {
// Gives a fixed raster for one size and ratio: 24 at a ratio of 1.5 is drawn as 36 pixels. If the
// SVG is missing or invalid, the result is a transparent pixmap of the same size, not a null one.
QPixmap pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio) {
    const QByteArray svg = tinted(name, color);
    const int px = qRound(size * devicePixelRatio);
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    if (renderer.isValid()) {
        QPainter painter(&pm);
        painter.setOpacity(color.alphaF());
        renderer.render(&painter, QRectF(0, 0, px, px));
    }
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

// QIcon takes ownership of the engine, which draws again for each size asked for instead of
// scaling one raster.
QIcon icon(const QString &name, const QColor &color) { return QIcon(new TintedSvgEngine(name, color)); }
} // namespace Icons

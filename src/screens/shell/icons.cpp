// SPDX-License-Identifier: MIT
#include "screens/shell/icons.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QResource>

#include <algorithm>
#include <iterator>

namespace {
// The masks bundled as ":/icons/<name>@<pixels>.mask": every icon at each
// of these sizes, rendered at build time, two bytes a pixel (how white, how
// opaque).
constexpr const char *kMaskNames[] = {JOULIX_ICON_NAMES};
constexpr int kMaskSizes[] = {JOULIX_ICON_SIZES};

// The mask of `name` at `pixels` (white level in red, green and blue, and the
// opacity): the rendered size itself where there is one, otherwise the next
// larger one scaled down (or the largest scaled up).
QImage maskAt(const QString &name, int pixels) {
    if (pixels <= 0)
        return {};
    const int *best = std::lower_bound(std::begin(kMaskSizes), std::end(kMaskSizes), pixels);
    if (best == std::end(kMaskSizes))
        best = std::prev(std::end(kMaskSizes));
    const int side = *best;
    const QByteArray bytes = QResource(QStringLiteral(":/icons/%1@%2.mask").arg(name).arg(side)).uncompressedData();
    if (bytes.size() != qsizetype(side) * side * 2) {
        qWarning("missing icon %s", qPrintable(name));
        return {};
    }
    QImage mask(side, side, QImage::Format_ARGB32);
    const auto *from = reinterpret_cast<const uchar *>(bytes.constData());
    for (int y = 0; y < side; ++y) {
        auto *to = reinterpret_cast<QRgb *>(mask.scanLine(y));
        for (int x = 0; x < side; ++x, from += 2)
            to[x] = qRgba(from[0], from[0], from[0], from[1]);
    }
    if (side != pixels)
        mask = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                   .scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_ARGB32);
    return mask;
}

// The mask in `color` (its alpha included), `opacity` on top. A mask pixel's
// grey level says how much of it is the icon's own white (a check mark on a
// filled disc) rather than the tint: black takes the tint, white stays white,
// antialiased edges between the two blend.
QImage tinted(const QString &name, const QColor &color, int pixels, qreal opacity) {
    const QImage mask = maskAt(name, pixels);
    if (mask.isNull())
        return mask;
    QImage image(mask.size(), QImage::Format_ARGB32);
    const double alpha = color.alphaF() * opacity;
    auto mix = [](int tint, int white) { return (tint * (255 - white) + 255 * white + 127) / 255; };
    for (int y = 0; y < mask.height(); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
        auto *to = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < mask.width(); ++x) {
            const int white = qRed(from[x]);
            to[x] = qRgba(mix(color.red(), white), mix(color.green(), white), mix(color.blue(), white),
                          qRound(qAlpha(from[x]) * alpha));
        }
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Draws the icon at whatever size and pixel ratio it is asked for.
class TintedIconEngine : public QIconEngine {
public:
    TintedIconEngine(QString name, QColor color) : _name(std::move(name)), _color(std::move(color)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override {
        // Square glyph at the left of a wider box: a wide icon size leaves a
        // gap between the glyph and a button's label.
        const int side = std::min(rect.width(), rect.height());
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QImage glyph = tinted(_name, _color, qRound(side * ratio), mode == QIcon::Disabled ? 0.4 : 1.0);
        if (glyph.isNull())
            return;
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(QRectF(rect.left(), rect.top() + (rect.height() - side) / 2.0, side, side), glyph);
        painter->restore();
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        const QSize px = (QSizeF(size) * scale).toSize();
        QPixmap pm(px);
        pm.fill(Qt::transparent);
        {
            QPainter painter(&pm);
            paint(&painter, QRect(QPoint(0, 0), px), mode, state);
        }
        pm.setDevicePixelRatio(scale);
        return pm;
    }
    QIconEngine *clone() const override { return new TintedIconEngine(_name, _color); }

private:
    QString _name;
    QColor _color;
};
} // namespace

namespace Icons {
QPixmap pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio) {
    const int px = qRound(size * devicePixelRatio);
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    const QImage glyph = tinted(name, color, px, 1.0);
    if (!glyph.isNull())
        pm = QPixmap::fromImage(glyph);
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

QIcon icon(const QString &name, const QColor &color) {
    return QIcon(new TintedIconEngine(name, color));
}

QStringList names() {
    QStringList all;
    for (const char *name : kMaskNames)
        all << QLatin1String(name);
    all.sort();
    return all;
}
} // namespace Icons

// SPDX-License-Identifier: MIT
#include "screens/shell/icons.h"

#include <QDir>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <map>

namespace {
// The masks bundled as ":/icons/<name>@<pixels>.png", found once, by name.
using MaskSizes = std::map<int, QString>; // pixel size -> resource path

const QHash<QString, MaskSizes> &maskIndex() {
    static const QHash<QString, MaskSizes> index = [] {
        QHash<QString, MaskSizes> found;
        const QDir dir(QStringLiteral(":/icons"));
        for (const QString &file : dir.entryList(QDir::Files)) {
            const qsizetype at = file.lastIndexOf(QLatin1Char('@'));
            if (at <= 0 || !file.endsWith(QLatin1String(".png")))
                continue;
            bool ok = false;
            const int pixels = file.mid(at + 1, file.size() - at - 5).toInt(&ok);
            if (ok && pixels > 0)
                found[file.left(at)][pixels] = dir.filePath(file);
        }
        return found;
    }();
    return index;
}

// The mask of `name` at `pixels`: the rendered size itself where there is one,
// otherwise the next larger one scaled down (or the largest scaled up).
QImage maskAt(const QString &name, int pixels) {
    const auto sizes = maskIndex().constFind(name);
    if (sizes == maskIndex().cend() || sizes->empty() || pixels <= 0) {
        qWarning("missing icon %s", qPrintable(name));
        return {};
    }
    auto best = sizes->lower_bound(pixels);
    if (best == sizes->end())
        best = std::prev(sizes->end());
    QImage mask = QImage(best->second).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (best->first != pixels)
        mask = mask.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return mask.convertToFormat(QImage::Format_ARGB32);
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
        const QImage glyph =
            tinted(_name, _color, qRound(side * ratio), mode == QIcon::Disabled ? 0.4 : 1.0);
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

QIcon icon(const QString &name, const QColor &color) { return QIcon(new TintedIconEngine(name, color)); }

QStringList names() {
    QStringList all = maskIndex().keys();
    all.sort();
    return all;
}
} // namespace Icons

// SPDX-License-Identifier: MIT
#include "chart/line_raster.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#if defined(__GNUC__) && defined(__x86_64__)
#define JOULIX_LINE_RASTER_AVX2 1
#else
#define JOULIX_LINE_RASTER_AVX2 0
#endif

namespace {

// Larger layers than this (in device pixels) are not worth a scratch buffer;
// such a surface falls back to the painter's own strokes.
constexpr qint64 kMaxLayerPixels = 64LL * 1024 * 1024;

// x · a / 255 on the four channels of a premultiplied pixel at once.
inline quint32 byteMul(quint32 x, quint32 a) {
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

// What the canvases of one thread reuse from pass to pass: a chart of a full
// window needs a few megabytes, which should not be allocated on every paint.
struct Scratch {
    LineRaster raster;
    QImage layer;
    QRect dirty;
};

Scratch &scratch() {
    static thread_local Scratch instance;
    return instance;
}

// The image a painter draws on, when the lines may be written straight into
// it: a plain premultiplied (or opaque) image, not shared, with no clip set.
QImage *directTarget(const QPainter &painter) {
    QPaintDevice *device = painter.device();
    if (!device || device->devType() != QInternal::Image || painter.hasClipping())
        return nullptr;
    auto *image = static_cast<QImage *>(device);
    const bool format =
        image->format() == QImage::Format_ARGB32_Premultiplied || image->format() == QImage::Format_RGB32;
    return format && image->isDetached() ? image : nullptr;
}

} // namespace

void LineRaster::begin(uchar *bits, qsizetype bytesPerLine, const QSize &size, const QRect &clip) {
    _bits = bits;
    _bytesPerLine = bytesPerLine;
    _clip = bits ? clip & QRect(QPoint(0, 0), size) : QRect();
    if (static_cast<qsizetype>(_column.size()) < size.height() + 7)
        _column.assign(static_cast<std::size_t>(size.height()) + 7, 0.0f);
    _minX = _minY = std::numeric_limits<int>::max();
    _maxX = _maxY = -1;
}

QRect LineRaster::dirtyRect() const {
    if (_maxX < _minX || _maxY < _minY)
        return {};
    return QRect(QPoint(_minX, _minY), QPoint(_maxX, _maxY));
}

bool LineRaster::runsLeftToRight(const QPointF *points, qsizetype count) {
    for (qsizetype i = 1; i < count; ++i)
        if (!(points[i].x() >= points[i - 1].x()))
            return false;
    return true;
}

// The sweep over the columns, built twice: for any x86-64 and for
// processors with AVX2, where the rows of a column go eight at a time. The
// arithmetic is the same per row (no fused multiply-add), so both draw the
// same pixels.
struct LineRaster::Sweep {
    template <int kRowsAtOnce>
    [[gnu::always_inline]] static inline void run(LineRaster &r, const QPointF *points, int firstColumn, int lastColumn,
                                                  double reach, float fhalf) {
        const auto segments = static_cast<qsizetype>(r._segments.size());
        // Segments [lo, hi) are those within reach of the current column.
        qsizetype lo = 0;
        qsizetype hi = 0;
        // Where this line drew, at most (a pixel whose coverage rounds to
        // nothing counts too).
        int drawnLeft = std::numeric_limits<int>::max();
        int drawnRight = -1;
        int drawnTop = std::numeric_limits<int>::max();
        int drawnBottom = -1;
        for (int x = firstColumn; x <= lastColumn; ++x) {
            const double xc = x + 0.5;
            while (hi < segments && points[hi].x() <= xc + reach)
                ++hi;
            while (lo < hi && points[lo + 1].x() < xc - reach)
                ++lo;

            int top = std::numeric_limits<int>::max();
            int bottom = -1;
            int written = -1;
            for (qsizetype i = lo; i < hi; ++i) {
                const Segment &s = r._segments[static_cast<std::size_t>(i)];
                // The part of the segment within reach of this column, then the
                // rows within reach of that part.
                double ta = 0.0;
                double tb = 1.0;
                if (s.dx > 0) {
                    ta = std::clamp((xc - reach - s.ax) * s.inverseDx, 0.0, 1.0);
                    tb = std::clamp((xc + reach - s.ax) * s.inverseDx, 0.0, 1.0);
                }
                const double ylo = std::min(s.ay + s.dy * ta, s.ay + s.dy * tb) - reach;
                const double yhi = std::max(s.ay + s.dy * ta, s.ay + s.dy * tb) + reach;
                const int r0 = static_cast<int>(std::max<double>(r._clip.top(), std::ceil(ylo - 0.5)));
                const int r1 = static_cast<int>(std::min<double>(r._clip.bottom(), std::floor(yhi - 0.5)));
                if (r0 > r1)
                    continue;
                top = std::min(top, r0);
                bottom = std::max(bottom, r1);

                // Distance from each pixel centre to the segment, in single
                // precision relative to the segment's start; a plain loop the
                // compiler turns into vector code. Rows go a vector at a time:
                // those past the last one in reach get no coverage, or only
                // what another segment gives them too.
                const auto px = static_cast<float>(xc - s.ax);
                const float alongX = px * s.ux;
                const auto py0 = static_cast<float>(r0 + 0.5 - s.ay);
                float *column = r._column.data() + r0;
                const int rows = (r1 - r0 + kRowsAtOnce) & ~(kRowsAtOnce - 1);
                written = std::max(written, r0 + rows - 1);
                for (int k = 0; k < rows; ++k) {
                    const float py = py0 + static_cast<float>(k);
                    const float t = std::min(std::max(alongX + py * s.uy, 0.0f), 1.0f);
                    const float ex = px - t * s.fdx;
                    const float ey = py - t * s.fdy;
                    const float d = std::sqrt(ex * ex + ey * ey);
                    // The part of the pixel's height within half the width of the line.
                    const float c =
                        std::min(std::max(std::min(d + 0.5f, fhalf) - std::max(d - 0.5f, -fhalf), 0.0f), 1.0f);
                    column[k] = std::max(column[k], c);
                }
            }
            if (bottom >= top) {
                r.blendColumn(x, top, bottom, written);
                drawnTop = std::min(drawnTop, top);
                drawnBottom = std::max(drawnBottom, bottom);
                drawnLeft = std::min(drawnLeft, x);
                drawnRight = x;
            }
        }
        if (drawnLeft <= drawnRight)
            r.markDrawn(drawnLeft, drawnTop, drawnRight, drawnBottom);
    }

    static void plain(LineRaster &r, const QPointF *points, int firstColumn, int lastColumn, double reach,
                      float fhalf) {
        run<4>(r, points, firstColumn, lastColumn, reach, fhalf);
    }

#if JOULIX_LINE_RASTER_AVX2
    __attribute__((target("avx2"))) static void withAvx2(LineRaster &r, const QPointF *points, int firstColumn,
                                                         int lastColumn, double reach, float fhalf) {
        run<8>(r, points, firstColumn, lastColumn, reach, fhalf);
    }
#endif
};

namespace {
std::atomic<bool> avx2Permitted{true};
} // namespace

void LineRaster::permitAvx2(bool permitted) {
    avx2Permitted = permitted;
}

bool LineRaster::avx2Allowed() {
#if JOULIX_LINE_RASTER_AVX2
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported && avx2Permitted;
#else
    return false;
#endif
}

void LineRaster::drawPolyline(const QPointF *points, qsizetype count, QRgb color, double width) {
    if (count < 2 || _clip.isEmpty() || !(width > 0))
        return;
    useColor(color);

    const double half = width / 2;
    // No pixel centre farther than this from the line gets any coverage.
    const double reach = half + 0.5;
    const auto fhalf = static_cast<float>(half);
    const int firstColumn = std::max(_clip.left(), static_cast<int>(std::ceil(points[0].x() - reach - 0.5)));
    const int lastColumn = std::min(_clip.right(), static_cast<int>(std::floor(points[count - 1].x() + reach - 0.5)));

    // What each segment needs, worked out once rather than for every column
    // near it.
    const qsizetype segments = count - 1;
    _segments.resize(static_cast<std::size_t>(segments));
    for (qsizetype i = 0; i < segments; ++i) {
        Segment &s = _segments[static_cast<std::size_t>(i)];
        s.ax = points[i].x();
        s.ay = points[i].y();
        s.dx = points[i + 1].x() - s.ax;
        s.dy = points[i + 1].y() - s.ay;
        s.inverseDx = s.dx > 0 ? 1.0 / s.dx : 0.0;
        const double length2 = s.dx * s.dx + s.dy * s.dy;
        s.ux = length2 > 0 ? static_cast<float>(s.dx / length2) : 0.0f;
        s.uy = length2 > 0 ? static_cast<float>(s.dy / length2) : 0.0f;
        s.fdx = static_cast<float>(s.dx);
        s.fdy = static_cast<float>(s.dy);
    }

#if JOULIX_LINE_RASTER_AVX2
    if (avx2Allowed()) {
        Sweep::withAvx2(*this, points, firstColumn, lastColumn, reach, fhalf);
        return;
    }
#endif
    Sweep::plain(*this, points, firstColumn, lastColumn, reach, fhalf);
}

void LineRaster::useColor(QRgb color) {
    if (_haveShades && _shadesOf == color)
        return;
    const quint32 source = qPremultiply(color);
    for (quint32 c = 0; c < 256; ++c)
        _shades[c] = byteMul(source, c);
    _shadesOf = color;
    _haveShades = true;
}

void LineRaster::markDrawn(int left, int top, int right, int bottom) {
    _minX = std::min(_minX, left);
    _maxX = std::max(_maxX, right);
    _minY = std::min(_minY, top);
    _maxY = std::max(_maxY, bottom);
}

void LineRaster::blendColumn(int x, int top, int bottom, int written) {
    // Rows past the clip that the last vector reached are cleared, not drawn.
    std::fill(_column.begin() + bottom + 1, _column.begin() + written + 1, 0.0f);
    // Every row is blended, with no branch on its coverage: no coverage
    // leaves a pixel as it was, full coverage of an opaque colour writes
    // the colour, and the rows' loads go out together instead of one after
    // each mispredicted branch.
    uchar *line = _bits + top * _bytesPerLine + static_cast<qsizetype>(x) * 4;
    for (int y = top; y <= bottom; ++y, line += _bytesPerLine) {
        float &c = _column[static_cast<std::size_t>(y)];
        const quint32 s = _shades[static_cast<unsigned>(c * 255.0f + 0.5f)];
        c = 0.0f;
        auto *pixel = reinterpret_cast<quint32 *>(line);
        *pixel = s + byteMul(*pixel, 255 - qAlpha(s));
    }
}

void LineRaster::drawAxisAlignedLine(const QPointF &from, const QPointF &to, QRgb color, double width) {
    const bool horizontal = from.y() == to.y();
    if (_clip.isEmpty() || !(width > 0) || !(horizontal || from.x() == to.x()))
        return;
    // The pixels a rectangle covers, in part or whole: the line is its
    // length by at least a pixel across.
    const double across = std::max(1.0, width) / 2;
    const double centre = horizontal ? from.y() : from.x();
    const double start = horizontal ? std::min(from.x(), to.x()) : std::min(from.y(), to.y());
    const double end = horizontal ? std::max(from.x(), to.x()) : std::max(from.y(), to.y());
    const double x0 = horizontal ? start : centre - across;
    const double x1 = horizontal ? end : centre + across;
    const double y0 = horizontal ? centre - across : start;
    const double y1 = horizontal ? centre + across : end;
    // Pixel i covers [i, i + 1); those the rectangle reaches, within the clip.
    const double left = std::max<double>(_clip.left(), std::floor(x0));
    const double right = std::min<double>(_clip.right(), std::ceil(x1) - 1);
    const double top = std::max<double>(_clip.top(), std::floor(y0));
    const double bottom = std::min<double>(_clip.bottom(), std::ceil(y1) - 1);
    if (!(left <= right) || !(top <= bottom))
        return;
    useColor(color);
    const double strength = std::min(1.0, width) * 255.0;
    const auto overlap = [](int i, double lo, double hi) { return std::min(i + 1.0, hi) - std::max<double>(i, lo); };
    const auto l = static_cast<int>(left);
    const auto r = static_cast<int>(right);
    const auto t = static_cast<int>(top);
    const auto b = static_cast<int>(bottom);
    for (int y = t; y <= b; ++y) {
        const double rowPart = strength * overlap(y, y0, y1);
        auto *pixel = reinterpret_cast<quint32 *>(_bits + y * _bytesPerLine) + l;
        for (int x = l; x <= r; ++x, ++pixel) {
            const quint32 s = _shades[static_cast<unsigned>(std::min(rowPart * overlap(x, x0, x1) + 0.5, 255.0))];
            *pixel = s + byteMul(*pixel, 255 - qAlpha(s));
        }
    }
    markDrawn(l, t, r, b);
}

RasterCanvas::RasterCanvas(QPainter &painter, const QSizeF &surface, const QRectF &clip)
    : _painter(painter), _clipRect(clip) {
    _painter.save();
    const QTransform device = painter.deviceTransform();
    const QPaintEngine *engine = painter.paintEngine();
    const bool raster = engine && engine->type() == QPaintEngine::Raster;
    const bool axisAligned =
        device.type() <= QTransform::TxScale && device.m11() > 0 && qFuzzyCompare(device.m11(), device.m22());
    if (raster && axisAligned && !clip.isEmpty()) {
        _scale = device.m11();
        if (QImage *target = directTarget(painter)) {
            // Straight into the image: its pixels are the device pixels.
            _dx = device.dx();
            _dy = device.dy();
            _raster = &scratch().raster;
            _raster->begin(target->bits(), target->bytesPerLine(), target->size(), clipInPixels());
            return;
        }
        // Otherwise into a transparent layer over the surface, starting at a
        // whole device pixel, composited when done.
        _origin = QPoint(static_cast<int>(std::floor(device.dx())), static_cast<int>(std::floor(device.dy())));
        _dx = device.dx() - _origin.x();
        _dy = device.dy() - _origin.y();
        const QSize size(static_cast<int>(std::ceil(_dx + surface.width() * _scale)),
                         static_cast<int>(std::ceil(_dy + surface.height() * _scale)));
        if (!size.isEmpty() && static_cast<qint64>(size.width()) * size.height() <= kMaxLayerPixels) {
            Scratch &s = scratch();
            if (s.layer.size() != size) {
                s.layer = QImage(size, QImage::Format_ARGB32_Premultiplied);
                s.layer.fill(0);
            } else {
                for (int y = s.dirty.top(); y <= s.dirty.bottom(); ++y)
                    std::fill_n(reinterpret_cast<quint32 *>(s.layer.scanLine(y)) + s.dirty.left(), s.dirty.width(), 0u);
            }
            s.dirty = QRect();
            _layer = &s.layer;
            _raster = &s.raster;
            _raster->begin(s.layer.bits(), s.layer.bytesPerLine(), size, clipInPixels());
            return;
        }
    }
    useThePainter();
}

RasterCanvas::~RasterCanvas() {
    if (_layer) {
        const QRect source = _raster->dirtyRect();
        scratch().dirty = source;
        if (!source.isEmpty()) {
            const QRectF target((source.x() - _dx) / _scale, (source.y() - _dy) / _scale, source.width() / _scale,
                                source.height() / _scale);
            _painter.drawImage(target, *_layer, QRectF(source));
        }
    }
    _painter.restore();
}

QRect RasterCanvas::clipInPixels() const {
    return QRectF(toPixels(_clipRect.topLeft()), toPixels(_clipRect.bottomRight())).normalized().toRect();
}

void RasterCanvas::useThePainter() {
    if (_clipped)
        return;
    _painter.setClipRect(_clipRect, Qt::IntersectClip);
    _painter.setRenderHint(QPainter::Antialiasing, true);
    _painter.setBrush(Qt::NoBrush);
    _clipped = true;
}

void RasterCanvas::drawAxisAlignedLines(const QLineF *lines, qsizetype count, QRgb color, double width) {
    const bool aligned = std::all_of(lines, lines + count, [](const QLineF &line) {
        return (line.y1() == line.y2() || line.x1() == line.x2()) && std::isfinite(line.x1()) &&
               std::isfinite(line.y1()) && std::isfinite(line.x2()) && std::isfinite(line.y2());
    });
    if (!_raster || !aligned) {
        useThePainter();
        _painter.setPen(QPen(QColor::fromRgba(color), width, Qt::SolidLine, Qt::FlatCap));
        _painter.drawLines(lines, static_cast<int>(count));
        return;
    }
    for (qsizetype i = 0; i < count; ++i)
        _raster->drawAxisAlignedLine(toPixels(lines[i].p1()), toPixels(lines[i].p2()), color, width * _scale);
}

void RasterCanvas::drawPolyline(const QPolygonF &points, QRgb color, double width) {
    if (points.size() < 2)
        return;
    if (!_raster || !LineRaster::runsLeftToRight(points.constData(), points.size())) {
        // A line that turns back on itself is left to the painter, clipped
        // as the raster would clip it.
        useThePainter();
        _painter.setPen(QPen(QColor::fromRgba(color), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        _painter.drawPolyline(points);
        return;
    }
    _mapped.resize(static_cast<std::size_t>(points.size()));
    for (qsizetype i = 0; i < points.size(); ++i)
        _mapped[static_cast<std::size_t>(i)] = toPixels(points[i]);
    _raster->drawPolyline(_mapped.data(), points.size(), color, width * _scale);
}

// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QPolygonF>
#include <QRect>
#include <QRgb>
#include <QSize>

#include <array>
#include <cstdint>
#include <vector>

class QPainter;
class QRectF;

// Anti-aliased polylines with round caps and joins, rasterised into 32-bit
// premultiplied pixels. The coverage of a pixel is the part of it within half
// the line width of the polyline, so where the segments of one polyline
// overlap (the short segments of a dense series) the pixel is painted once,
// not once per segment. The polyline must run left to right (x never
// decreasing), as a time series does: the pixels are swept column by column,
// each column collecting the coverage of the few segments near it.
// QPainter's own wide anti-aliased strokes cost several microseconds per
// point; this costs a small fraction of one.
class LineRaster {
public:
    // Draws into these pixels from now on, only inside `clip`.
    void begin(uchar *bits, qsizetype bytesPerLine, const QSize &size, const QRect &clip);

    // One polyline in pixels (pixel (x, y) has its centre at x + 0.5,
    // y + 0.5), x never decreasing. One point, or none, draws nothing.
    void drawPolyline(const QPointF *points, qsizetype count, QRgb color, double width);

    // A straight line along a row or a column of pixels (from and to share
    // their y, or their x), with flat ends, in pixels as above. A line
    // narrower than a pixel is drawn one pixel wide and lighter by its width.
    void drawAxisAlignedLine(const QPointF &from, const QPointF &to, QRgb color, double width);

    // Where something was drawn since begin() (empty when nothing was).
    QRect dirtyRect() const;

    // Whether drawPolyline accepts these points.
    static bool runsLeftToRight(const QPointF *points, qsizetype count);

    // Whether lines may be swept with AVX2 where the processor has it (the
    // default); tests turn it off to compare the two.
    static void permitAvx2(bool permitted);
    static bool avx2Allowed();

private:
    struct Sweep;

    // A segment of the polyline, with what every column near it needs.
    struct Segment {
        double ax, ay, dx, dy;
        // 1 / dx, or zero for a vertical segment.
        double inverseDx;
        // dx and dy over the squared length (zero for a point), and dx, dy.
        float ux, uy, fdx, fdy;
    };

    void blendColumn(int x, int top, int bottom, int written);
    void useColor(QRgb color);
    void markDrawn(int left, int top, int right, int bottom);

    uchar *_bits = nullptr;
    qsizetype _bytesPerLine = 0;
    QRect _clip;
    // Coverage of the column being swept, one entry per row (and seven
    // beyond the last, so that rows go a vector at a time); zero between
    // columns.
    std::vector<float> _column;
    std::vector<Segment> _segments;
    // The colour at each coverage 0 … 255, premultiplied.
    std::array<quint32, 256> _shades{};
    QRgb _shadesOf = 0;
    bool _haveShades = false;
    int _minX = 0;
    int _minY = 0;
    int _maxX = -1;
    int _maxY = -1;
};

// Where the series lines of one paint pass go. On a raster surface with an
// axis-aligned transform (the normal case) a LineRaster draws them: straight
// into the painter's image when it may, else into a transparent layer that is
// composited once at the end. Anywhere else (printers, rotated painters) the
// painter strokes them itself. Coordinates are the painter's logical ones;
// the lines are clipped to `clip`.
class RasterCanvas {
public:
    RasterCanvas(QPainter &painter, const QSizeF &surface, const QRectF &clip);
    ~RasterCanvas();
    RasterCanvas(const RasterCanvas &) = delete;
    RasterCanvas &operator=(const RasterCanvas &) = delete;

    // Round caps and joins.
    void drawPolyline(const QPolygonF &points, QRgb color, double width);

    // Straight lines along rows or columns, flat ends (the grid, the axes);
    // any other line sends them all to the painter.
    void drawAxisAlignedLines(const QLineF *lines, qsizetype count, QRgb color, double width);

    // Whether the lines bypass the painter's own stroking.
    bool rasterises() const { return _raster != nullptr; }

private:
    QPointF toPixels(const QPointF &p) const { return {p.x() * _scale + _dx, p.y() * _scale + _dy}; }
    QRect clipInPixels() const;
    void useThePainter();

    QPainter &_painter;
    QRectF _clipRect;
    bool _clipped = false;
    LineRaster *_raster = nullptr;
    QImage *_layer = nullptr;
    double _scale = 1.0;
    // Logical to raster pixels: x · scale + dx.
    double _dx = 0.0;
    double _dy = 0.0;
    QPoint _origin;
    std::vector<QPointF> _mapped;
};

// SPDX-License-Identifier: MIT
#include "chart/chart_painter.h"
#include "model/data_types.h"

#include "chart/chart_downsample.h"
#include "chart/chart_series_cache.h"
#include "chart/line_raster.h"

#include <QFontMetricsF>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace ChartScales;

namespace {

const QColor kSurfaceColor(0xFF, 0xFF, 0xFF);
const QColor kPlotColor(0xF8, 0xF9, 0xFA);
constexpr QRgb kGridColor = 0xFF909090;
constexpr QRgb kAxisColor = 0xFF666666;

constexpr double kGridWidth = 0.8;
constexpr double kDashOn = 4.0;
constexpr double kDashPeriod = 7.0;
constexpr double kAxisWidth = 1.5;
constexpr double kTickWidth = 1.0;
constexpr double kSeriesWidth = 2.0;

// Below this plot width ticks are thinned and labels tighten.
constexpr double kCompactPlotWidth = 560.0;
// Below this surface width the margins shrink.
constexpr double kCompactSurfaceWidth = 600.0;

// Series points this far outside the surface are pulled in: the line still
// leaves the plot at the same place, and the rasteriser never sees
// coordinates it cannot represent.
constexpr double kFarAway = 1.0e6;

QColor textColor() {
    return QColor::fromRgbF(0, 0, 0, 0.54f);
}

// A label at (x, y) of the given size, moved as little as needed to stay on
// the surface (the top-left corner wins when the label is larger than it).
QPointF keepOnSurface(double x, double y, double w, double h, const QSizeF &surface) {
    x = std::max(0.0, std::min(x, surface.width() - w));
    y = std::max(0.0, std::min(y, surface.height() - h));
    return {x, y};
}

// `value` limited to lower … upper; when the limits cross (a plot narrower
// than the label) the lower one wins.
double limitTo(double value, double lower, double upper) {
    return std::max(lower, std::min(value, upper));
}

// Fills `outer` where `inner` (inside it) is not, with four rectangles that
// do not overlap: above and below `inner` across the whole width, left and
// right of it in between. No pixel is filled twice, so none is blended twice.
void fillAround(QPainter &painter, const QRectF &outer, const QRectF &inner, const QColor &color) {
    const QRectF parts[] = {
        QRectF(QPointF(outer.left(), outer.top()), QPointF(outer.right(), inner.top())),
        QRectF(QPointF(outer.left(), inner.bottom()), QPointF(outer.right(), outer.bottom())),
        QRectF(QPointF(outer.left(), inner.top()), QPointF(inner.left(), inner.bottom())),
        QRectF(QPointF(inner.right(), inner.top()), QPointF(outer.right(), inner.bottom())),
    };
    for (const QRectF &part : parts) {
        if (part.width() > 0 && part.height() > 0)
            painter.fillRect(part, color);
    }
}

// Draws a text with its top-left corner at `topLeft`.
void drawTextAt(QPainter &painter, const QFontMetricsF &metrics, const QPointF &topLeft, const QString &text) {
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), text);
}

} // namespace

struct ChartPainter::Scratch {
    std::vector<QLineF> dashes;
    QPolygonF points;
};

ChartPainter::Scratch &ChartPainter::scratch() {
    static thread_local Scratch instance;
    return instance;
}

struct ChartPainter::Pass {
    QSizeF size;
    PlotArea plot;
    AxisRange xRange;
    bool compactPlot = false;
    bool secondaryShown = false;
    double primaryLabelWidth = 0.0;
    double secondaryLabelWidth = 0.0;
    QFont labelFont;
    QFontMetricsF labelMetrics;
    QFont titleFont;
    QFontMetricsF titleMetrics;
};

double ChartPainter::mapYToScreen(double value, const AxisRange &range, const PlotArea &plot) {
    if (range.min == range.max)
        return plot.bottom;
    return plot.bottom - (value - range.min) / (range.max - range.min) * plot.height();
}

double ChartPainter::mapXToScreen(double time, const AxisRange &range, const PlotArea &plot) {
    if (range.min == range.max)
        return plot.left;
    return plot.left + (time - range.min) / (range.max - range.min) * plot.width();
}

ChartPainter::ChartPainter(ChartSeriesList seriesList, std::optional<Quantity> primaryDataType,
                           std::optional<Quantity> secondaryDataType, QString primaryUnit, QString secondaryUnit,
                           std::shared_ptr<ChartSeriesCache> cache)
    : _seriesList(std::move(seriesList)), _primaryDataType(primaryDataType), _secondaryDataType(secondaryDataType),
      _primaryUnit(std::move(primaryUnit)), _secondaryUnit(std::move(secondaryUnit)),
      _cache(cache ? std::move(cache) : std::make_shared<ChartSeriesCache>()) {
    _records.reserve(static_cast<std::size_t>(_seriesList.size()));
    for (const auto &series : std::as_const(_seriesList))
        _records.emplace_back(series->records().constData(), series->records().size());
}

ChartPainter::~ChartPainter() = default;

void ChartPainter::setClockStart(const QDateTime &start, bool estimated) {
    _clockStart = start;
    _clockStartEstimated = estimated;
    _pass.reset();
}

AxisRange ChartPainter::fullTimeRange() const {
    _cache->track(_seriesList);
    return calculateXRange(_seriesList, [this](const ChartSeries &series) { return _cache->extent(series); });
}

std::optional<QPointF> ChartPainter::screenPointOf(const ChartSeries &series, double time, double value) const {
    const bool onSecondary = series.dataType() == _secondaryDataType;
    const auto &range = onSecondary ? _secondaryYRange : _primaryYRange;
    if (!range || !std::isfinite(value))
        return std::nullopt;
    return QPointF(mapXToScreen(time, _xRange, _plotArea), mapYToScreen(value, *range, _plotArea));
}

bool ChartPainter::drawsSameAs(const ChartPainter &other) const {
    if (_primaryDataType != other._primaryDataType || _secondaryDataType != other._secondaryDataType ||
        _clockStart != other._clockStart || _clockStartEstimated != other._clockStartEstimated ||
        _primaryUnit != other._primaryUnit || _secondaryUnit != other._secondaryUnit ||
        _timeWindow != other._timeWindow || _seriesList.size() != other._seriesList.size())
        return false;
    // Both painters hold their series, so equal addresses are the same series.
    for (qsizetype i = 0; i < _seriesList.size(); ++i) {
        if (_seriesList[i] != other._seriesList[i])
            return false;
    }
    return _records == other._records;
}

TickList ChartPainter::labelledYTicks(const AxisRange &range, const PlotArea &plot, double labelHeight) {
    const TickList ticks = calculateYTicks(range);
    // Every k-th tick from the lowest, for the smallest k whose labels, kept
    // inside the plot's height as they are drawn, do not overlap (the text
    // box has its own leading above and below the glyphs). A plot too low
    // for two labels keeps the lowest one.
    for (qsizetype step = 1; step < ticks.size(); ++step) {
        TickList kept;
        double previous = std::numeric_limits<double>::infinity();
        bool apart = true;
        for (qsizetype i = 0; i < ticks.size() && apart; i += step) {
            const double yPos =
                limitTo(mapYToScreen(ticks[i], range, plot) - labelHeight / 2, plot.top, plot.bottom - labelHeight);
            apart = previous - yPos >= labelHeight;
            previous = yPos;
            kept.append(ticks[i]);
        }
        if (apart)
            return kept;
    }
    return ticks.mid(0, 1);
}

QFont ChartPainter::labelFont() {
    QFont font;
    font.setPixelSize(11);
    return font;
}

QFont ChartPainter::titleFont() {
    QFont font;
    font.setPixelSize(12);
    font.setWeight(QFont::Bold);
    return font;
}

// "Power (W)": the quantity's label from the quantity table, the axis's unit.
QString ChartPainter::axisTitle(const std::optional<Quantity> &quantity, const QString &unit) {
    const QString name = quantity ? DataTypes::label(*quantity) : unit;
    return name + QStringLiteral(" (") + unit + QLatin1Char(')');
}

PlotArea ChartPainter::plotAreaFor(const QSizeF &size, double primaryLabelWidth, double secondaryLabelWidth,
                                   bool secondaryShown) {
    const bool compact = size.width() < kCompactSurfaceWidth;
    PlotArea plot;
    plot.left = compact ? std::max(primaryLabelWidth + 14, 50.0) : std::max(primaryLabelWidth + 18, 90.0);
    if (secondaryShown)
        plot.right = size.width() -
                     (compact ? std::max(secondaryLabelWidth + 14, 50.0) : std::max(secondaryLabelWidth + 18, 90.0));
    else
        plot.right = size.width() - (compact ? 14.0 : 32.0);
    plot.top = compact ? 36.0 : 50.0;
    plot.bottom = size.height() - (compact ? 56.0 : 70.0);
    return plot;
}

const ChartPainter::Pass &ChartPainter::passFor(const QSizeF &size) {
    // The series and their records never change under a painter: a pass at
    // the same size and window is the one worked out before.
    if (_pass && _pass->size == size && _passWindow == _timeWindow)
        return *_pass;
    // Ranges and thinning come from what the cache measured once per series.
    _cache->track(_seriesList);
    ExtentOf extentOf = [this](const ChartSeries &series) { return _cache->extent(series); };
    AxisRange xRange = calculateXRange(_seriesList, extentOf);
    // The whole log decides how the axis reads, so that zooming in keeps it.
    _timeLabels = timeLabelsFor(xRange, _clockStart, _clockStartEstimated);
    if (_timeWindow) {
        // Zoomed: the time axis is the window, the value axes follow what is in it.
        xRange = *_timeWindow;
        extentOf = [this](const ChartSeries &series) { return _cache->windowExtent(series, *_timeWindow); };
    }
    _primaryYRange = calculateYRange(_seriesList, _primaryDataType, false, extentOf);
    _secondaryYRange = calculateYRange(_seriesList, _secondaryDataType, true, extentOf);

    const QFont label = labelFont();
    const QFont title = titleFont();
    const QFontMetricsF labelMetrics(label);
    const double w1 = estimateMaxYAxisLabelWidth(_primaryYRange, labelMetrics);
    const double w2 = estimateMaxYAxisLabelWidth(_secondaryYRange, labelMetrics);
    // The secondary range only exists when its type is set and has records.
    const bool secondaryShown = _secondaryYRange.has_value();
    const PlotArea plot = plotAreaFor(size, w1, w2, secondaryShown);
    _plotArea = plot;
    _xRange = xRange;
    _passWindow = _timeWindow;
    _pass = std::make_unique<Pass>(Pass{size, plot, xRange, plot.width() < kCompactPlotWidth, secondaryShown, w1, w2,
                                        label, labelMetrics, title, QFontMetricsF(title)});
    return *_pass;
}

void ChartPainter::layout(const QSizeF &size) {
    if (!_seriesList.isEmpty())
        passFor(size);
}

void ChartPainter::paint(QPainter &painter, const QSizeF &size) {
    if (_seriesList.isEmpty())
        return;
    const Pass &pass = passFor(size);
    drawFrame(painter, pass);
    drawLines(painter, pass, plotRect(pass.plot));
}

void ChartPainter::paintFrame(QPainter &painter, const QSizeF &size) {
    if (!_seriesList.isEmpty())
        drawFrame(painter, passFor(size));
}

void ChartPainter::paintLines(QPainter &painter, const QSizeF &size, const QRectF &clip) {
    if (_seriesList.isEmpty())
        return;
    const Pass &pass = passFor(size);
    drawLines(painter, pass, clip & plotRect(pass.plot));
}

QRectF ChartPainter::plotRect(const PlotArea &plot) {
    return plot.isEmpty() ? QRectF() : QRectF(QPointF(plot.left, plot.top), QPointF(plot.right, plot.bottom));
}

void ChartPainter::drawFrame(QPainter &painter, const Pass &pass) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    fillBackground(painter, pass);
    {
        // Grid, axes and tick marks are straight lines along rows and
        // columns. Under a clip (a strip painted again) only what reaches it
        // is drawn; the painter's clip cuts the rest.
        QRectF strokes(QPointF(0, 0), pass.size);
        if (painter.hasClipping())
            strokes &= painter.clipBoundingRect().adjusted(-1, -1, 1, 1);
        RasterCanvas canvas(painter, pass.size, strokes);
        drawGrid(canvas, pass);
        drawAxes(canvas, pass);
        drawTickMarks(canvas, pass);
    }
    drawAxisLabels(painter, pass);
    painter.restore();
}

void ChartPainter::fillBackground(QPainter &painter, const Pass &pass) {
    const QRectF surface(QPointF(0, 0), pass.size);
    const QTransform device = painter.deviceTransform();
    if (pass.plot.isEmpty() || device.type() > QTransform::TxScale || !(device.m11() > 0) || !(device.m22() > 0)) {
        painter.fillRect(surface, kSurfaceColor);
        if (!pass.plot.isEmpty())
            painter.fillRect(plotRect(pass.plot), kPlotColor);
        return;
    }
    // The surface is white and the plot light grey. White goes only where the
    // plot does not cover whole device pixels: filling everything white and
    // the plot over it, with antialiasing, took a fifth of a whole paint. The
    // pixels the plot's edges cover in part still get white under them.
    const QRectF plot = device.mapRect(plotRect(pass.plot));
    const QRectF covered(QPointF(std::ceil(plot.left()), std::ceil(plot.top())),
                         QPointF(std::floor(plot.right()), std::floor(plot.bottom())));
    const QRectF inner = device.inverted().mapRect(covered);
    // The white bands end on whole device pixels: filled without
    // antialiasing, a pixel is in or out by its centre, so an edge that comes
    // back from logical units a hair off still gives no pixel a part of white.
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (covered.width() < 1 || covered.height() < 1) {
        painter.fillRect(surface, kSurfaceColor);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillRect(plotRect(pass.plot), kPlotColor);
        return;
    }
    fillAround(painter, surface, inner, kSurfaceColor);
    // The pixels the plot covers whole are filled as they are; only its
    // edges, which cover their pixels in part, are blended over the white.
    painter.fillRect(inner, kPlotColor);
    painter.setRenderHint(QPainter::Antialiasing, true);
    fillAround(painter, plotRect(pass.plot), inner, kPlotColor);
}

void ChartPainter::drawLines(QPainter &painter, const Pass &pass, const QRectF &clip) {
    if (clip.isEmpty())
        return;
    // Series go over grid, axes and labels, clipped to the plot.
    RasterCanvas canvas(painter, pass.size, clip);
    for (const auto &series : std::as_const(_seriesList)) {
        if (series->records().isEmpty())
            continue;
        const bool onSecondary = series->dataType() == _secondaryDataType;
        const auto &range = onSecondary ? _secondaryYRange : _primaryYRange;
        if (range)
            drawSeries(canvas, pass, *series, *range, clip);
    }
}

void ChartPainter::drawDashedLine(const QPointF &start, const QPointF &end) {
    const QPointF delta = end - start;
    const double length = std::hypot(delta.x(), delta.y());
    if (!(length > 0) || !std::isfinite(length))
        return;
    for (double d = 0; d < length; d += kDashPeriod) {
        const double to = d + std::min(kDashOn, length - d);
        scratch().dashes.emplace_back(start + delta * (d / length), start + delta * (to / length));
    }
}

void ChartPainter::drawGrid(RasterCanvas &canvas, const Pass &pass) {
    const PlotArea &plot = pass.plot;
    std::vector<QLineF> &dashes = scratch().dashes;
    dashes.clear();
    if (_primaryYRange) {
        for (double tick : calculateYTicks(*_primaryYRange)) {
            const double y = mapYToScreen(tick, *_primaryYRange, plot);
            drawDashedLine(QPointF(plot.left + 0.5, y), QPointF(plot.right - 0.5, y));
        }
    }
    // Columns of equal width, about 60 wide, independent of the time ticks.
    const int columns = std::clamp(static_cast<int>(std::floor(plot.width() / 60.0)), 5, 15);
    for (int i = 1; i < columns; ++i) {
        const double x = plot.left + plot.width() / columns * i;
        if (x >= plot.left && x <= plot.right)
            drawDashedLine(QPointF(x, plot.top), QPointF(x, plot.bottom));
    }
    if (dashes.empty())
        return;
    canvas.drawAxisAlignedLines(dashes.data(), static_cast<qsizetype>(dashes.size()), kGridColor, kGridWidth);
}

void ChartPainter::drawAxes(RasterCanvas &canvas, const Pass &pass) {
    const PlotArea &plot = pass.plot;
    const QLineF axes[] = {
        {plot.left, plot.bottom, plot.right, plot.bottom},
        {plot.left, plot.top, plot.left, plot.bottom},
        {plot.right, plot.top, plot.right, plot.bottom},
    };
    canvas.drawAxisAlignedLines(axes, pass.secondaryShown ? 3 : 2, kAxisColor, kAxisWidth);
}

void ChartPainter::drawTickMarks(RasterCanvas &canvas, const Pass &pass) {
    const PlotArea &plot = pass.plot;
    std::vector<QLineF> marks;
    for (double tick : calculateXTicks(pass.xRange, pass.compactPlot, _timeLabels)) {
        const double x = mapXToScreen(tick, pass.xRange, plot);
        marks.emplace_back(x, plot.bottom, x, plot.bottom + kTickLength);
    }
    if (_primaryYRange) {
        for (double tick : calculateYTicks(*_primaryYRange)) {
            const double y = mapYToScreen(tick, *_primaryYRange, plot);
            marks.emplace_back(plot.left - kTickLength, y, plot.left, y);
        }
    }
    if (_secondaryYRange && pass.secondaryShown) {
        for (double tick : calculateYTicks(*_secondaryYRange)) {
            const double y = mapYToScreen(tick, *_secondaryYRange, plot);
            marks.emplace_back(plot.right, y, plot.right + kTickLength, y);
        }
    }
    canvas.drawAxisAlignedLines(marks.data(), static_cast<qsizetype>(marks.size()), kAxisColor, kTickWidth);
}

void ChartPainter::drawAxisLabels(QPainter &painter, const Pass &pass) {
    painter.setPen(textColor());
    painter.setFont(pass.labelFont);
    drawXAxisLabels(painter, pass);
    if (_primaryYRange)
        drawYAxisLabels(painter, pass, *_primaryYRange, false);
    if (_secondaryYRange && pass.secondaryShown)
        drawYAxisLabels(painter, pass, *_secondaryYRange, true);
    drawAxisTitles(painter, pass);
}

void ChartPainter::drawXAxisLabels(QPainter &painter, const Pass &pass) {
    const PlotArea &plot = pass.plot;
    const double inset = pass.compactPlot ? 6.0 : 0.0;
    const double h = pass.labelMetrics.height();
    // A label that would touch the one before it is left out (its tick
    // stays): on a narrow plot clock times are wider than the gaps.
    const double gap = pass.labelMetrics.horizontalAdvance(QLatin1Char(' '));
    double lastRight = -std::numeric_limits<double>::infinity();
    for (double tick : calculateXTicks(pass.xRange, pass.compactPlot, _timeLabels)) {
        const QString text = formatXValue(tick, _timeLabels);
        const double w = pass.labelMetrics.horizontalAdvance(text);
        const double x =
            limitTo(mapXToScreen(tick, pass.xRange, plot) - w / 2, plot.left + inset, plot.right - w - inset);
        if (x < lastRight + gap)
            continue;
        lastRight = x + w;
        drawTextAt(painter, pass.labelMetrics, keepOnSurface(x, plot.bottom + 10, w, h, pass.size), text);
    }
}

void ChartPainter::drawYAxisLabels(QPainter &painter, const Pass &pass, const AxisRange &range, bool isSecondary) {
    const PlotArea &plot = pass.plot;
    // The narrow-plot gap of 4 would put labels on the 5-pixel tick marks:
    // every label keeps clear of its tick by kLabelClearance at least.
    const double gap = std::max(pass.compactPlot ? 4.0 : (isSecondary ? 7.0 : 8.0), kTickLength + kLabelClearance);
    const double h = pass.labelMetrics.height();

    struct Placed {
        QString text;
        double width;
        double yPos;
    };
    std::vector<Placed> labels;
    // On a low plot the labels are thinned by their height, as the time
    // labels are by their width, so that no two of them overlap.
    for (double tick : labelledYTicks(range, plot, h)) {
        QString text = formatYValueHighPrecision(tick);
        const double w = pass.labelMetrics.horizontalAdvance(text);
        const double yPos = limitTo(mapYToScreen(tick, range, plot) - h / 2, plot.top, plot.bottom - h);
        labels.push_back({std::move(text), w, yPos});
    }
    std::stable_sort(labels.begin(), labels.end(), [](const Placed &a, const Placed &b) { return a.yPos < b.yPos; });

    double lastBottom = -std::numeric_limits<double>::infinity();
    for (const auto &label : labels) {
        // Labels pushed to the plot's edges can still meet; the later one gives way.
        if (label.yPos < lastBottom)
            continue;
        lastBottom = label.yPos + h;
        const double x = isSecondary ? std::min(plot.right + gap, pass.size.width() - label.width - 2)
                                     : std::max(plot.left - label.width - gap, 2.0);
        drawTextAt(painter, pass.labelMetrics, keepOnSurface(x, label.yPos, label.width, h, pass.size), label.text);
    }
}

void ChartPainter::drawAxisTitles(QPainter &painter, const Pass &pass) {
    const PlotArea &plot = pass.plot;
    const QFontMetricsF &metrics = pass.titleMetrics;
    const double h = metrics.height();
    painter.setFont(pass.titleFont);

    const QString xTitle = timeAxisTitle(_timeLabels);
    const double xTitleWidth = metrics.horizontalAdvance(xTitle);
    drawTextAt(painter, metrics,
               keepOnSurface(plot.left + (plot.width() - xTitleWidth) / 2, plot.bottom + 35, xTitleWidth, h, pass.size),
               xTitle);

    // A rotated title occupies a box of h wide and the title's width high;
    // its origin is moved only as far as needed to keep that box on the surface.
    if (!_primaryUnit.isEmpty()) {
        const QString text = axisTitle(_primaryDataType, _primaryUnit);
        const double tw = metrics.horizontalAdvance(text);
        const double x0 = std::max(2.0, plot.left - (pass.primaryLabelWidth + 20) - h);
        const double y0 = plot.top + (plot.height() - tw) / 1.62;
        // Reads bottom to top: occupies x0 … x0 + h, y0 − tw … y0.
        const QPointF box = keepOnSurface(x0, y0 - tw, h, tw, pass.size);
        painter.save();
        painter.translate(box.x(), box.y() + tw);
        painter.rotate(-90.0);
        drawTextAt(painter, metrics, QPointF(0, 0), text);
        painter.restore();
    }
    if (pass.secondaryShown && !_secondaryUnit.isEmpty() && _secondaryDataType) {
        const QString text = axisTitle(_secondaryDataType, _secondaryUnit);
        const double tw = metrics.horizontalAdvance(text);
        const double x0 = std::min(pass.size.width() - 2, plot.right + pass.secondaryLabelWidth + 30);
        const double y0 = plot.top + (plot.height() - tw) / 2;
        // Reads top to bottom: occupies x0 − h … x0, y0 … y0 + tw.
        const QPointF box = keepOnSurface(x0 - h, y0, h, tw, pass.size);
        painter.save();
        painter.translate(box.x() + h, box.y());
        painter.rotate(90.0);
        drawTextAt(painter, metrics, QPointF(0, 0), text);
        painter.restore();
    }
}

void ChartPainter::drawSeries(RasterCanvas &canvas, const Pass &pass, const ChartSeries &series,
                              const AxisRange &yRange, const QRectF &clip) {
    const EnergyRecords &records = series.records();
    const qsizetype n = records.size();
    if (n == 0)
        return;
    const PlotArea &plot = pass.plot;
    const AxisRange &xRange = pass.xRange;
    const QRgb color = series.lineColor();

    // The mapping of x(t) and mapYToScreen, folded into scale and offset.
    const double xScale = xRange.max == xRange.min ? 0.0 : plot.width() / (xRange.max - xRange.min);
    const double xOffset = plot.left - xRange.min * xScale;
    const double yScale = yRange.max == yRange.min ? 0.0 : plot.height() / (yRange.max - yRange.min);
    const double yOffset = plot.bottom + yRange.min * yScale;

    // The thinned points (time, value) are kept per series and target, so a
    // repaint only maps them to the screen. Zoomed, the records taken reach
    // as far beyond the plot's edges as the line's width, so that a pixel at
    // an edge sees every segment near it: then a column looks the same
    // wherever it was drawn, at an edge or inside, which a pan that moves the
    // drawn lines relies on.
    const double margin = xScale > 0 ? kSeriesWidth / xScale : 0.0;
    const AxisRange reach{xRange.min - margin, xRange.max + margin, 0};
    const std::vector<QPointF> &all =
        !_timeWindow ? _cache->displayPoints(series, ChartDownsample::displayTarget(n, plot.width()))
        : _panning   ? _cache->panPoints(series, reach, plot.width(), margin)
                     : _cache->windowPoints(series, reach, plot.width());
    // Only the points near the clip: a strip of a few columns draws a few.
    auto first = all.begin();
    auto last = all.end();
    if (xScale > 0 && clip.width() < plot.width()) {
        const double from = (clip.left() - xOffset) / xScale - margin;
        const double to = (clip.right() - xOffset) / xScale + margin;
        const auto byTime = [](const QPointF &p, double t) { return p.x() < t; };
        first = std::lower_bound(all.begin(), all.end(), from, byTime);
        first = first == all.begin() ? first : first - 1;
        last = std::lower_bound(first, all.end(), to, byTime);
        last = last == all.end() ? last : last + 1;
    }

    // A value that is not a number breaks the line instead of bending it to
    // nowhere, and so does a gap between records (the cache puts a point
    // without a value in it); each unbroken run is one polyline. A run of
    // one record, alone between two gaps, is a dot.
    QPolygonF &points = scratch().points;
    points.clear();
    points.reserve(static_cast<qsizetype>(last - first) + 1);
    const auto flush = [&] {
        if (points.size() == 1)
            points.append(points.front());
        canvas.drawPolyline(points, color, kSeriesWidth);
        points.clear();
    };
    for (auto it = first; it != last; ++it) {
        const QPointF &p = *it;
        const double v = p.y();
        if (!std::isfinite(v)) {
            flush();
            continue;
        }
        const double x = xOffset + p.x() * xScale;
        const double y = yOffset - v * yScale;
        points.append(QPointF(std::clamp(x, -kFarAway, kFarAway), std::clamp(y, -kFarAway, kFarAway)));
    }
    flush();
}

// SPDX-License-Identifier: MIT
#pragma once

#include "chart/chart_scales.h"
#include "model/chart_series.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ChartSeriesCache;
class QFontMetricsF;
class QPainter;
class RasterCanvas;

// The plot rectangle inside the chart surface, kept as four edges because a
// surface smaller than the margins gives an empty or inverted one.
struct PlotArea {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;

    double width() const { return right - left; }
    double height() const { return bottom - top; }
    bool isEmpty() const { return !(right > left) || !(bottom > top); }
};

// Draws the measurement chart: time axis at the bottom, the primary value axis
// on the left, an optional secondary one on the right, dashed grid, ticks,
// labels, rotated axis titles and one line per series, long series thinned
// for display. Works on any QPainter (widget, image, benchmark).
class ChartPainter {
public:
    // `cache` keeps what is measured and thinned per series between painters
    // (the panel makes a new painter on every rebuild); without one the
    // painter keeps its own.
    ChartPainter(ChartSeriesList seriesList, std::optional<Quantity> primaryDataType,
                 std::optional<Quantity> secondaryDataType, QString primaryUnit, QString secondaryUnit,
                 std::shared_ptr<ChartSeriesCache> cache = nullptr);
    ~ChartPainter();

    // Shows only the times of `window` (zoomed); nothing shows the full
    // range as always. The value axes then follow the records in view, and
    // thinning applies to the records in view.
    void setTimeWindow(std::optional<AxisRange> window) { _timeWindow = window; }
    const std::optional<AxisRange> &timeWindow() const { return _timeWindow; }

    // Reads the time axis as the time of day from `start` (the log's second
    // 0); an invalid start keeps seconds (h:mm:ss for a log of an hour or more).
    void setClockStart(const QDateTime &start, bool estimated);
    // How the last paint pass labelled the time axis.
    const ChartScales::TimeLabels &timeLabels() const { return _timeLabels; }

    // While a drag pans, a zoomed chart draws its lines from points thinned
    // once for the drag (see ChartSeriesCache::panPoints), so that the strips
    // a surface draws frame by frame join up.
    void setPanning(bool panning) { _panning = panning; }

    // The time axis the chart has unzoomed.
    AxisRange fullTimeRange() const;

    const ChartSeriesList &seriesList() const { return _seriesList; }
    // What the painter keeps per series (the gaps a readout asks for too).
    ChartSeriesCache &seriesCache() const { return *_cache; }

    // Draws everything; an empty series list leaves the surface untouched.
    void paint(QPainter &painter, const QSizeF &size);

    // The two parts of paint(), for a surface that keeps them apart: the
    // frame (background, grid, axes, ticks, labels, titles) and the series
    // lines over it, only inside `clip` (within the plot). The lines are
    // the same pixels whether drawn over the frame or into a transparent
    // image composited over it.
    void paintFrame(QPainter &painter, const QSizeF &size);
    void paintLines(QPainter &painter, const QSizeF &size, const QRectF &clip);

    // Works out the ranges and the plot rectangle of a paint pass at this
    // size, as paint() would, without drawing.
    void layout(const QSizeF &size);

    // Whether `other` draws the same picture at any size: the same series
    // (by identity, with the same records), axis types, units and window. The panel
    // keeps its rendering across rebuilds that change none of these.
    bool drawsSameAs(const ChartPainter &other) const;

    // The value ranges of the last paint pass.
    const std::optional<AxisRange> &primaryYRange() const { return _primaryYRange; }
    const std::optional<AxisRange> &secondaryYRange() const { return _secondaryYRange; }
    // The plot rectangle and time range of the last paint pass.
    const PlotArea &plotArea() const { return _plotArea; }
    const AxisRange &xRange() const { return _xRange; }

    // Where the last paint pass put a value of `series` at `time`: the axis
    // the series is drawn against decides the height. Nothing when the
    // series is not drawn (no range for it).
    std::optional<QPointF> screenPointOf(const ChartSeries &series, double time, double value) const;

    // The plot rectangle for a surface, given the widest label of each value
    // axis (w2 only counts when the secondary axis is shown).
    static PlotArea plotAreaFor(const QSizeF &size, double primaryLabelWidth, double secondaryLabelWidth,
                                bool secondaryShown);

    static QFont labelFont();
    static QFont titleFont();
    static QString axisTitle(const std::optional<Quantity> &quantity, const QString &unit);

    // The plot as a rectangle (empty for an empty plot).
    static QRectF plotRect(const PlotArea &plot);

    // Screen position of a value on a value axis of the plot (bottom for a
    // degenerate range).
    static double mapYToScreen(double value, const AxisRange &range, const PlotArea &plot);
    // Screen position of a time on the time axis (left edge for a degenerate range).
    static double mapXToScreen(double time, const AxisRange &range, const PlotArea &plot);

    // The ticks of a value axis that get a label: every k-th from the lowest,
    // k as small as keeps labels of the given height from overlapping.
    static TickList labelledYTicks(const AxisRange &range, const PlotArea &plot, double labelHeight);

    // Tick marks stick out this far; labels keep kLabelClearance beyond them.
    static constexpr double kTickLength = 5.0;
    static constexpr double kLabelClearance = 2.0;

private:
    // What one paint pass shares between its steps.
    struct Pass;

    const Pass &passFor(const QSizeF &size);
    void drawFrame(QPainter &painter, const Pass &pass);
    void fillBackground(QPainter &painter, const Pass &pass);
    void drawLines(QPainter &painter, const Pass &pass, const QRectF &clip);
    void drawGrid(RasterCanvas &canvas, const Pass &pass);
    void drawAxes(RasterCanvas &canvas, const Pass &pass);
    void drawTickMarks(RasterCanvas &canvas, const Pass &pass);
    void drawAxisLabels(QPainter &painter, const Pass &pass);
    void drawXAxisLabels(QPainter &painter, const Pass &pass);
    void drawYAxisLabels(QPainter &painter, const Pass &pass, const AxisRange &range, bool isSecondary);
    void drawAxisTitles(QPainter &painter, const Pass &pass);
    void drawSeries(RasterCanvas &canvas, const Pass &pass, const ChartSeries &series, const AxisRange &yRange,
                    const QRectF &clip);
    void drawDashedLine(const QPointF &start, const QPointF &end);

    ChartSeriesList _seriesList;
    std::optional<Quantity> _primaryDataType;
    std::optional<Quantity> _secondaryDataType;
    QString _primaryUnit;
    QString _secondaryUnit;
    std::optional<AxisRange> _timeWindow;
    QDateTime _clockStart;
    bool _clockStartEstimated = true;
    ChartScales::TimeLabels _timeLabels;
    bool _panning = false;
    std::optional<AxisRange> _primaryYRange;
    std::optional<AxisRange> _secondaryYRange;
    PlotArea _plotArea;
    AxisRange _xRange;
    std::shared_ptr<ChartSeriesCache> _cache;
    // The last pass worked out, and the window it was for.
    std::unique_ptr<Pass> _pass;
    std::optional<AxisRange> _passWindow;
    // The records each series held when this painter was made.
    std::vector<std::pair<const EnergyModel *, qsizetype>> _records;

    // Buffers of a paint pass, shared by the painters of one thread: the panel
    // makes a new painter on every rebuild, and a grid of thousands of dashes
    // should not be allocated anew each time.
    struct Scratch;
    static Scratch &scratch();
};

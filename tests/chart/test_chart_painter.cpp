// SPDX-License-Identifier: MIT
#include "chart/chart_downsample.h"
#include "chart/chart_painter.h"
#include "chart/chart_series_cache.h"
#include "chart/chart_test_data.h"
#include "chart/line_raster.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>

using namespace ChartTestData;

namespace {

constexpr QRgb kSentinel = 0xFFFF00FF; // magenta: nothing of the chart uses it
constexpr QRgb kRed = 0xFFF44336;
constexpr QRgb kBlue = 0xFF2196F3;
constexpr QRgb kPlotFill = 0xFFF8F9FA;

QImage sentinelImage(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(kSentinel);
    return image;
}

// Rows of the plot's height where an axis line (#666666, 1.5 wide) runs through
// column x: its darker pixel is at most 140, where a grid dash (#909090) is
// never darker than 144.
int axisRows(const QImage &image, double x, const PlotArea &plot) {
    int rows = 0;
    for (int y = static_cast<int>(plot.top) + 2; y < static_cast<int>(plot.bottom) - 2; ++y) {
        int darkest = 255;
        for (int cx = static_cast<int>(x) - 1; cx <= static_cast<int>(x) + 1; ++cx)
            if (cx >= 0 && cx < image.width())
                darkest = std::min(darkest, qRed(image.pixel(cx, y)));
        rows += darkest <= 140;
    }
    return rows;
}

// Pixels drawn outside `inside`; where there are any, the picture is saved in
// the temporary folder (its name printed) to show what strayed.
int countSentinelOutside(const QImage &image, const QRect &inside) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!inside.contains(x, y) && image.pixel(x, y) != kSentinel)
                ++count;
    if (count > 0 && !inside.isEmpty()) {
        const QString file = QDir::temp().filePath(
            QStringLiteral("joulix-outside-%1x%2-%3.png").arg(image.width()).arg(image.height()).arg(inside.height()));
        if (image.save(file))
            qInfo("%d pixels outside the surface: %s", count, qPrintable(file));
    }
    return count;
}

// Energy rising on the left axis, a flat power line on the right one.
ChartSeriesList twoAxisSeries() {
    QList<double> energy;
    for (int i = 0; i <= 600; ++i)
        energy << 2.0 * i;
    return {series(Quantity::Energy, energy, kRed, "Energy"),
            series(Quantity::Power, QList<double>(601, 2.5), kBlue, "Power")};
}

// Long wavy series on two axes, thinned for display, with a gap of values
// that are not numbers in one of them.
ChartSeriesList longSeries() {
    ChartSeriesList list;
    for (int s = 0; s < 4; ++s) {
        const Quantity type = s % 2 ? Quantity::Power : Quantity::Energy;
        EnergyRecords records;
        for (int t = 0; t < 9000 + 2500 * s; ++t) {
            double v = (s + 1) * (2.0 + std::sin(t / (40.0 + s)) + 0.3 * std::sin(t * 0.77));
            if (s == 1 && t > 3000 && t < 3100)
                v = std::nan("");
            records << recordOf(type, v, t);
        }
        list << std::make_shared<ChartSeries>(type, QStringLiteral("S%1").arg(s), 0xFF000000u | (0x3F51B5u * (s + 1)),
                                              records);
    }
    return list;
}

QImage paintChart(const ChartSeriesList &list, QSize size, std::shared_ptr<ChartSeriesCache> cache,
                  std::optional<Quantity> primary = Quantity::Energy,
                  std::optional<Quantity> secondary = Quantity::Power) {
    QImage image = sentinelImage(size.width(), size.height());
    ChartPainter chart(list, primary, secondary, primary ? "J" : "", secondary ? "W" : "", std::move(cache));
    QPainter painter(&image);
    chart.paint(painter, image.size());
    return image;
}

// The alpha of two pictures of the same size compared: the ink of each, the
// summed difference, and the pixel most different.
struct InkComparison {
    double ours = 0;
    double reference = 0;
    double difference = 0;
    int worst = -1;
    QString worstPixel;
};

InkComparison compareInk(const QImage &ours, const QImage &reference) {
    InkComparison result;
    for (int y = 0; y < ours.height(); ++y) {
        for (int x = 0; x < ours.width(); ++x) {
            const int a = qAlpha(ours.pixel(x, y));
            const int b = qAlpha(reference.pixel(x, y));
            result.ours += a;
            result.reference += b;
            result.difference += std::abs(a - b);
            if (std::abs(a - b) > result.worst) {
                result.worst = std::abs(a - b);
                result.worstPixel = QStringLiteral("%1,%2: %3 vs %4").arg(x).arg(y).arg(a).arg(b);
            }
        }
    }
    return result;
}

// The pixels of a red line between two x of the plot, its smoothed edges
// too (the plot's fill and grid are grey, with no more red than blue).
int redPixelsInColumns(const QImage &image, const PlotArea &plot, double from, double to) {
    int pixels = 0;
    for (int x = static_cast<int>(std::ceil(from)); x <= static_cast<int>(std::floor(to)); ++x)
        for (int y = static_cast<int>(plot.top); y < static_cast<int>(plot.bottom); ++y)
            pixels += qRed(image.pixel(x, y)) - qBlue(image.pixel(x, y)) > 30;
    return pixels;
}

} // namespace

class TestChartPainter : public QObject {
    Q_OBJECT
private slots:
    void init();
    void emptyListLeavesTheSurfaceUntouched();
    void plotFillGridAxesAndSeries();
    void noRightAxisWithoutSecondaryRange();
    void seriesAreClippedToThePlot();
    void labelsStayOnATinySurface_data();
    void labelsStayOnATinySurface();
    void degenerateSurfacesComplete_data();
    void degenerateSurfacesComplete();
    void marginsSwitchAt600();
    void valuesThatAreNotNumbersBreakTheLine();
    void aValueThatIsNoNumberLeavesAGap_data();
    void aValueThatIsNoNumberLeavesAGap();
    void noLineAcrossAGapBetweenRecords_data();
    void noLineAcrossAGapBetweenRecords();
    void rasterMatchesQPainterStroke_data();
    void rasterMatchesQPainterStroke();
    void shortSegmentsDoNotDarkenTheLine();
    void axisAlignedLinesMatchQPainterStroke_data();
    void linesThatAreNotAxisAlignedGoToThePainter();
    void linesAreTheSameWithAndWithoutAvx2();
    void axisAlignedLinesMatchQPainterStroke();
    void layerAndDirectPathsAgree_data();
    void layerAndDirectPathsAgree();
    void doublePixelRatio();
    void backgroundLeavesNothingOfWhatWasThere_data();
    void backgroundLeavesNothingOfWhatWasThere();
    void cachedPaintsMatchFreshOnes();
    void labelsKeepClearOfTicks_data();
    void labelsKeepClearOfTicks();
    void yLabelsNeverOverlap_data();
    void yLabelsNeverOverlap();
};

void TestChartPainter::init() {
    // Invalid coordinates, a failed rasterisation or any other complaint of
    // the painter counts as a failure.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void TestChartPainter::emptyListLeavesTheSurfaceUntouched() {
    QImage image = sentinelImage(400, 300);
    ChartPainter chart({}, Quantity::Power, std::nullopt, "W", "");
    QPainter painter(&image);
    chart.paint(painter, image.size());
    painter.end();
    QCOMPARE(countSentinelOutside(image, QRect()), 0);
}

void TestChartPainter::plotFillGridAxesAndSeries() {
    QImage image = sentinelImage(800, 500);
    ChartPainter chart(twoAxisSeries(), Quantity::Energy, Quantity::Power, "J", "W");
    QPainter painter(&image);
    chart.paint(painter, image.size());
    painter.end();

    const PlotArea plot = chart.plotArea();
    QVERIFY(chart.primaryYRange() && chart.secondaryYRange());
    // Wide layout: left margin at least 90, the secondary one too, top 50, bottom 70.
    QVERIFY(plot.left >= 90 && plot.right <= 800 - 90);
    QCOMPARE(plot.top, 50.0);
    QCOMPARE(plot.bottom, 430.0);

    // The surface is white and nothing is left of the sentinel.
    QCOMPARE(image.pixel(3, 3), qRgb(255, 255, 255));
    QCOMPARE(countSentinelOutside(image, QRect()), image.width() * image.height());

    // Plot fill between the grid's dashes: the first row below the top edge
    // that is neither grid nor line.
    int fills = 0;
    for (int x = static_cast<int>(plot.left) + 3; x < static_cast<int>(plot.left) + 40; ++x)
        fills += image.pixel(x, static_cast<int>(plot.top) + 20) == kPlotFill;
    QVERIFY2(fills > 30, qPrintable(QString::number(fills)));

    // The flat power line at 2.5 W on the secondary axis, in its colour.
    const double y = ChartPainter::mapYToScreen(2.5, *chart.secondaryYRange(), plot);
    const int probeX = static_cast<int>(plot.left + plot.width() * 0.37);
    QCOMPARE(image.pixel(probeX, static_cast<int>(std::floor(y))), kBlue);
    // The energy line (2 J a second) through the middle column of the plot.
    const int column = static_cast<int>(plot.left + plot.width() / 2);
    const AxisRange x = chart.xRange();
    const double time = x.min + (column + 0.5 - plot.left) / plot.width() * (x.max - x.min);
    const double ey = ChartPainter::mapYToScreen(2 * time, *chart.primaryYRange(), plot);
    QCOMPARE(image.pixel(column, static_cast<int>(std::floor(ey))), kRed);

    // Left, bottom and right axes; no top edge.
    const int rows = static_cast<int>(plot.height()) - 4;
    QVERIFY(axisRows(image, plot.left, plot) >= rows - 1);
    QVERIFY(axisRows(image, plot.right, plot) >= rows - 1);
    int darkOnTop = 0;
    int darkOnBottom = 0;
    for (int cx = static_cast<int>(plot.left) + 5; cx < static_cast<int>(plot.right) - 5; ++cx) {
        darkOnTop += qRed(image.pixel(cx, static_cast<int>(plot.top) - 1)) <= 140 ||
                     qRed(image.pixel(cx, static_cast<int>(plot.top))) <= 140;
        darkOnBottom += std::min(qRed(image.pixel(cx, static_cast<int>(plot.bottom) - 1)),
                                 qRed(image.pixel(cx, static_cast<int>(plot.bottom)))) <= 140;
    }
    QCOMPARE(darkOnTop, 0);
    QVERIFY(darkOnBottom > plot.width() - 12);
}

void TestChartPainter::noRightAxisWithoutSecondaryRange() {
    // The secondary type is set but none of its series has a record.
    ChartSeriesList list = twoAxisSeries();
    list[1] = emptySeries(Quantity::Power);
    QImage image = sentinelImage(800, 500);
    ChartPainter chart(list, Quantity::Energy, Quantity::Power, "J", "W");
    QPainter painter(&image);
    chart.paint(painter, image.size());
    painter.end();

    QVERIFY(!chart.secondaryYRange());
    const PlotArea plot = chart.plotArea();
    QCOMPARE(plot.right, 800.0 - 32);
    QCOMPARE(axisRows(image, plot.right, plot), 0);
    QVERIFY(axisRows(image, plot.left, plot) > 0);
    // Nothing at all in the right margin: no ticks, labels or title.
    for (int y = 0; y < static_cast<int>(plot.bottom) - 2; ++y)
        for (int x = static_cast<int>(plot.right) + 2; x < 800; ++x)
            QCOMPARE(image.pixel(x, y), qRgb(255, 255, 255));
}

void TestChartPainter::seriesAreClippedToThePlot() {
    // Voltage series match neither axis: they are drawn against the primary
    // range (power 0 … 2.5 W), one above it, one below it, both within the
    // surface's margins; they must not show outside the plot.
    const ChartSeriesList list{series(Quantity::Power, {1, 2, 1}, kBlue),
                               series(Quantity::Voltage, {2.8, 2.9, 2.8}, kRed),
                               series(Quantity::Voltage, {-0.3, -0.2, -0.3}, kRed)};
    QImage image = sentinelImage(600, 400);
    ChartPainter chart(list, Quantity::Power, std::nullopt, "W", "");
    QPainter painter(&image);
    chart.paint(painter, image.size());
    painter.end();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QVERIFY(image.pixel(x, y) != kRed);
}

void TestChartPainter::labelsStayOnATinySurface_data() {
    QTest::addColumn<QSize>("surface");
    QTest::addColumn<bool>("twoAxes");
    // Plots lower than a label: the rotated titles would leave the top.
    QTest::newRow("150 x 100, one axis") << QSize(150, 100) << false;
    QTest::newRow("200 x 110, two axes") << QSize(200, 110) << true;
    QTest::newRow("599 x 120, two axes") << QSize(599, 120) << true;
}

void TestChartPainter::labelsStayOnATinySurface() {
    QFETCH(QSize, surface);
    QFETCH(bool, twoAxes);
    ChartSeriesList list = twoAxisSeries();
    if (!twoAxes)
        list.removeLast();
    // The surface sits in the middle of a larger image: anything drawn
    // outside it shows on the sentinel around it.
    QImage image = sentinelImage(surface.width() + 200, surface.height() + 200);
    ChartPainter chart(list, Quantity::Energy, twoAxes ? std::optional(Quantity::Power) : std::nullopt, "J",
                       twoAxes ? "W" : "");
    QPainter painter(&image);
    painter.translate(100, 100);
    chart.paint(painter, surface);
    painter.end();
    QCOMPARE(countSentinelOutside(image, QRect(QPoint(100, 100), surface)), 0);
}

void TestChartPainter::degenerateSurfacesComplete_data() {
    QTest::addColumn<QSizeF>("surface");
    QTest::newRow("20 x 10") << QSizeF(20, 10);
    QTest::newRow("1 x 1") << QSizeF(1, 1);
    QTest::newRow("empty") << QSizeF(0, 0);
    QTest::newRow("taller than wide") << QSizeF(30, 900);
}

void TestChartPainter::degenerateSurfacesComplete() {
    QFETCH(QSizeF, surface);
    QImage image = sentinelImage(200, 1000);
    ChartPainter chart(twoAxisSeries(), Quantity::Energy, Quantity::Power, "J", "W");
    QPainter painter(&image);
    chart.paint(painter, surface);
    painter.end();
    QVERIFY(chart.plotArea().isEmpty());
    // Labels are kept on the surface even where the margins do not fit; at
    // least nothing is drawn far outside it.
    QCOMPARE(countSentinelOutside(image, QRect(0, 0, 200, static_cast<int>(surface.height()) + 100)), 0);
}

void TestChartPainter::marginsSwitchAt600() {
    const PlotArea compact = ChartPainter::plotAreaFor(QSizeF(599, 400), 20, 20, true);
    QCOMPARE(compact.left, 50.0);
    QCOMPARE(compact.right, 599.0 - 50);
    QCOMPARE(compact.top, 36.0);
    QCOMPARE(compact.bottom, 400.0 - 56);
    const PlotArea wide = ChartPainter::plotAreaFor(QSizeF(600, 400), 20, 80, true);
    QCOMPARE(wide.left, 90.0);
    QCOMPARE(wide.right, 600.0 - 98);
    QCOMPARE(wide.top, 50.0);
    QCOMPARE(wide.bottom, 400.0 - 70);
    QCOMPARE(ChartPainter::plotAreaFor(QSizeF(600, 400), 100, 0, false).left, 118.0);
    QCOMPARE(ChartPainter::plotAreaFor(QSizeF(600, 400), 100, 0, false).right, 600.0 - 32);
    QCOMPARE(ChartPainter::plotAreaFor(QSizeF(599, 400), 100, 0, false).right, 599.0 - 14);
}

void TestChartPainter::valuesThatAreNotNumbersBreakTheLine() {
    QList<double> values;
    for (int i = 0; i < 3000; ++i)
        values << (i % 500 == 250 ? qQNaN() : (i % 700 == 3 ? qInf() : std::sin(i / 100.0) * 10 + 20));
    QImage image = sentinelImage(700, 400);
    ChartPainter chart({series(Quantity::Energy, values, kRed)}, Quantity::Energy, std::nullopt, "J", "");
    QPainter painter(&image);
    chart.paint(painter, image.size());
    painter.end();
    QVERIFY(chart.primaryYRange());
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            red += image.pixel(x, y) == kRed;
    QVERIFY(red > 500);
}

// Few records, one of them no number: the line stops at the record before it
// and starts again at the one after; nothing of it crosses the gap between.
void TestChartPainter::aValueThatIsNoNumberLeavesAGap_data() {
    QTest::addColumn<double>("value");
    QTest::newRow("not a number") << qQNaN();
    QTest::newRow("infinite") << qInf();
    QTest::newRow("minus infinite") << -qInf();
}

void TestChartPainter::aValueThatIsNoNumberLeavesAGap() {
    QFETCH(double, value);
    constexpr int kGapAt = 10; // the record's time; records at 0 to 20
    QList<double> values;
    for (int t = 0; t <= 20; ++t)
        values << (t == kGapAt ? value : 20.0 + 5.0 * std::sin(t / 3.0));
    QImage image = sentinelImage(700, 400);
    ChartPainter chart({series(Quantity::Energy, values, kRed)}, Quantity::Energy, std::nullopt, "J", "");
    QPainter painter(&image);
    chart.paint(painter, image.size());
    painter.end();
    const PlotArea plot = chart.plotArea();
    const auto xOf = [&](double t) { return ChartPainter::mapXToScreen(t, chart.xRange(), plot); };
    const auto lineInColumns = [&](double from, double to) { return redPixelsInColumns(image, plot, from, to); };
    // Clear of the line's ends by more than its width.
    constexpr double kClear = 4.0;
    const double gapFrom = xOf(kGapAt - 1) + kClear;
    const double gapTo = xOf(kGapAt + 1) - kClear;
    QVERIFY2(gapTo - gapFrom > 20, qPrintable(QStringLiteral("%1 … %2").arg(gapFrom).arg(gapTo)));
    QCOMPARE(lineInColumns(gapFrom, gapTo), 0);
    // The line is there on both sides of it.
    QVERIFY(lineInColumns(xOf(1), xOf(kGapAt - 2)) > 0);
    QVERIFY(lineInColumns(xOf(kGapAt + 2), xOf(19)) > 0);
}

// Records with no record for a long time between two runs: the line stops
// at the last record before the gap and starts again at the first after
// it, whether the records are drawn as they are, thinned (LTTB, and the
// coarse copy of a long window), zoomed or panned; a record alone between
// two gaps shows as a dot.
void TestChartPainter::noLineAcrossAGapBetweenRecords_data() {
    QTest::addColumn<int>("run");       // records in each run, a second apart
    QTest::addColumn<bool>("lone");     // a record alone in the middle of the gap
    QTest::addColumn<QString>("shown"); // "all", "zoomed" (most of it) or "panned"
    QTest::newRow("few records") << 20 << false << "all";
    QTest::newRow("few records, a lone one") << 20 << true << "all";
    QTest::newRow("thinned") << 5000 << false << "all";
    QTest::newRow("thinned, a lone one") << 5000 << true << "all";
    QTest::newRow("thinned from the coarse copy, zoomed") << 40000 << true << "zoomed";
    QTest::newRow("thinned, zoomed") << 5000 << false << "zoomed";
    QTest::newRow("thinned, panned") << 5000 << true << "panned";
}

void TestChartPainter::noLineAcrossAGapBetweenRecords() {
    QFETCH(int, run);
    QFETCH(bool, lone);
    QFETCH(QString, shown);
    // Runs at 0 … run - 1 and 3 run … 4 run - 1; the lone record at 1.5 run.
    const std::int64_t second = 3 * run;
    const std::int64_t loneAt = 3 * run / 2;
    EnergyRecords records;
    const auto add = [&](std::int64_t t) { records << recordOf(Quantity::Energy, 20.0 + 5.0 * std::sin(t / 3.0), t); };
    for (std::int64_t t = 0; t < run; ++t)
        add(t);
    if (lone)
        add(loneAt);
    for (std::int64_t t = second; t < second + run; ++t)
        add(t);
    const ChartSeriesList list{std::make_shared<ChartSeries>(Quantity::Energy, "E", kRed, records)};
    QImage image = sentinelImage(700, 400);
    ChartPainter chart(list, Quantity::Energy, std::nullopt, "J", "");
    if (shown != QLatin1String("all"))
        chart.setTimeWindow(AxisRange{1.0, 4.0 * run - 2.0, 0.0});
    chart.setPanning(shown == QLatin1String("panned"));
    QPainter painter(&image);
    chart.paint(painter, image.size());
    painter.end();
    const PlotArea plot = chart.plotArea();
    const auto xOf = [&](double t) { return ChartPainter::mapXToScreen(t, chart.xRange(), plot); };
    const auto lineInColumns = [&](double from, double to) { return redPixelsInColumns(image, plot, from, to); };
    // Clear of the line's ends and of the dot by more than the line's width.
    constexpr double kClear = 4.0;
    const double gapFrom = xOf(run - 1) + kClear;
    const double gapTo = xOf(second) - kClear;
    QVERIFY2(gapTo - gapFrom > 100, qPrintable(QStringLiteral("%1 … %2").arg(gapFrom).arg(gapTo)));
    if (lone) {
        QCOMPARE(lineInColumns(gapFrom, xOf(loneAt) - kClear), 0);
        QCOMPARE(lineInColumns(xOf(loneAt) + kClear, gapTo), 0);
        const int dot = lineInColumns(xOf(loneAt) - kClear, xOf(loneAt) + kClear);
        QVERIFY2(dot > 0 && dot < 30, qPrintable(QString::number(dot)));
    } else {
        QCOMPARE(lineInColumns(gapFrom, gapTo), 0);
    }
    // The line is there on both sides of the gap.
    QVERIFY(lineInColumns(xOf(run / 10.0), xOf(run * 0.9)) > run / 100);
    QVERIFY(lineInColumns(xOf(second + run / 10.0), xOf(second + run * 0.9)) > run / 100);
}

void TestChartPainter::rasterMatchesQPainterStroke_data() {
    QTest::addColumn<QPolygonF>("line");
    QPolygonF zigzag;
    for (int i = 0; i < 200; ++i)
        zigzag << QPointF(20 + i * 1.3, 100 + ((i * 37) % 23) * (i % 2 ? 2.5 : -2.5));
    QTest::newRow("dense zigzag") << zigzag;
    QTest::newRow("long diagonal") << QPolygonF{QPointF(10.3, 180.7), QPointF(280.2, 12.4)};
    QTest::newRow("steep steps") << QPolygonF{QPointF(30, 20), QPointF(31, 180), QPointF(60, 180), QPointF(61, 25),
                                              QPointF(200, 25.5)};
    QTest::newRow("vertical") << QPolygonF{QPointF(100.5, 20), QPointF(100.5, 180)};
}

void TestChartPainter::rasterMatchesQPainterStroke() {
    QFETCH(QPolygonF, line);
    QImage ours(300, 200, QImage::Format_ARGB32_Premultiplied);
    ours.fill(Qt::transparent);
    QImage reference = ours;
    {
        QPainter painter(&ours);
        RasterCanvas canvas(painter, ours.size(), QRectF(0, 0, 300, 200));
        QVERIFY(canvas.rasterises());
        canvas.drawPolyline(line, kRed, 2.0);
    }
    {
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(kRed), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(line);
    }
    // Same ink within a few per cent (a tight zigzag loses a little at its
    // inner corners, where the nearest segment covers less than all of them
    // together), and no pixel far off.
    const InkComparison ink = compareInk(ours, reference);
    QVERIFY2(ink.worst < 200, qPrintable(ink.worstPixel));
    QVERIFY2(std::abs(ink.ours - ink.reference) < 0.10 * ink.reference,
             qPrintable(QStringLiteral("%1 vs %2").arg(ink.ours).arg(ink.reference)));
    QVERIFY2(ink.difference < 0.25 * ink.reference, qPrintable(QString::number(ink.difference / ink.reference)));
}

void TestChartPainter::axisAlignedLinesMatchQPainterStroke_data() {
    QTest::addColumn<double>("pixelRatio");
    QTest::addColumn<double>("width");
    // The grid's dashes (thinner than a pixel at ratio 1, so lighter), tick
    // marks and axes, at fractional positions and ends.
    QTest::newRow("grid, ratio 1") << 1.0 << 0.8;
    QTest::newRow("grid, ratio 1.25") << 1.25 << 0.8;
    QTest::newRow("grid, ratio 2") << 2.0 << 0.8;
    QTest::newRow("tick marks, ratio 1") << 1.0 << 1.0;
    QTest::newRow("axes, ratio 1") << 1.0 << 1.5;
    QTest::newRow("axes, ratio 1.5") << 1.5 << 1.5;
}

void TestChartPainter::axisAlignedLinesMatchQPainterStroke() {
    QFETCH(double, pixelRatio);
    QFETCH(double, width);
    std::vector<QLineF> lines;
    for (int i = 0; i < 12; ++i) {
        const double f = i / 12.0;
        lines.emplace_back(QPointF(10.3 + f, 10 + 12 * i + f), QPointF(60.8 + 2 * f, 10 + 12 * i + f));
        lines.emplace_back(QPointF(80 + 15 * i + f, 12.6 + f), QPointF(80 + 15 * i + f, 140.1 - 3 * f));
    }
    QImage ours(QSize(300, 160) * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    ours.setDevicePixelRatio(pixelRatio);
    ours.fill(Qt::transparent);
    QImage reference = ours;
    {
        QPainter painter(&ours);
        RasterCanvas canvas(painter, QSizeF(300, 160), QRectF(0, 0, 300, 160));
        QVERIFY(canvas.rasterises());
        canvas.drawAxisAlignedLines(lines.data(), static_cast<qsizetype>(lines.size()), kRed, width);
    }
    {
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(kRed), width, Qt::SolidLine, Qt::FlatCap));
        painter.drawLines(lines.data(), static_cast<int>(lines.size()));
    }
    // Qt draws lines a pixel wide or less on a grid of 1/64 pixel and
    // truncates the coverage of their ends; ours is the exact area. The ink
    // is the same and no pixel is more than a few levels off.
    const InkComparison ink = compareInk(ours, reference);
    QVERIFY2(ink.worst <= 6, qPrintable(ink.worstPixel));
    QVERIFY2(std::abs(ink.ours - ink.reference) < 0.01 * ink.reference,
             qPrintable(QStringLiteral("%1 vs %2").arg(ink.ours).arg(ink.reference)));
}

void TestChartPainter::linesThatAreNotAxisAlignedGoToThePainter() {
    // One slanted line (or one that is not a number) among straight ones:
    // none may be dropped, so all are the painter's strokes.
    const std::vector<QLineF> lines{{QPointF(10.5, 20.5), QPointF(200.5, 20.5)},
                                    {QPointF(30.2, 10), QPointF(160.7, 140.3)},
                                    {QPointF(80.5, 5), QPointF(80.5, 150)}};
    QImage ours(300, 160, QImage::Format_ARGB32_Premultiplied);
    ours.fill(Qt::white);
    QImage reference = ours;
    {
        QPainter painter(&ours);
        painter.setRenderHint(QPainter::Antialiasing);
        RasterCanvas canvas(painter, QSizeF(300, 160), QRectF(0, 0, 300, 160));
        canvas.drawAxisAlignedLines(lines.data(), static_cast<qsizetype>(lines.size()), kRed, 1.5);
    }
    {
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(kRed), 1.5, Qt::SolidLine, Qt::FlatCap));
        painter.drawLines(lines.data(), static_cast<int>(lines.size()));
    }
    QCOMPARE(ours, reference);
}

void TestChartPainter::linesAreTheSameWithAndWithoutAvx2() {
    LineRaster::permitAvx2(true);
    if (!LineRaster::avx2Allowed())
        QSKIP("this processor has no AVX2: there is one way to sweep the lines");
    // A whole chart, and lines that run along and across the clip's edges,
    // where the rows a vector reaches past the clip must be dropped.
    QPolygonF alongTheBottom;
    QPolygonF steep;
    for (int i = 0; i < 300; ++i) {
        alongTheBottom << QPointF(i * 0.9, 158.6 + (i % 5) * 0.7);
        steep << QPointF(10 + i * 0.3, i % 2 ? 3.2 : 157.9);
    }
    const auto draw = [&](bool avx2) {
        LineRaster::permitAvx2(avx2);
        QImage image(QSize(640, 420), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        ChartPainter(twoAxisSeries(), Quantity::Energy, Quantity::Power, "J", "W").paint(painter, QSizeF(640, 420));
        RasterCanvas canvas(painter, QSizeF(640, 420), QRectF(0, 0, 300, 160));
        canvas.drawPolyline(alongTheBottom, kRed, 2.0);
        canvas.drawPolyline(steep, kRed, 3.0);
        return image;
    };
    const QImage plain = draw(false);
    const QImage wide = draw(true);
    LineRaster::permitAvx2(true);
    QCOMPARE(wide, plain);
}

void TestChartPainter::shortSegmentsDoNotDarkenTheLine() {
    // A straight line drawn as one segment and as 400 short ones: where the
    // short segments overlap, each pixel must still be painted once.
    const QPointF from(10.3, 180.7);
    const QPointF to(280.2, 12.4);
    QPolygonF pieces;
    for (int i = 0; i <= 400; ++i)
        pieces << from + (to - from) * (i / 400.0);
    QImage whole(300, 200, QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::white);
    QImage split = whole;
    for (auto [image, line] : {std::pair{&whole, QPolygonF{from, to}}, std::pair{&split, pieces}}) {
        QPainter painter(image);
        RasterCanvas canvas(painter, image->size(), QRectF(0, 0, 300, 200));
        canvas.drawPolyline(line, kRed, 2.0);
    }
    QVERIFY(maxChannelDifference(whole, split) <= 2);
}

void TestChartPainter::layerAndDirectPathsAgree_data() {
    QTest::addColumn<double>("pixelRatio");
    QTest::newRow("ratio 1") << 1.0;
    QTest::newRow("ratio 2") << 2.0;
}

void TestChartPainter::layerAndDirectPathsAgree() {
    QFETCH(double, pixelRatio);
    const ChartSeriesList list = twoAxisSeries();
    const QSize surface(640, 420);
    QImage direct(surface * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    direct.setDevicePixelRatio(pixelRatio);
    QImage layered = direct;
    {
        QPainter painter(&direct);
        ChartPainter(list, Quantity::Energy, Quantity::Power, "J", "W").paint(painter, surface);
    }
    {
        // A clip on the painter keeps the lines off the image itself: they go
        // through the layer.
        QPainter painter(&layered);
        painter.setClipRect(QRect(QPoint(0, 0), surface));
        ChartPainter(list, Quantity::Energy, Quantity::Power, "J", "W").paint(painter, surface);
    }
    // The layer blends twice where the direct path blends once: equal up to
    // the rounding of 8-bit channels.
    QVERIFY(maxChannelDifference(layered, direct) <= 2);
}

void TestChartPainter::doublePixelRatio() {
    QImage image(1200, 800, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    image.fill(kSentinel);
    ChartPainter chart(twoAxisSeries(), Quantity::Energy, Quantity::Power, "J", "W");
    QPainter painter(&image);
    chart.paint(painter, QSizeF(600, 400));
    painter.end();
    // The flat power line is 2 logical pixels, so 4 image pixels, thick.
    const PlotArea plot = chart.plotArea();
    const double y = ChartPainter::mapYToScreen(2.5, *chart.secondaryYRange(), plot) * 2;
    const int x = static_cast<int>((plot.left + plot.width() / 2) * 2);
    int blue = 0;
    for (int row = static_cast<int>(y) - 4; row <= static_cast<int>(y) + 4; ++row)
        blue += image.pixel(x, row) == kBlue;
    QVERIFY2(blue >= 3 && blue <= 4, qPrintable(QString::number(blue)));
    QCOMPARE(countSentinelOutside(image, QRect()), 1200 * 800);
}

void TestChartPainter::backgroundLeavesNothingOfWhatWasThere_data() {
    QTest::addColumn<QSizeF>("surface");
    QTest::addColumn<double>("pixelRatio");
    QTest::newRow("whole pixels") << QSizeF(640, 420) << 1.0;
    QTest::newRow("fractional surface") << QSizeF(633.5, 411.25) << 1.0;
    QTest::newRow("ratio 1.25") << QSizeF(640, 420) << 1.25;
    QTest::newRow("ratio 1.5, fractional surface") << QSizeF(701.3, 389.7) << 1.5;
    QTest::newRow("ratio 2") << QSizeF(640, 420) << 2.0;
    QTest::newRow("narrow surface") << QSizeF(300.4, 260) << 1.25;
}

void TestChartPainter::backgroundLeavesNothingOfWhatWasThere() {
    // The white and the plot's grey are each filled only where they belong:
    // no pixel of the surface may keep anything of the picture before.
    QFETCH(QSizeF, surface);
    QFETCH(double, pixelRatio);
    const QSize pixels(static_cast<int>(std::ceil(surface.width() * pixelRatio)),
                       static_cast<int>(std::ceil(surface.height() * pixelRatio)));
    // The same chart over magenta and over green: not one pixel may differ.
    QImage overMagenta = sentinelImage(pixels.width(), pixels.height());
    QImage overGreen = overMagenta;
    overGreen.fill(0xFF00FF00);
    for (QImage *image : {&overMagenta, &overGreen}) {
        image->setDevicePixelRatio(pixelRatio);
        QPainter painter(image);
        ChartPainter(twoAxisSeries(), Quantity::Energy, Quantity::Power, "J", "W").paint(painter, surface);
    }
    // The last column and row of a fractional surface are covered in part.
    const QRect whole(0, 0, static_cast<int>(surface.width() * pixelRatio),
                      static_cast<int>(surface.height() * pixelRatio));
    QCOMPARE(overMagenta.copy(whole), overGreen.copy(whole));
}

void TestChartPainter::cachedPaintsMatchFreshOnes() {
    // Ranges and thinned points kept between paints change no pixel, also
    // when the plot width (and with it the thinning target) goes and comes back.
    ChartSeriesList veryLong;
    for (int s = 0; s < 2; ++s) {
        EnergyRecords records;
        for (int t = 0; t < 120000 + 30000 * s; ++t)
            records << recordOf(s ? Quantity::Power : Quantity::Energy,
                                (s + 1) * (3.0 + std::sin(t / 900.0) + 0.5 * std::sin(t * 0.37)), t);
        veryLong << std::make_shared<ChartSeries>(s ? Quantity::Power : Quantity::Energy, QStringLiteral("L%1").arg(s),
                                                  s ? 0xFF2196F3u : 0xFFF44336u, records);
    }
    {
        // Thinned again and again for other targets, very long series get
        // the points LTTB picks from their records.
        ChartSeriesCache rethinned;
        rethinned.track(veryLong);
        for (const auto &s : veryLong) {
            for (qsizetype target : {200, 957, 2000}) {
                const EnergyRecords expected = ChartDownsample::lttbSample(s->records(), target, s->displayValueOf());
                const std::vector<QPointF> &points = rethinned.displayPoints(*s, target);
                QCOMPARE(static_cast<qsizetype>(points.size()), expected.size());
                for (qsizetype i = 0; i < expected.size(); ++i)
                    QVERIFY(points[static_cast<std::size_t>(i)] ==
                            QPointF(static_cast<double>(expected[i].time()), s->getDisplayValue(expected[i])));
            }
        }
    }
    for (const ChartSeriesList &list : {longSeries(), veryLong}) {
        auto cache = std::make_shared<ChartSeriesCache>();
        for (const QSize size :
             {QSize(1408, 1080), QSize(700, 540), QSize(1408, 1080), QSize(520, 400), QSize(700, 540)}) {
            const QImage fresh = paintChart(list, size, nullptr);
            const QImage cached = paintChart(list, size, cache);
            QVERIFY2(fresh == cached,
                     qPrintable(QStringLiteral("differs at %1x%2").arg(size.width()).arg(size.height())));
            QCOMPARE(cache->size(), list.size());
        }
    }
    const ChartSeriesList list = longSeries();
    auto cache = std::make_shared<ChartSeriesCache>();
    paintChart(list, QSize(700, 540), cache);
    // A series that leaves the list leaves the cache.
    paintChart(list.mid(0, 2), QSize(700, 540), cache);
    QCOMPARE(cache->size(), 2);
}

void TestChartPainter::labelsKeepClearOfTicks_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("wide") << QSize(1000, 600);
    QTest::newRow("narrow plot") << QSize(640, 400);
    QTest::newRow("compact surface") << QSize(520, 400);
}

void TestChartPainter::labelsKeepClearOfTicks() {
    // Between the end of each value tick and its label, at least 2 pixels of
    // plain surface: no label reads as negative or ends in a dash.
    QFETCH(QSize, size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    ChartPainter chart(twoAxisSeries(), Quantity::Energy, Quantity::Power, "J", "W");
    QPainter painter(&image);
    chart.paint(painter, image.size());
    painter.end();
    const PlotArea plot = chart.plotArea();
    const double tick = ChartPainter::kTickLength;
    const auto probe = [&](const AxisRange &range, int fromX, int toX) {
        QVERIFY(toX >= fromX);
        for (double value : ChartScales::calculateYTicks(range)) {
            const int y = static_cast<int>(ChartPainter::mapYToScreen(value, range, plot));
            for (int py = std::max(0, y - 5); py <= std::min(size.height() - 1, y + 5); ++py)
                for (int x = fromX; x <= toX; ++x)
                    QVERIFY2(
                        image.pixel(x, py) == 0xFFFFFFFF,
                        qPrintable(QStringLiteral("ink at (%1, %2) next to the tick of %3").arg(x).arg(py).arg(value)));
        }
    };
    // Left: the tick spans left − 5 … left; the 2 pixels left of it stay white.
    probe(*chart.primaryYRange(), static_cast<int>(std::ceil(plot.left - tick - 2)),
          static_cast<int>(std::floor(plot.left - tick)) - 1);
    // Right: the tick spans right … right + 5.
    probe(*chart.secondaryYRange(), static_cast<int>(std::ceil(plot.right + tick)),
          static_cast<int>(std::ceil(plot.right + tick + 2)) - 1);
}

void TestChartPainter::yLabelsNeverOverlap_data() {
    QTest::addColumn<int>("height");
    // Down to the plot of the smallest window, about 60 high.
    for (int h : {190, 220, 260, 320, 400, 600})
        QTest::addRow("height %d", h) << h;
}

void TestChartPainter::yLabelsNeverOverlap() {
    // The left labels, seen as runs of inked rows in their column: each run is
    // one label, so overlapping labels would merge runs; there are as many
    // runs as labelled ticks and a blank row at least between two of them.
    QFETCH(int, height);
    QImage image(700, height, QImage::Format_ARGB32_Premultiplied);
    QList<double> values;
    for (int i = 0; i <= 300; ++i)
        values << 0.5 + 2.7 * i / 300.0; // power 0.5 … 3.2: nine ticks
    ChartPainter chart({series(Quantity::Power, values)}, Quantity::Power, std::nullopt, "W", "");
    QPainter painter(&image);
    chart.paint(painter, image.size());
    painter.end();
    const PlotArea plot = chart.plotArea();
    if (!qEnvironmentVariableIsEmpty("JOULIX_CHART_SCREENSHOTS"))
        image.save(qEnvironmentVariable("JOULIX_CHART_SCREENSHOTS") + QStringLiteral("/labels_%1.png").arg(height));
    const QFontMetricsF metrics(ChartPainter::labelFont());
    const double widest = ChartScales::estimateMaxYAxisLabelWidth(chart.primaryYRange(), metrics);
    const int fromX = std::max(0, static_cast<int>(plot.left - widest - 9));
    const int toX = static_cast<int>(plot.left - 8);
    int runs = 0;
    bool inRun = false;
    for (int y = 0; y < height; ++y) {
        bool ink = false;
        for (int x = fromX; x <= toX && !ink; ++x)
            ink = qRed(image.pixel(x, y)) < 200;
        runs += ink && !inRun;
        inRun = ink;
    }
    const int labelled =
        static_cast<int>(ChartPainter::labelledYTicks(*chart.primaryYRange(), plot, metrics.height()).size());
    QVERIFY(labelled >= 2);
    QCOMPARE(runs, labelled);
}

QTEST_MAIN(TestChartPainter)
#include "test_chart_painter.moc"

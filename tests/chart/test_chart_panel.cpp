// SPDX-License-Identifier: MIT
#include "chart/chart_legend.h"
#include "chart/chart_test_data.h"
#include "operation/operation_state.h"
#include "screens/chart/chart_card.h"
#include "screens/widgets/chart_panel.h"

#include <QColor>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>

using namespace ChartTestData;

namespace {

// Drives a chart panel inside a shown window and checks what it displays: the legend's size,
// order, wrapping and scrolling, the empty panel, the compact layout, and how often the chart is
// drawn anew. A test typically fills the window's state with generated series, asks that state to
// rebuild its views, and then reads geometry, counters or pixels from the widgets. Adding series
// does not change the panel by itself, so the rebuild has to come before the checks. Where a check
// depends on layout or painting, Qt's pending events are processed first. The legend's height and
// order rules are also tested as plain calculations, without a window.
constexpr std::uint32_t kPalette[] = {0xFFF44336, 0xFF2196F3, 0xFF4CAF50, 0xFFFF9800, 0xFF9C27B0,
                                      0xFF009688, 0xFFE91E63, 0xFF795548, 0xFF00BCD4, 0xFF3F51B5};

// Builds n records at times 0 to n - 1, as a sine wave on a slow rise. With scale 1 the value is
// 1.0 at time 0 and about 1.69 at time 49. The wave takes away at most 0.3, so a positive scale
// gives positive values. An n of 0 gives an empty list.
EnergyRecords someRecords(Quantity type, int n = 50, double scale = 1.0) {
    EnergyRecords records;
    for (int t = 0; t < n; ++t)
        records << recordOf(type, scale * (1.0 + std::sin(t / 7.0) * 0.3 + t * 0.01), t);
    return records;
}

// A window holding the panel, sized like the application's.
struct Window {
    QWidget window;
    OperationState state;
    ChartPanel *panel;

    // The panel is a child of the window and is deleted with it. It takes a reference to the
    // state, which is a member and therefore already built when this body runs.
    explicit Window(QSize size) {
        window.resize(size);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(8, 8, 8, 8);
        panel = new ChartPanel(state, &window);
        layout->addWidget(panel);
        // Spare height goes to the stretch, so the panel stays at the top of the window at the
        // height it asks for.
        layout->addStretch(1);
        window.show();
        // Delivers the show and resize events, so that the panel has its real geometry before a
        // test reads it.
        QCoreApplication::processEvents();
    }
    // Puts the series into the state without a rebuild; the caller asks for that once all series
    // are in. The colour index is the count before the addition, so the first series gets entry 0
    // and the eleventh would get entry 0 again.
    void add(Quantity type, const QString &name, int n = 50, double scale = 1.0) {
        state.addSeries(someRecords(type, n, scale), type, kPalette[state.seriesCount() % 10], name);
    }
    // Reads the names from the legend's row widgets, top to bottom. The panel must be showing a
    // chart, since the chart pointer is null in the empty state.
    QStringList legendNames() const {
        QStringList names;
        for (auto *row : panel->chart()->legend()->rows())
            names << row->name();
        return names;
    }
};

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table, and the
// slot of the same name without the suffix runs once per row, so the two names must change
// together. Column names are matched as strings at run time, with the type given to QFETCH.
class TestChartPanel : public QObject {
    Q_OBJECT
private slots:
    void legendEstimates_data();
    void legendEstimates();
    void legendOrderFollowsTheAxes();
    void legendGroupsOffAxisUnitsLast();
    void emptyStateWithoutRecords();
    void chartAfterUpdateRequest();
    void compactBelow900_data();
    void compactBelow900();
    void rebuildsOnWindowResize();
    void legendScrollsFromTheNinthRow();
    void longNamesWrapToTwoLines();
    void legendScrollingMode_data();
    void legendScrollingMode();
    void paintsOnlyWhenThePictureChanges();
    void screenshots();
};

void TestChartPanel::legendEstimates_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<double>("windowHeight");
    QTest::addColumn<double>("estimate");
    QTest::addColumn<bool>("scrolling");
    QTest::addColumn<double>("boxHeight");
    // The estimate follows 24 per row less 1, so one row gives 23 and three give 71. The box takes
    // the estimate but is at least 40 high, which is why a single row ends up at 40.
    QTest::newRow("one row") << 1 << 1080.0 << 23.0 << false << 40.0;
    QTest::newRow("three rows") << 3 << 1080.0 << 71.0 << false << 71.0;
    QTest::newRow("seven rows fit") << 7 << 1080.0 << 167.0 << false << 167.0;
    QTest::newRow("eight rows fit") << 8 << 1080.0 << 191.0 << false << 191.0;
    // The limit is 0.196 of the window height: 1080 gives 211.68. Eight rows need 191 and fit,
    // nine need 215 and do not, so the box stops at the limit and scrolls.
    QTest::newRow("nine rows scroll by count") << 9 << 1080.0 << 215.0 << true << 211.68;
    // The same eight rows that fit at 1080 scroll here, because 0.196 × 900 is 176.4, less than
    // 191.
    QTest::newRow("eight rows in a low window") << 8 << 900.0 << 191.0 << true << 176.4;
    // The limit wins over the minimum: 0.196 × 150 is 29.4, below the usual 40, and the box takes
    // 29.4. The list still does not scroll, since its estimate of 23 fits.
    QTest::newRow("window lower than the minimum box") << 1 << 150.0 << 23.0 << false << 29.4;
}

void TestChartPanel::legendEstimates() {
    QFETCH(int, rows);
    QFETCH(double, windowHeight);
    QFETCH(double, estimate);
    QFETCH(bool, scrolling);
    QFETCH(double, boxHeight);
    ChartSeriesList list;
    for (int i = 0; i < rows; ++i)
        list << series(Quantity::Power, {1, 2}, kPalette[i % 10], QStringLiteral("P%1").arg(i));
    // The power series are all in W and there is no second unit, so the order of units plays no
    // part in these rows.
    const auto legend = ChartLegend::layout(list, "W", "", ChartLegend::maxHeight(windowHeight));
    QCOMPARE(legend.itemCount, qsizetype(rows));
    QCOMPARE(legend.estimate, estimate);
    QCOMPARE(legend.scrolling, scrolling);
    QVERIFY2(near(legend.boxHeight, boxHeight), qPrintable(QString::number(legend.boxHeight)));
    QVERIFY(near(ChartLegend::maxHeight(1080), 211.68));
}

void TestChartPanel::legendOrderFollowsTheAxes() {
    // Voltage was added first, but power is the primary axis.
    const ChartSeriesList list{series(Quantity::Voltage, {5}, 0, "V1"), series(Quantity::Power, {1}, 0, "P1"),
                               emptySeries(Quantity::Power, "P-empty"), series(Quantity::Power, {2}, 0, "P2")};
    const auto legend = ChartLegend::layout(list, "W", "V", ChartLegend::maxHeight(1080));
    QStringList names;
    for (const auto &s : legend.rows)
        names << s->lineName();
    // The series without records gets no row, and series of one unit keep the order in which they
    // were added. The estimate below confirms it: three rows give 3 × 24 - 1 = 71, while a fourth
    // would give 95.
    QCOMPARE(names, (QStringList{"P1", "P2", "V1"}));
    QCOMPARE(legend.estimate, 71.0);
}

void TestChartPanel::legendGroupsOffAxisUnitsLast() {
    // The voltage series comes first in the list but belongs to neither axis, since the axes are J
    // and A. It must therefore move behind both of them.
    const ChartSeriesList list{series(Quantity::Voltage, {1}, 0, "M"), series(Quantity::Energy, {1}, 0, "E"),
                               series(Quantity::Current, {1}, 0, "C")};
    const auto groups = ChartLegend::groupByUnit(list);
    QCOMPARE(groups.size(), 3);
    QCOMPARE(groups[0].unit, QStringLiteral("V"));
    // Axis units come first, primary before secondary, whatever their place in the list; the
    // remaining unit follows.
    QCOMPARE(ChartLegend::unitOrder(groups, "J", "A"), (QStringList{"J", "A", "V"}));
    const auto legend = ChartLegend::layout(list, "J", "A", 300);
    QCOMPARE(legend.rows.last()->lineName(), QStringLiteral("M"));
}

void TestChartPanel::emptyStateWithoutRecords() {
    Window w(QSize(1200, 800));
    QVERIFY(w.panel->emptyState());
    QVERIFY(!w.panel->chart());
    // Series without records still leave the empty state.
    w.state.addSeries({}, Quantity::Power, kPalette[0], "Nothing");
    w.state.rebuildViews();
    // Fetched after the rebuild rather than before it, so the check does not depend on the rebuild
    // keeping the same widget.
    ChartEmptyState *empty = w.panel->emptyState();
    QVERIFY(empty);
    QCOMPARE(empty->title()->text(), QStringLiteral("No Data Selected"));
    QCOMPARE(empty->message()->text(), QStringLiteral("Please add data series to display"));
    // 0.9 of the window height: 0.9 × 800 = 720.
    QCOMPARE(empty->height(), 720);
}

void TestChartPanel::chartAfterUpdateRequest() {
    Window w(QSize(1200, 800));
    w.add(Quantity::Power, "Power 1");
    // Nothing changes until the state asks its views to rebuild.
    QVERIFY(w.panel->emptyState());
    w.state.rebuildViews();
    QVERIFY(w.panel->chart());
    QVERIFY(!w.panel->emptyState());
    ChartLegendBox *legend = w.panel->chart()->legend();
    QCOMPARE(legend->rows().size(), 1);
    // The box is as wide as its name needs: swatch, gap, text, padding.
    const QFontMetricsF metrics(LegendRow::nameFont());
    // The text width is rounded up to whole pixels before the fixed parts are added, since a box
    // rounded down could cut the last letter. The padding counts twice, for left and right.
    const int fitted = LegendRow::kSwatchWidth + LegendRow::kGap +
                       static_cast<int>(std::ceil(metrics.horizontalAdvance(QStringLiteral("Power 1")))) +
                       2 * static_cast<int>(ChartLegend::kPadding);
    // The height is the legend's minimum of 40, as one row is estimated at 23 only.
    QCOMPARE(legend->boxRect().size(), QSize(fitted, 40));
    QVERIFY(!legend->isScrolling());
    QCOMPARE(w.legendNames(), QStringList{"Power 1"});

    // A name too long for one line wraps at the legend's full width, and
    // the box is as wide as its longer line.
    w.add(Quantity::Power, QStringLiteral("A rather long series name that wraps onto a second line"));
    w.state.rebuildViews();
    // Fetched again, because the rebuild with a second series may have put another legend in place
    // of the first.
    legend = w.panel->chart()->legend();
    QCOMPARE(legend->rows().last()->lines().size(), 2);
    QVERIFY(legend->boxRect().width() > fitted);
    QVERIFY(legend->boxRect().width() <= static_cast<int>(ChartLegend::kBoxWidth));
    // The right edge of every row at its preferred width, in the legend's coordinates, must lie
    // inside the box. This catches a box fitted to the shorter line of a wrapped name.
    for (LegendRow *row : legend->rows())
        QVERIFY(row->mapTo(legend, QPoint(row->sizeHint().width(), 0)).x() <= legend->boxRect().right());

    // Cleared: back to the empty state on the next update.
    w.state.clearAllData();
    w.state.rebuildViews();
    QVERIFY(w.panel->emptyState());
}

void TestChartPanel::compactBelow900_data() {
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QMargins>("padding");
    QTest::addColumn<QPoint>("legendOffset"); // from the card's top-right corner
    // The two rows sit on either side of the limit: 899 is compact, 900 is not. They expect
    // different paddings and legend offsets, so a limit moved by one pixel fails on more than the
    // flag.
    QTest::newRow("899") << 899 << true << QMargins(4, 8, 4, 8) << QPoint(8, 12);
    QTest::newRow("900") << 900 << false << QMargins(12, 12, 12, 12) << QPoint(110, 70);
}

void TestChartPanel::compactBelow900() {
    QFETCH(int, windowWidth);
    QFETCH(bool, compact);
    QFETCH(QMargins, padding);
    QFETCH(QPoint, legendOffset);
    Window w(QSize(windowWidth, 800));
    w.add(Quantity::Power, "Power");
    w.state.rebuildViews();
    QCoreApplication::processEvents();
    ChartCard *chart = w.panel->chart();
    QVERIFY(chart);
    QCOMPARE(chart->isCompact(), compact);
    const int m = ChartCard::kShadowMargin;
    // The chart widget is larger than the visible card by the shadow's margin on every side.
    // Paddings are measured from the card, so the margin is taken off first.
    const QRect card = chart->rect().adjusted(m, m, -m, -m);
    const QRect surface = chart->surface()->geometry();
    QCOMPARE(surface.left() - card.left(), padding.left());
    QCOMPARE(surface.top() - card.top(), padding.top());
    // QRect::right() is left + width - 1. Both sides of the subtraction carry the same -1, so the
    // difference is the true gap in pixels.
    QCOMPARE(card.right() - surface.right(), padding.right());
    // The box is given in the legend's own coordinates. Moving it by the legend's position brings
    // it into the coordinates of the card, where the offsets are measured.
    const QRect box = chart->legend()->boxRect().translated(chart->legend()->pos());
    QCOMPARE(card.right() - box.right(), legendOffset.x());
    QCOMPARE(box.top() - card.top(), legendOffset.y());
}

void TestChartPanel::rebuildsOnWindowResize() {
    Window w(QSize(1200, 800));
    w.add(Quantity::Energy, "Energy");
    w.add(Quantity::Power, "Power");
    w.state.rebuildViews();
    QCoreApplication::processEvents();
    // The pointer is kept across the resize below, so the test also relies on a resize adjusting
    // the existing surface instead of replacing it.
    ChartSurface *surface = w.panel->chart()->surface();
    QCOMPARE(surface->maximumHeight(), 704); // 0.88 × 800

    // Crosses two rules at once: the height raises the surface's limit to 0.88 × 1000 = 880, and
    // the width of 800 falls below 900 and turns the card compact. No rebuild is requested, so the
    // resize alone has to bring both about.
    w.window.resize(800, 1000);
    QCoreApplication::processEvents();
    QCOMPARE(surface->maximumHeight(), 880);
    QVERIFY(w.panel->chart()->isCompact());
    // The surface takes what the window offers, at most 0.88 of its height.
    QVERIFY(surface->height() <= 880);
}

void TestChartPanel::legendScrollsFromTheNinthRow() {
    Window w(QSize(1400, 1080));
    for (int i = 0; i < 8; ++i)
        w.add(Quantity::Power, QStringLiteral("Power %1").arg(i + 1));
    w.state.rebuildViews();
    QVERIFY(!w.panel->chart()->legend()->isScrolling());
    // Eight one-line rows: 8 × 24 - 1 = 191, still under the limit of 211.68 for a window 1080
    // high.
    QCOMPARE(w.panel->chart()->legend()->boxRect().height(), 191);
    w.add(Quantity::Power, "Power 9");
    w.state.rebuildViews();
    ChartLegendBox *legend = w.panel->chart()->legend();
    QVERIFY(legend->isScrolling());
    QCOMPARE(legend->boxRect().height(), 212); // 211.68, rounded
    // Scrolling limits the height of the box, not its contents: all nine rows exist.
    QCOMPARE(legend->rows().size(), 9);
}

void TestChartPanel::longNamesWrapToTwoLines() {
    LegendRow shortRow(QStringLiteral("Power"), kPalette[0]);
    QCOMPARE(shortRow.lines(), QStringList{"Power"});
    LegendRow longRow(QStringLiteral("A rather long series name that cannot possibly fit on two lines of the legend"),
                      kPalette[1]);
    QCOMPARE(longRow.lines().size(), 2);
    // U+2026 is the ellipsis: text that does not fit on the second line is cut and marked, not
    // moved to a third line.
    QVERIFY(longRow.lines().last().endsWith(QChar(0x2026)));
    const QFontMetricsF metrics(LegendRow::nameFont());
    // 117 is the width left for the text in a row. It is measured with the row's own font, and the
    // line that ends in the ellipsis has to fit as well.
    for (const QString &line : longRow.lines())
        QVERIFY(metrics.horizontalAdvance(line) <= 117);
}

void TestChartPanel::legendScrollingMode_data() {
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<int>("seriesCount");
    QTest::newRow("9 series, 1408x1080") << QSize(1408, 1080) << 9;
    QTest::newRow("10 series, 1408x1080") << QSize(1408, 1080) << 10;
    // Six series are enough in a low window: 0.196 × 720 is 141.12, while six rows, even counted
    // as one line each, need 6 × 24 - 1 = 143.
    QTest::newRow("6 series, 1024x720") << QSize(1024, 720) << 6;
}

void TestChartPanel::legendScrollingMode() {
    QFETCH(QSize, windowSize);
    QFETCH(int, seriesCount);
    Window w(windowSize);
    // Many crossing lines, so that a legend without its fill lets them show.
    for (int i = 0; i < seriesCount; ++i)
        w.add(i % 2 ? Quantity::Power : Quantity::Energy,
              QStringLiteral("Series %1 of the bench meter, long enough to wrap").arg(i + 1), 400, 1.0 + i * 0.35);
    w.state.rebuildViews();
    QCoreApplication::processEvents();
    ChartLegendBox *legend = w.panel->chart()->legend();
    QVERIFY(legend->isScrolling());
    // Pictures are written only when the variable names a folder; the checks run either way.
    if (!qEnvironmentVariableIsEmpty("JOULIX_CHART_SCREENSHOTS"))
        w.window.screen()
            ->grabWindow(w.window.winId())
            .save(qEnvironmentVariable("JOULIX_CHART_SCREENSHOTS") +
                  QStringLiteral("/legend_%1_first.png").arg(seriesCount));
    QScrollBar *bar = legend->scrollBar();
    QWidget *viewport = legend->viewport();
    QVERIFY(bar && viewport);
    // A maximum above 0 means that the rows are taller than the viewport, so there is something to
    // scroll.
    QVERIFY(bar->maximum() > 0);
    QVERIFY(bar->isVisible());
    // The list starts at its top, and so does the handle.
    QCOMPARE(bar->value(), 0);
    const QList<LegendRow *> rows = legend->rows();
    QCOMPARE(rows.size(), seriesCount);
    QCOMPARE(rows.first()->mapTo(viewport, QPoint(0, 0)).y(), 0);
    // The handle sits at the top of its groove.
    QStyleOptionSlider option;
    // QScrollBar keeps its own method for filling this option protected, so the fields are copied
    // by hand. The style works out the handle's place from them, and a field left out would give a
    // rectangle other than the one on screen.
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    const QRect handleRect =
        bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    QVERIFY2(handleRect.top() <= 1, qPrintable(QStringLiteral("handle at %1").arg(handleRect.top())));

    // Saves a picture for a person to look at, named after the series count and the given word;
    // does nothing while the variable is unset.
    const auto dump = [&](const QImage &image, const char *what) {
        const QString dir = qEnvironmentVariable("JOULIX_CHART_SCREENSHOTS");
        if (!dir.isEmpty())
            image.save(
                QStringLiteral("%1/legend_%2_%3.png").arg(dir, QString::number(seriesCount), QLatin1String(what)));
    };
    // What is on screen (the window's backing store, where stale pixels
    // would stay) against a fresh rendering of the same widgets.
    const auto onScreen = [&] { return w.window.screen()->grabWindow(w.window.winId()).toImage(); };
    const auto fresh = [&] { return w.window.grab().toImage(); };
    // The box in window coordinates, used directly as pixel positions in the grabbed images. The
    // two agree at a device pixel ratio of 1.
    const QRect box = legend->boxRect().translated(legend->mapTo(&w.window, QPoint(0, 0)));

    // The 85 % white fill: inside the box, away from the names, the swatches
    // and the scrollbar, no plot line shows darker than 85 % white over black.
    const auto checkFill = [&](const QImage &image) {
        const QImage shot = image.convertToFormat(QImage::Format_RGB32);
        const QRect handle(bar->mapTo(&w.window, QPoint(0, 0)), bar->size());
        int probed = 0;
        for (int y = box.top() + 2; y <= box.bottom() - 2; ++y) {
            for (int x = box.left() + 2; x <= box.right() - 2; ++x) {
                const QPoint p(x, y);
                if (handle.adjusted(-1, -1, 1, 1).contains(p))
                    continue;
                // Rows are left out with one pixel around them, because names and swatches are
                // dark on purpose and their smoothed edges may reach over the border.
                bool onRow = false;
                for (LegendRow *row : rows)
                    onRow =
                        onRow ||
                        (row->isVisible() &&
                         QRect(row->mapTo(&w.window, QPoint(0, 0)), row->size()).adjusted(-1, -1, 1, 1).contains(p));
                if (onRow)
                    continue;
                ++probed;
                const QRgb px = shot.pixel(p);
                // White at 85 % over black gives 0.85 × 255, about 217. The limit of 210 leaves
                // some room for rounding, while a line showing through without the fill falls
                // below it in at least one channel.
                if (qRed(px) < 210 || qGreen(px) < 210 || qBlue(px) < 210)
                    return QStringLiteral("dark pixel at (%1, %2): %3").arg(x).arg(y).arg(px, 8, 16);
            }
        }
        // Guards against an empty pass: if rows and scrollbar covered nearly the whole box, no
        // pixel could fail.
        return probed > 100 ? QString() : QStringLiteral("too few pixels probed");
    };
    QImage first = onScreen();
    dump(first, "top");
    QCOMPARE(checkFill(first), QString());

    // Scrolled with the wheel, step by step, down and back up: the screen
    // shows what a fresh rendering shows, without smeared or doubled rows.
    const QPoint inside = viewport->rect().center();
    // Four steps down and four up. At the lower end the bar stops, which only brings it back to
    // the top sooner, so it ends at 0 whether or not the list is long enough for three full steps.
    for (int delta : {-120, -120, -120, 120, -120, 120, 120, 120}) {
        QWheelEvent wheel(QPointF(inside), QPointF(viewport->mapToGlobal(inside)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        // Lets the repaint caused by the scrolling reach the screen before it is grabbed;
        // otherwise the old picture would be compared.
        QCoreApplication::processEvents();
        const QImage screen = onScreen().copy(box);
        const QImage expected = fresh().copy(box);
        // Both images are brought to one format without alpha first, so that a difference in
        // format does not count as stale pixels.
        if (screen.convertToFormat(QImage::Format_RGB32) != expected.convertToFormat(QImage::Format_RGB32)) {
            dump(onScreen(), "stale");
            dump(fresh(), "fresh");
            QFAIL(qPrintable(QStringLiteral("stale legend pixels after scrolling to %1").arg(bar->value())));
        }
        QCOMPARE(checkFill(onScreen()), QString());
    }
    QCOMPARE(bar->value(), 0);
}

void TestChartPanel::paintsOnlyWhenThePictureChanges() {
    Window w(QSize(1200, 800));
    for (int i = 0; i < 3; ++i)
        w.add(i ? Quantity::Power : Quantity::Energy, QStringLiteral("Series %1").arg(i + 1), 3000, 1.0 + i);
    w.state.rebuildViews();
    QCoreApplication::processEvents();
    // Card and surface are fetched once and used to the end, across rebuilds and resizes. The
    // panel has to keep both objects, and the counters run on through the whole test.
    ChartCard *chart = w.panel->chart();
    ChartSurface *surface = chart->surface();
    // Several rounds, because handling one event can post another, such as a layout pass that asks
    // for a repaint.
    const auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    settle();
    const int renders = surface->renderCount();
    const int legends = chart->legendBuilds();
    QVERIFY(renders >= 1);

    // What the screen shows is what the painter draws.
    const auto onScreen = [&] {
        return w.window.screen()->grabWindow(w.window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    {
        QImage direct(surface->size(), QImage::Format_ARGB32_Premultiplied);
        direct.fill(Qt::white);
        QPainter painter(&direct);
        // Energy was added first and is therefore the primary axis, with power as the secondary
        // one. The painter gets the same series, units and size as the surface, on white like the
        // card.
        ChartPainter(w.state.seriesList(), Quantity::Energy, Quantity::Power, "J", "W").paint(painter, direct.size());
        painter.end();
        const QRect at(surface->mapTo(&w.window, QPoint(0, 0)), surface->size());
        // The legend lies over the chart: compare the part left of it.
        const int legendLeft = chart->legend()->mapTo(&w.window, QPoint(0, 0)).x();
        const QRect left(at.topLeft(), QSize(legendLeft - at.left() - 1, at.height()));
        // The surface's part of the window grab is compared with the same part of the direct
        // picture, moved so that the surface's corner becomes (0, 0).
        QCOMPARE(onScreen().copy(left),
                 direct.convertToFormat(QImage::Format_RGB32).copy(left.translated(-at.topLeft())));
    }

    // A rebuild that changes nothing, and a spinner-like overlay updating
    // above the chart, are served from the kept rendering.
    w.state.rebuildViews();
    settle();
    // A child on the stack, declared after the window holder, so it is destroyed first and has
    // left its parent by the time the window deletes its children.
    QWidget overlay(&w.window);
    overlay.setGeometry(surface->mapTo(&w.window, QPoint(200, 150)).x(),
                        surface->mapTo(&w.window, QPoint(200, 150)).y(), 120, 120);
    // Being see-through, the overlay makes Qt paint the chart beneath it on each update. The
    // surface thus gets paint events, and its render count must still stay the same.
    overlay.setAttribute(Qt::WA_TranslucentBackground);
    overlay.show();
    const QImage before = onScreen();
    for (int frame = 0; frame < 20; ++frame) {
        overlay.update();
        settle();
    }
    QCOMPARE(surface->renderCount(), renders);
    QCOMPARE(onScreen(), before);
    QCOMPARE(chart->legendBuilds(), legends);
    overlay.hide();

    // A resize repaints the chart, without building the legend anew, also
    // when the legend's share of the window height changes.
    w.window.resize(1180, 800);
    settle();
    QVERIFY(surface->renderCount() > renders);
    QCOMPARE(chart->legendBuilds(), legends);
    // Six more make nine series. They are estimated at 215 against a limit of 0.196 × 800 = 156.8,
    // so the legend scrolls from here on.
    for (int i = 0; i < 6; ++i)
        w.add(Quantity::Energy, QStringLiteral("More %1").arg(i), 200);
    w.state.rebuildViews();
    settle();
    const int scrollingBuilds = chart->legendBuilds();
    QVERIFY(chart->legend()->isScrolling());
    const int boxBefore = chart->legend()->boxRect().height();
    // The limit drops to 0.196 × 700 = 137.2. The box must shrink to it with the rows it already
    // has.
    w.window.resize(1180, 700);
    settle();
    QCOMPARE(chart->legendBuilds(), scrollingBuilds);
    QVERIFY(chart->legend()->boxRect().height() < boxBefore);
    QCOMPARE(chart->legend()->rows().size(), 9);
    // A new series changes the picture, and the legend.
    const int afterResize = surface->renderCount();
    w.add(Quantity::Power, "Series 10", 500);
    w.state.rebuildViews();
    settle();
    QVERIFY(surface->renderCount() > afterResize);
    // Exactly one more build: one rebuild with a changed list must not create the legend twice.
    QCOMPARE(chart->legendBuilds(), scrollingBuilds + 1);
}

namespace {
// Pixels in a strong colour: the series' lines and legend swatches. The
// panel's own frame, grid and texts are grey.
int colouredPixels(const QImage &image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)).hsvSaturation() > 100)
                ++count;
    return count;
}
} // namespace

void TestChartPanel::screenshots() {
    // Renders the panel into PNGs, as a person sees it: into the folder
    // JOULIX_CHART_SCREENSHOTS names, or a temporary one. Each picture is read
    // back: its size, and enough colours to hold axes, lines and legend.
    QTemporaryDir temporary;
    // The temporary folder is removed at the end of the test, so the pictures outlast the run only
    // when the variable names a folder.
    QString dir = qEnvironmentVariable("JOULIX_CHART_SCREENSHOTS");
    if (dir.isEmpty())
        dir = temporary.path();
    QVERIFY(QDir().mkpath(dir));
    // A picture of series has their colours on a good share of it; the empty
    // panel has none.
    const auto saveAndCheck = [&dir](QWidget &window, const QString &name, bool withSeries) {
        const QString path = dir + QLatin1Char('/') + name;
        QVERIFY(window.grab().save(path));
        const QImage saved(path);
        // A grab is in device pixels, so the window size is multiplied by the screen's pixel ratio
        // before comparing.
        QCOMPARE(saved.size(), window.size() * window.devicePixelRatioF());
        const int coloured = colouredPixels(saved);
        QVERIFY2(withSeries ? coloured > 2000 : coloured == 0,
                 qPrintable(QStringLiteral("%1: %2 coloured pixels").arg(name).arg(coloured)));
    };
    {
        Window w(QSize(1408, 1000));
        w.add(Quantity::Energy, "Energy run 1", 3600, 40.0);
        w.add(Quantity::Power, "Power run 1", 3600, 5.0);
        w.add(Quantity::Energy, "Energy run 2 with a name long enough to wrap in the legend box", 2400, 25.0);
        w.state.rebuildViews();
        QCoreApplication::processEvents();
        saveAndCheck(w.window, QStringLiteral("chart_two_axes.png"), true);
        // The same window, narrowed below 900, takes the compact layout without another rebuild of
        // the views.
        w.window.resize(820, 700);
        QCoreApplication::processEvents();
        saveAndCheck(w.window, QStringLiteral("chart_two_axes_compact.png"), true);
    }
    {
        Window w(QSize(1200, 800));
        saveAndCheck(w.window, QStringLiteral("chart_empty.png"), false);
    }
}

// Supplies main() with the application object that widgets need. The include after it brings in
// the meta-object code for the test class, which is defined in this source file and not in a
// header.
QTEST_MAIN(TestChartPanel)
#include "test_chart_panel.moc"

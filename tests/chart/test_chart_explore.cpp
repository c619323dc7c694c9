// SPDX-License-Identifier: MIT
// Exploring the chart with the mouse, on the real widgets: wheel zoom around
// the pointer, drag to pan, Shift-drag to zoom to a band, double-click back
// to everything, the crosshair readout, markers, the statistics section, and
// a captured picture that keeps the markers but not the crosshair.
#include "chart/chart_test_data.h"
#include "chart/chart_view_state.h"
#include "chart/time_window.h"
#include "operation/operation_state.h"
#include "screens/chart/chart_card.h"
#include "screens/chart/chart_surface.h"
#include "screens/shell/region_capture.h"
#include "screens/widgets/chart_panel.h"
#include "screens/widgets/chart_statistics_panel.h"

#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyleHints>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>

using namespace ChartTestData;

namespace {
// The double-click interval these tests set: a click on the chart counts as
// one (and places a marker) once this long has passed without a second.
constexpr int kClickIntervalMs = 120;
// Long past that, for a check that a gesture placed no marker.
constexpr int kPastClickIntervalMs = 2 * kClickIntervalMs;

// A window with the chart panel and the statistics section beside it.
struct Explorer {
    QWidget window;
    OperationState state;
    ChartPanel *panel;
    ChartStatisticsPanel *statistics;

    Explorer() {
        window.resize(1200, 800);
        auto *layout = new QHBoxLayout(&window);
        panel = new ChartPanel(state, &window);
        layout->addWidget(panel, 1);
        statistics = new ChartStatisticsPanel(state, panel->viewState(), &window);
        statistics->setFixedWidth(230);
        layout->addWidget(statistics);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // Power at times 0 … n-1: 100 W for the first tenth, then 1 W + a ripple.
    void addLog(int n = 1000) {
        EnergyRecords records;
        for (int t = 0; t < n; ++t)
            records << recordOf(Quantity::Power, t < n / 10 ? 100.0 : 1.0 + 0.5 * std::sin(t / 9.0), t);
        state.addSeries(records, Quantity::Power, 0xFFF44336, QStringLiteral("Run, \"A\""));
        state.rebuildViews();
        settle();
    }
    void settle() {
        QCoreApplication::processEvents();
        surface()->repaint();
    }
    ChartSurface *surface() const { return panel->chart()->surface(); }
    ChartViewState *view() const { return panel->viewState(); }
    const PlotArea &plot() const { return surface()->chartPainter()->plotArea(); }
    AxisRange shown() const { return view()->window().value_or(surface()->chartPainter()->fullTimeRange()); }
    QPoint at(double share, double height = 0.5) const {
        return QPoint(static_cast<int>(std::round(plot().left + share * plot().width())),
                      static_cast<int>(std::round(plot().top + height * plot().height())));
    }
    double timeAt(QPoint p) const { return TimeWindow::timeAtScreen(p.x(), shown(), plot().left, plot().right); }
    void wheel(QPoint p, int notches) {
        QWheelEvent event(p, surface()->mapToGlobal(p), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(surface(), &event);
        settle();
    }
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mousePress(surface(), Qt::LeftButton, modifiers, from);
        // Two moves: past the drag distance, then to the end.
        QMouseEvent first(QEvent::MouseMove, (from + to) / 2, surface()->mapToGlobal((from + to) / 2), Qt::NoButton,
                          Qt::LeftButton, modifiers);
        QApplication::sendEvent(surface(), &first);
        QMouseEvent last(QEvent::MouseMove, to, surface()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, modifiers);
        QApplication::sendEvent(surface(), &last);
        QTest::mouseRelease(surface(), Qt::LeftButton, modifiers, to);
        settle();
    }
    void hover(QPoint p) {
        QMouseEvent move(QEvent::MouseMove, p, surface()->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(surface(), &move);
        settle();
    }
};

} // namespace

class TestChartExplore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QGuiApplication::styleHints()->setMouseDoubleClickInterval(kClickIntervalMs); }
    void wheelZoomsAroundThePointer();
    void valueAxisFollowsTheDataInView();
    void dragPansAndStopsAtTheEnds();
    void dragFramesShowWhatTheChartAtRestShows_data();
    void dragFramesShowWhatTheChartAtRestShows();
    void dragFramesOfAThinnedLogJoinUp();
    void shiftDragZoomsToTheBand();
    void doubleClickShowsEverythingAndPlacesNoMarker();
    void readoutFollowsThePointer();
    void clicksPlaceMarkersAndArrowsMoveThem();
    void untouchedChartLooksAsBefore();
    void captureKeepsMarkersButNotTheCrosshair();
    void statisticsFollowTheView();
    void batteryQuestion();
    void clearingTheChartForgetsTheView();
    void clockTimeReadsTheAxisAsTheTimeOfDay();
};

void TestChartExplore::wheelZoomsAroundThePointer() {
    Explorer e;
    e.addLog();
    const AxisRange full = e.shown();
    QVERIFY(!e.view()->isZoomed());
    const QPoint pointer = e.at(0.25);
    const double anchor = e.timeAt(pointer);
    e.wheel(pointer, 1);
    QVERIFY(e.view()->isZoomed());
    QVERIFY(near(e.shown().max - e.shown().min, 0.8 * (full.max - full.min)));
    QVERIFY(std::abs(e.timeAt(pointer) - anchor) < 1e-6);
    e.wheel(pointer, 3);
    QVERIFY(near(e.shown().max - e.shown().min, std::pow(0.8, 4) * (full.max - full.min)));
    QVERIFY(std::abs(e.timeAt(pointer) - anchor) < 1e-6);
    // The painter draws the window it was given.
    QCOMPARE(e.surface()->chartPainter()->xRange(), *e.view()->window());
    // Out again, past the start: the full view, unzoomed.
    e.wheel(pointer, -10);
    QVERIFY(!e.view()->isZoomed());
    QCOMPARE(e.surface()->chartPainter()->xRange(), full);
}

void TestChartExplore::valueAxisFollowsTheDataInView() {
    Explorer e;
    e.addLog();
    QVERIFY(e.surface()->chartPainter()->primaryYRange()->max >= 100);
    // The last half holds only the 1 W ripple.
    e.view()->setWindow({500, 990, 0}, e.surface()->chartPainter()->fullTimeRange());
    e.settle();
    const AxisRange y = *e.surface()->chartPainter()->primaryYRange();
    QVERIFY2(y.max <= 2.5 && y.max >= 1.5, qPrintable(QString::number(y.max)));
    // Ticks follow the same nice-number rules: a whole number of intervals.
    QVERIFY(near(std::round((y.max - y.min) / y.interval), (y.max - y.min) / y.interval));
}

void TestChartExplore::dragPansAndStopsAtTheEnds() {
    Explorer e;
    e.addLog();
    const AxisRange full = e.shown();
    e.view()->setWindow({400, 500, 0}, full);
    e.settle();
    const double perPixel = 100.0 / e.plot().width();
    // Dragging the plot to the left shows later times, by whole device pixels.
    e.drag(e.at(0.6), e.at(0.6) - QPoint(150, 0));
    const double ratio = e.surface()->devicePixelRatioF();
    const double moved = std::round(150 * ratio) / ratio;
    QVERIFY2(std::abs(e.shown().min - (400 + moved * perPixel)) < 1e-6, qPrintable(QString::number(e.shown().min)));
    QVERIFY(near(e.shown().max - e.shown().min, 100));
    // A long drag to the right stops at the start.
    e.drag(e.at(0.1), e.at(0.95));
    e.drag(e.at(0.1), e.at(0.95));
    e.drag(e.at(0.1), e.at(0.95));
    e.drag(e.at(0.1), e.at(0.95));
    e.drag(e.at(0.1), e.at(0.95));
    QCOMPARE(e.shown().min, full.min);
    QVERIFY(near(e.shown().max - e.shown().min, 100));
    // A drag places no marker.
    QTest::qWait(kPastClickIntervalMs);
    QVERIFY(!e.view()->hasMarkers());
}

void TestChartExplore::dragFramesShowWhatTheChartAtRestShows_data() {
    QTest::addColumn<double>("windowStart");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("moves");
    QTest::addColumn<bool>("shifts");
    QTest::addColumn<bool>("axisGrows");
    // A frame of a drag moves the lines it kept and draws only what comes
    // into view, unless the value axis changes or the window stops at an end.
    QTest::newRow("later times, small steps") << 400.0 << -3 << 15 << true << false;
    QTest::newRow("earlier times, large steps") << 500.0 << 40 << 6 << true << false;
    QTest::newRow("one pixel at a time") << 600.0 << 1 << 24 << true << false;
    QTest::newRow("the high first tenth comes into view") << 120.0 << 30 << 8 << true << true;
    QTest::newRow("past the start") << 5.0 << 60 << 4 << false << false;
}

void TestChartExplore::dragFramesShowWhatTheChartAtRestShows() {
    QFETCH(double, windowStart);
    QFETCH(int, step);
    QFETCH(int, moves);
    QFETCH(bool, shifts);
    QFETCH(bool, axisGrows);
    Explorer e;
    e.addLog();
    e.view()->setWindow({windowStart, windowStart + 100, 0}, e.shown());
    e.settle();
    const double top = e.surface()->chartPainter()->primaryYRange()->max;
    const QPoint from = e.at(0.5);
    const int shiftsBefore = e.surface()->shiftCount();
    QTest::mousePress(e.surface(), Qt::LeftButton, Qt::NoModifier, from);
    QPoint to = from;
    for (int i = 0; i < moves; ++i) {
        to += QPoint(step, 0);
        QMouseEvent move(QEvent::MouseMove, to, e.surface()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(e.surface(), &move);
        e.surface()->repaint();
    }
    const QImage dragging = e.surface()->grab().toImage();
    const AxisRange window = e.shown();
    QTest::mouseRelease(e.surface(), Qt::LeftButton, Qt::NoModifier, to);
    e.settle();
    QCOMPARE(e.shown(), window);
    // Painted whole, at rest, the chart looks the same.
    const QImage rest = e.surface()->grab().toImage();
    QVERIFY(dragging != QImage());
    QCOMPARE(dragging.size(), rest.size());
    const int difference = maxChannelDifference(dragging, rest);
    QVERIFY2(difference <= 2, qPrintable(QString::number(difference)));
    QCOMPARE(e.surface()->shiftCount() > shiftsBefore, shifts);
    QCOMPARE(e.surface()->chartPainter()->primaryYRange()->max > top, axisGrows);
}

void TestChartExplore::dragFramesOfAThinnedLogJoinUp() {
    // Far more records in view than pixels: the lines are thinned, and the
    // strips drawn frame by frame must still make one line.
    Explorer e;
    e.addLog(60000);
    e.view()->setWindow({20000, 32000, 0}, e.shown());
    e.settle();
    const int shiftsBefore = e.surface()->shiftCount();
    QTest::mousePress(e.surface(), Qt::LeftButton, Qt::NoModifier, e.at(0.5));
    // Below the plot, so that no crosshair is drawn over it.
    QPoint to = e.at(0.5, 1.0) + QPoint(0, 20);
    for (int i = 0; i < 12; ++i) {
        to += QPoint(i % 2 ? -7 : 19, 0);
        QMouseEvent move(QEvent::MouseMove, to, e.surface()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(e.surface(), &move);
        e.surface()->repaint();
    }
    QVERIFY(e.surface()->shiftCount() - shiftsBefore >= 8);
    const QImage dragging = e.surface()->grab().toImage();
    // The chart of this window painted whole, from the points of the drag.
    QImage whole(dragging.size(), QImage::Format_RGB32);
    whole.setDevicePixelRatio(dragging.devicePixelRatio());
    {
        QPainter painter(&whole);
        e.surface()->chartPainter()->paint(painter, e.surface()->size());
    }
    const int difference = maxChannelDifference(dragging.convertToFormat(QImage::Format_RGB32), whole);
    QVERIFY2(difference <= 2, qPrintable(QString::number(difference)));
    QTest::mouseRelease(e.surface(), Qt::LeftButton, Qt::NoModifier, to);
}

void TestChartExplore::shiftDragZoomsToTheBand() {
    Explorer e;
    e.addLog();
    const double from = e.timeAt(e.at(0.2));
    const double to = e.timeAt(e.at(0.4));
    e.drag(e.at(0.2), e.at(0.4), Qt::ShiftModifier);
    QVERIFY(e.view()->isZoomed());
    QVERIFY2(std::abs(e.shown().min - from) < 1e-6 && std::abs(e.shown().max - to) < 1e-6,
             qPrintable(QStringLiteral("%1 … %2").arg(e.shown().min).arg(e.shown().max)));
    QTest::qWait(kPastClickIntervalMs);
    QVERIFY(!e.view()->hasMarkers());
}

void TestChartExplore::doubleClickShowsEverythingAndPlacesNoMarker() {
    Explorer e;
    e.addLog();
    QToolButton *reset = e.panel->chart()->resetViewButton();
    QVERIFY(reset && !reset->isVisible());
    e.wheel(e.at(0.5), 5);
    QVERIFY(e.view()->isZoomed());
    // "Reset view" shows while zoomed, and does what it says.
    QVERIFY(reset->isVisible());
    QTest::mouseClick(reset, Qt::LeftButton);
    QVERIFY(!e.view()->isZoomed());
    QVERIFY(!reset->isVisible());
    e.wheel(e.at(0.5), 5);
    QTest::mouseClick(e.surface(), Qt::LeftButton, Qt::NoModifier, e.at(0.5));
    QTest::mouseDClick(e.surface(), Qt::LeftButton, Qt::NoModifier, e.at(0.5));
    e.settle();
    QVERIFY(!e.view()->isZoomed());
    QTest::qWait(kPastClickIntervalMs);
    QVERIFY(!e.view()->hasMarkers());
}

void TestChartExplore::readoutFollowsThePointer() {
    Explorer e;
    e.addLog(200);
    // The pointer at the screen x of time 150 (one of the ripple's records).
    const PlotArea plot = e.plot();
    const int x = static_cast<int>(std::round(ChartPainter::mapXToScreen(150, e.shown(), plot)));
    e.hover(QPoint(x, static_cast<int>(plot.top + 20)));
    QVERIFY(e.surface()->showsCrosshair());
    const EnergyModel &record = e.state.seriesList().first()->records()[150];
    QCOMPARE(e.surface()->readoutText(), (QStringList{QStringLiteral("Time: 2:30 (150 s)"),
                                                      QStringLiteral("Run, \"A\": ") + record.powerDisplayString()}));
    // Below the plot, over the axis labels: no crosshair.
    e.hover(QPoint(x, static_cast<int>(plot.bottom + 20)));
    QVERIFY(!e.surface()->showsCrosshair());
    QVERIFY(e.surface()->readoutText().isEmpty());
    e.hover(QPoint(x, static_cast<int>(plot.top + 20)));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(e.surface(), &leave);
    QVERIFY(!e.surface()->showsCrosshair());
}

void TestChartExplore::clicksPlaceMarkersAndArrowsMoveThem() {
    Explorer e;
    e.addLog(100);
    const auto clickAtTime = [&](double t) {
        const int x = static_cast<int>(std::round(ChartPainter::mapXToScreen(t, e.shown(), e.plot())));
        QTest::mouseClick(e.surface(), Qt::LeftButton, Qt::NoModifier, QPoint(x, e.at(0, 0.5).y()));
    };
    // A click places its marker once the double-click interval has passed
    // without a second one.
    clickAtTime(20);
    QTRY_COMPARE(e.view()->marker(0), std::optional<double>(20));
    QCOMPARE(e.view()->activeMarker(), 0);
    clickAtTime(60);
    QTRY_COMPARE(e.view()->marker(1), std::optional<double>(60));
    QCOMPARE(e.view()->activeMarker(), 1);
    // The arrows move the active marker one record.
    e.panel->moveActiveMarker(1);
    e.panel->moveActiveMarker(1);
    e.panel->moveActiveMarker(-1);
    QCOMPARE(e.view()->marker(1), std::optional<double>(61));
    // A third click moves the nearer marker and makes it active.
    clickAtTime(25);
    QTRY_COMPARE(e.view()->marker(0), std::optional<double>(25));
    QCOMPARE(e.view()->activeMarker(), 0);
    e.panel->moveActiveMarker(-1);
    QCOMPARE(e.view()->marker(0), std::optional<double>(24));
    // A zoomed window follows a marker moved out of it.
    e.view()->setWindow({30, 50, 0}, e.surface()->chartPainter()->fullTimeRange());
    e.panel->moveActiveMarker(1);
    QCOMPARE(e.view()->marker(0), std::optional<double>(25));
    QVERIFY(e.shown().min <= 25 && e.shown().max >= 25);
    // The marker's line is drawn at its time.
    e.settle();
    const QImage image = e.surface()->grab().toImage();
    const int markerX = static_cast<int>(std::round(ChartPainter::mapXToScreen(25, e.shown(), e.plot())));
    const QColor line = image.pixelColor(markerX, static_cast<int>(e.plot().top + e.plot().height() * 0.9));
    QVERIFY2(line.red() < 90 && line.green() < 100 && line.blue() < 110, qPrintable(line.name()));
}

void TestChartExplore::untouchedChartLooksAsBefore() {
    Explorer e;
    e.addLog();
    const QImage before = e.surface()->grab().toImage();
    // The same chart painted without any exploring at all.
    QImage plain(e.surface()->size(), QImage::Format_ARGB32_Premultiplied);
    plain.fill(Qt::white);
    {
        QPainter painter(&plain);
        ChartPainter chart(e.state.seriesList(), e.state.primaryDataType(), e.state.secondaryDataType(),
                           e.state.primaryAxisUnit(), e.state.secondaryAxisUnit());
        chart.paint(painter, e.surface()->size());
    }
    QCOMPARE(before.convertToFormat(QImage::Format_RGB32), plain.convertToFormat(QImage::Format_RGB32));
    // Zoomed, the picture changes; back to the full view it is the same again.
    e.wheel(e.at(0.5), 3);
    QVERIFY(e.surface()->grab().toImage() != before);
    e.panel->resetView();
    e.settle();
    QCOMPARE(e.surface()->grab().toImage(), before);
}

void TestChartExplore::captureKeepsMarkersButNotTheCrosshair() {
    Explorer e;
    e.addLog();
    e.view()->setMarker(0, 300);
    e.view()->setMarker(1, 700);
    e.settle();
    const QImage unzoomed = RegionCapture::grab(e.panel, 1.0);
    // Zoomed out a hair: the same picture, but "Reset view" shows on screen
    // and must stay out of the capture.
    e.view()->setWindow({0.001, e.shown().max, 0}, e.surface()->chartPainter()->fullTimeRange());
    e.settle();
    QVERIFY(e.panel->chart()->resetViewButton()->isVisible());
    const QImage withoutPointer = RegionCapture::grab(e.panel, 1.0);
    const QRect button =
        e.panel->chart()->resetViewButton()->geometry().translated(e.panel->chart()->mapTo(e.panel, QPoint(0, 0)));
    QCOMPARE(withoutPointer.copy(button), unzoomed.copy(button));
    const QImage onScreenWithoutPointer = e.surface()->grab().toImage();
    e.hover(e.at(0.5, 0.3));
    QVERIFY(e.surface()->showsCrosshair());
    // On screen the crosshair shows …
    QVERIFY(e.surface()->grab().toImage() != onScreenWithoutPointer);
    // … in the picture it does not.
    const QImage withPointer = RegionCapture::grab(e.panel, 1.0);
    QCOMPARE(withPointer, withoutPointer);
    // The markers are in the picture.
    const QPoint surfaceAt = e.surface()->mapTo(e.panel, QPoint(0, 0));
    const int markerX =
        surfaceAt.x() + static_cast<int>(std::round(ChartPainter::mapXToScreen(300, e.shown(), e.plot())));
    const QColor line = withPointer.pixelColor(markerX, surfaceAt.y() + static_cast<int>(e.plot().bottom - 5));
    QVERIFY2(line.red() < 90 && line.green() < 100 && line.blue() < 110, qPrintable(line.name()));
}

void TestChartExplore::statisticsFollowTheView() {
    Explorer e;
    e.addLog(1000);
    QVERIFY(!e.statistics->isExpanded());
    QVERIFY(!e.statistics->content()->isVisible());
    QTest::mouseClick(e.statistics->toggleButton(), Qt::LeftButton);
    QVERIFY(e.statistics->isExpanded());
    QVERIFY(e.statistics->content()->text().contains(QStringLiteral("1000 records")));
    QVERIFY(e.statistics->content()->text().contains(QStringLiteral("Peak 100.00 W")));
    // Zoomed to 500 … 990: 491 records, and the peak is the ripple's.
    e.view()->setWindow({500, 990, 0}, e.surface()->chartPainter()->fullTimeRange());
    QTRY_VERIFY(e.statistics->content()->text().contains(QStringLiteral("491 records")));
    QVERIFY(!e.statistics->content()->text().contains(QStringLiteral("Peak 100.00 W")));
    // The name is shown as text, not as markup.
    QVERIFY(e.statistics->content()->text().contains(QStringLiteral("Run, &quot;A&quot;")));
    QTest::mouseClick(e.statistics->copyButton(), Qt::LeftButton);
    const QString copied = QGuiApplication::clipboard()->text();
    QCOMPARE(copied, e.statistics->clipboardText());
    QVERIFY(copied.startsWith(QStringLiteral("In view from (s)\t500\tto (s)\t990\n")));
    QVERIFY(copied.contains(QStringLiteral("\nRun, \"A\"\tpower\tW\t491\t490\t")));
}

// The battery question under the figures: a capacity in Wh, or in mAh at a
// nominal voltage, answers for the mean in view.
void TestChartExplore::batteryQuestion() {
    Explorer e;
    EnergyRecords records;
    for (int t = 0; t <= 3600; t += 10)
        records << recordOf(Quantity::Power, 2.0, t); // 2 W for an hour: 2 Wh
    e.state.addSeries(records, Quantity::Power, 0xFFF44336, QStringLiteral("Load"));
    e.state.rebuildViews();
    e.settle();
    ChartStatisticsPanel &panel = *e.statistics;
    QVERIFY(!panel.batteryCapacity()->isVisible());
    QTest::mouseClick(panel.toggleButton(), Qt::LeftButton);
    QVERIFY(panel.batteryCapacity()->isVisible());
    QVERIFY(!panel.batteryVoltage()->isVisible()); // Wh needs no voltage
    QVERIFY(!panel.content()->text().contains(QStringLiteral("Battery:")));
    // Tab goes capacity, unit, voltage.
    QCOMPARE(panel.batteryCapacity()->nextInFocusChain(), static_cast<QWidget *>(panel.batteryUnit()));

    QTest::keyClicks(panel.batteryCapacity(), QStringLiteral("10"));
    QTRY_VERIFY(
        panel.content()->text().contains(QStringLiteral("Battery: lasts 5:00:00 (18000 s) at this mean · used 20 %")));

    panel.batteryUnit()->setCurrentIndex(1); // mAh
    QVERIFY(panel.batteryVoltage()->isVisible());
    panel.batteryCapacity()->setText(QStringLiteral("1000"));
    panel.batteryVoltage()->setText(QStringLiteral("3,7")); // a decimal comma reads too
    // 1000 mAh at 3.7 V = 3.7 Wh: 2 Wh is 54 % of it, and it lasts 1.85 h.
    QTRY_VERIFY(
        panel.content()->text().contains(QStringLiteral("Battery: lasts 1:51:00 (6660 s) at this mean · used 54.1 %")));

    // Numbers that make no battery: no answer, no error.
    panel.batteryCapacity()->setText(QStringLiteral("lots"));
    QTRY_VERIFY(!panel.content()->text().contains(QStringLiteral("Battery:")));
    panel.batteryCapacity()->setText(QStringLiteral("1000"));
    panel.batteryVoltage()->clear();
    QTest::qWait(ChartStatisticsPanel::kRefreshDelayMs * 2);
    QVERIFY(!panel.content()->text().contains(QStringLiteral("Battery:")));
}

void TestChartExplore::clearingTheChartForgetsTheView() {
    Explorer e;
    e.addLog();
    e.wheel(e.at(0.5), 2);
    e.view()->setMarker(0, 10);
    e.state.clearAllData();
    e.state.rebuildViews();
    QCoreApplication::processEvents();
    QVERIFY(!e.view()->isZoomed());
    QVERIFY(!e.view()->hasMarkers());
}

// "Clock time" is offered once the series on the chart share a known start,
// reads the axis as the time of day while on, and survives a zoom and a
// reset; a series whose log started elsewhere takes the offer away.
void TestChartExplore::clockTimeReadsTheAxisAsTheTimeOfDay() {
    Explorer e;
    e.addLog(); // a series whose start is not known
    QToolButton *clock = e.panel->chart()->clockTimeButton();
    QVERIFY(clock);
    QVERIFY(!clock->isVisible());
    e.state.clearAllData();

    const QDateTime started(QDate(2026, 12, 17), QTime(9, 13, 27));
    EnergyRecords records;
    for (int t = 0; t < 7200; t += 4)
        records << recordOf(Quantity::Power, 1.0, t);
    e.state.addSeries(records, Quantity::Power, 0xFFF44336, QStringLiteral("bench 1"),
                      SeriesOrigin{std::nullopt, started, true, std::nullopt, {}});
    e.state.rebuildViews();
    e.settle();
    QVERIFY(clock->isVisible());
    QVERIFY(clock->isEnabled());
    QVERIFY(!clock->isChecked());
    using Style = ChartScales::TimeLabels::Style;
    QCOMPARE(e.surface()->chartPainter()->timeLabels().style, Style::HoursMinutesSeconds);

    QTest::mouseClick(clock, Qt::LeftButton);
    e.settle();
    QVERIFY(e.view()->showsClockTime());
    QCOMPARE(e.surface()->chartPainter()->timeLabels().style, Style::ClockTime);
    QCOMPARE(e.surface()->chartPainter()->timeLabels().start, started);
    // Both buttons fit side by side: zooming shows "Reset view" beside it.
    e.wheel(e.at(0.5), 2);
    QVERIFY(e.panel->chart()->resetViewButton()->isVisible());
    QVERIFY(!clock->geometry().intersects(e.panel->chart()->resetViewButton()->geometry()));
    QCOMPARE(e.surface()->chartPainter()->timeLabels().style, Style::ClockTime);
    e.view()->reset();
    e.settle();
    QVERIFY(e.view()->showsClockTime());

    // A log that started an hour later sits an hour later on the clock.
    e.state.addSeries(records, Quantity::Power, 0xFF2196F3, QStringLiteral("bench 2"),
                      SeriesOrigin{std::nullopt, started.addSecs(3600), true, std::nullopt, {}});
    e.state.rebuildViews();
    e.settle();
    QVERIFY(clock->isEnabled());
    QCOMPARE(e.surface()->chartPainter()->timeLabels().style, Style::ClockTime);
    QCOMPARE(e.surface()->chartPainter()->timeLabels().start, started);
    const ChartSeriesList &placed = e.surface()->chartPainter()->seriesList();
    QCOMPARE(placed.size(), 2);
    QCOMPARE(placed[0]->records().first().time(), 0);
    QCOMPARE(placed[1]->records().first().time(), 3600);
    QCOMPARE(placed[1]->records().last().time(), 3600 + 7196);
    QVERIFY(e.surface()->chartPainter()->fullTimeRange().max > 3600 + 7196);
    // The series themselves keep their own seconds.
    QCOMPARE(e.state.seriesList()[1]->records().first().time(), 0);

    // A marker on bench 2's last record stays on it between the two views.
    e.view()->setMarker(0, 3600 + 7196);
    QTest::mouseClick(clock, Qt::LeftButton);
    e.settle();
    QVERIFY(!e.view()->showsClockTime());
    QCOMPARE(e.surface()->chartPainter()->timeLabels().style, Style::HoursMinutesSeconds);
    QCOMPARE(e.surface()->chartPainter()->seriesList()[1]->records().first().time(), 0);
    QCOMPARE(*e.view()->marker(0), 7196.0);
    QTest::mouseClick(clock, Qt::LeftButton);
    e.settle();

    // A series whose start is not known has no place on the clock: it is
    // left out, and the chart says which.
    QLabel *leftOut = e.panel->chart()->clockLeftOutLabel();
    QVERIFY(leftOut->isHidden());
    e.state.addSeries(records, Quantity::Power, 0xFF4CAF50, QStringLiteral("from a file"));
    e.state.rebuildViews();
    e.settle();
    QCOMPARE(e.surface()->chartPainter()->seriesList().size(), 2);
    QVERIFY(!leftOut->isHidden());
    QVERIFY2(leftOut->text().contains(QStringLiteral("from a file")), qPrintable(leftOut->text()));
    QTest::mouseClick(clock, Qt::LeftButton);
    e.settle();
    QCOMPARE(e.surface()->chartPainter()->seriesList().size(), 3);
    QVERIFY(leftOut->isHidden());

    // Series that read best on the clock (Download all, a meter's timeline)
    // turn the chart to it.
    emit e.state.clockTimeAsked();
    e.settle();
    QVERIFY(e.view()->showsClockTime());
    QVERIFY(clock->isChecked());
    QCOMPARE(e.surface()->chartPainter()->seriesList().size(), 2);
}

QTEST_MAIN(TestChartExplore)
#include "test_chart_explore.moc"

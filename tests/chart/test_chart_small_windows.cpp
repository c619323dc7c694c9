// SPDX-License-Identifier: MIT
// The operation page on small screens: the chart keeps a usable plot and
// readable labels at the window sizes that small or scaled displays give.
#include "app/app_window.h"
#include "chart/chart_test_data.h"
#include "operation/operation_logic.h"
#include "operation/operation_state.h"
#include "screens/chart/chart_card.h"
#include "screens/operation/operation_page.h"
#include "screens/shell/dialog_card.h"
#include "screens/shell/dialog_host.h"
#include "screens/shell/app_shell.h"
#include "screens/shell/screen_platform.h"
#include "screens/widgets/chart_panel.h"

#include <QDir>
#include <QFontMetricsF>
#include <QtTest>

#include <cmath>

using namespace ChartTestData;

class TestChartSmallWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void plotStaysUsable_data();
    void plotStaysUsable();
    void dialogAboveTheChartRepaintsNothingOfIt();

private:
    AppWindow *_window = nullptr;
    AppShell *_app = nullptr; // the window's shell
    OperationPage *_page = nullptr;
};

void TestChartSmallWindows::initTestCase() {
    AppShell::applyTheme();
    _window = new AppWindow(ScreenPlatform::instance());
    _app = &_window->shell();
    QSignalSpy scans(&_window->meters(), &MeterDirectory::scanned);
    _app->resize(1200, 800);
    _app->show();
    QVERIFY(QTest::qWaitForWindowExposed(_app));
    _page = new OperationPage(_window->logic(), _window->meters());
    _app->pushPage(_page);
    // The controller starts up and, once the first frame is drawn, scans for
    // meters, which clears the chart: the series go on after that scan's end.
    QTRY_VERIFY(scans.count() >= 1);
    for (int s = 0; s < 3; ++s) {
        const Quantity type = s == 1 ? Quantity::Power : Quantity::Energy;
        EnergyRecords records;
        for (int t = 0; t < 1800; ++t)
            records << recordOf(type, (s + 1) * (s == 1 ? 1.2 + 0.4 * std::sin(t / 60.0) : t * 0.8), t);
        _page->state.addSeries(records, type, 0xFF000000u | (0x2196F3u + 0x3F0000u * s),
                               QStringLiteral("Run %1").arg(s + 1));
    }
    _page->state.rebuildViews();
    QCoreApplication::processEvents();
    QCOMPARE(_page->state.seriesCount(), 3);
}

void TestChartSmallWindows::cleanupTestCase() {
    delete _window;
}

void TestChartSmallWindows::plotStaysUsable_data() {
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("minPlotHeight");
    // The window a display opens with (0.55 × 0.75 of it) and, for the
    // smallest, the minimum size (0.4 × 0.5).
    QTest::newRow("1280x720 display: 704x540") << QSize(704, 540) << 200;
    QTest::newRow("1024x720 display: 563x540") << QSize(563, 540) << 200;
    QTest::newRow("1280x720 display, minimum: 512x360") << QSize(512, 360) << 40;
    QTest::newRow("899x800") << QSize(899, 800) << 200;
    QTest::newRow("1920x1080 display: 1056x810") << QSize(1056, 810) << 400;
}

void TestChartSmallWindows::plotStaysUsable() {
    QFETCH(QSize, window);
    QFETCH(int, minPlotHeight);
    _app->resize(window);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    auto *panel = qobject_cast<ChartPanel *>(_page->chartRegion());
    QVERIFY(panel && panel->chart());
    ChartSurface *surface = panel->chart()->surface();
    const QImage shot = _app->grab().toImage();
    const QString dir = qEnvironmentVariable("JOULIX_CHART_SCREENSHOTS");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        shot.save(QStringLiteral("%1/window_%2x%3.png").arg(dir).arg(window.width()).arg(window.height()));
    }
    ChartPainter *painter = surface->chartPainter();
    QVERIFY(painter);
    const PlotArea plot = painter->plotArea();
    QVERIFY2(plot.height() >= minPlotHeight, qPrintable(QStringLiteral("plot %1 high").arg(plot.height())));
    // Every value label that is drawn has room of its own.
    const double labelHeight = QFontMetricsF(ChartPainter::labelFont()).height();
    for (const auto &range : {painter->primaryYRange(), painter->secondaryYRange()}) {
        QVERIFY(range);
        const TickList labelled = ChartPainter::labelledYTicks(*range, plot, labelHeight);
        QVERIFY(labelled.size() >= 2);
        for (qsizetype i = 1; i < labelled.size(); ++i)
            QVERIFY(ChartPainter::mapYToScreen(labelled[i - 1], *range, plot) -
                        ChartPainter::mapYToScreen(labelled[i], *range, plot) >=
                    labelHeight);
    }
    // The stacked layout's panel is a row of buttons on a low window.
    QCOMPARE(_page->hasButtonRow(), window.width() < OperationPage::kWideLayoutMinWidth);
}

void TestChartSmallWindows::dialogAboveTheChartRepaintsNothingOfIt() {
    // The progress dialog's spinner turns at 60 frames a second above the
    // chart; the chart is served from its kept rendering all the while.
    _app->resize(704, 540);
    QTest::qWait(50);
    auto *panel = qobject_cast<ChartPanel *>(_page->chartRegion());
    ChartSurface *surface = panel->chart()->surface();
    DialogLayer *layer =
        _app->dialogs().open(new ProgressCard(QStringLiteral("Receiving data, please wait...")), false);
    QTest::qWait(50);
    const int renders = surface->renderCount();
    QTest::qWait(400);
    QCOMPARE(surface->renderCount(), renders);
    const QString dir = qEnvironmentVariable("JOULIX_CHART_SCREENSHOTS");
    if (!dir.isEmpty())
        _app->grab().save(dir + QStringLiteral("/window_704x540_dialog.png"));
    _app->dialogs().close(layer);
}

QTEST_MAIN(TestChartSmallWindows)
#include "test_chart_small_windows.moc"

// SPDX-License-Identifier: MIT
// Not a test: walks the whole journey through the real window against the
// simulated meter and saves a picture of every screen and dialog into
// $JOULIX_TOUR_DIR (default: ./tour). Run it under a real X server, e.g.
//   xvfb-run -s "-screen 0 2560x1440x24" env QT_QPA_PLATFORM=xcb
//       JOULIX_HIDAPI_LIBRARY=.../libjoulix_sim.so tests/screens_tour
#include "screen_test_util.h"

#include "app/window_geometry.h"
#include "base/app_info.h"
#include "meter/sim_control.h"
#include "operation/operation_logic.h"
#include "screens/chart/chart_card.h"
#include "screens/chart/chart_surface.h"
#include "screens/home/home_page.h"
#include "screens/operation/operation_page.h"
#include "screens/operation/option_card.h"
#include "screens/operation/series_selection_form.h"
#include "screens/shell/icons.h"
#include "screens/shell/screen_platform.h"
#include "screens/widgets/chart_panel.h"
#include "screens/widgets/chart_statistics_panel.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <cmath>

using namespace ScreenTest;

// Drives the real window by clicks and keys and photographs each state it reaches. Qt Test runs
// the private slots in order: initTestCase() builds the window, walk() does the whole journey, and
// cleanupTestCase() deletes it. The small helpers act on whatever page or dialog is topmost, so
// they only work while the right one is open. State carries over from step to step: series, hooks,
// window size and open notifications stay until a later step changes them. Moving a step therefore
// changes the pictures after it as well as their numbers.
class ScreensTour : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void walk();
    // _app points to the shell of this window, so it is neither deleted separately nor usable
    // afterwards.
    void cleanupTestCase() { delete _window; }

private:
    void shot(const QString &name, bool wholeScreen = false, int settleMs = 250);
    // Null while another kind of page is on top; walk() uses that to tell when the meter has been
    // opened.
    OperationPage *page() const { return qobject_cast<OperationPage *>(_app->topPage()); }
    OperationLogic &logic() const { return _window->logic(); }
    // The name must belong to a button on the operation page, as the lookup result goes straight
    // to the click. The pause lets a dialog opened by the click appear before the caller looks for
    // it.
    void click(const char *objectName) {
        QTest::mouseClick(page()->findChild<QAbstractButton *>(QString::fromLatin1(objectName)), Qt::LeftButton);
        QTest::qWait(150);
    }
    // Needs the series selection dialog on top. The type is compared with each card's value, such
    // as "power" or "voltage", not with its visible label; without a match nothing is clicked.
    void pickType(const QString &type) {
        auto *form = topDialog()->card()->findChild<SeriesSelectionForm *>();
        for (OptionCard *card : form->cards())
            if (card->value() == type)
                QTest::mouseClick(card, Qt::LeftButton);
    }
    // Adds one series through the dialog without taking pictures. An empty name types nothing and
    // leaves the name field as the form set it up.
    void download(const QString &type, const QString &name) {
        click("addDataButton");
        auto *form = topDialog()->card()->findChild<SeriesSelectionForm *>();
        QTest::keyClicks(form->nameField(), name);
        pickType(type);
        pressDialogAction(QStringLiteral("OK"));
        // Both conditions count: the dialogs must be gone and the transfer finished before the
        // next step uses the chart.
        QTRY_VERIFY_WITH_TIMEOUT(dialogCount() == 0 && !logic().devices().downloadUnderWay(), 20000);
        QTest::qWait(400);
    }

    void exploreChart();

    AppWindow *_window = nullptr;
    AppShell *_app = nullptr; // the window's shell
    QDir _out;
    // Raised before use, so the first picture is 01; 00 is left to the icon sheet, which is saved
    // without shot().
    int _index = 0;
};

void ScreensTour::initTestCase() {
    _out = QDir(qEnvironmentVariable("JOULIX_TOUR_DIR", QStringLiteral("tour")));
    // Creates the output folder itself, with any missing parents, because saving a picture does
    // not create folders.
    _out.mkpath(QStringLiteral("."));
    // The tour's own history, fresh each time.
    QDir(_out.filePath(QStringLiteral("data"))).removeRecursively();
    // Set before the window is constructed, so that nothing it starts can look for the history
    // elsewhere first.
    qputenv("JOULIX_HISTORY_PATH", QFile::encodeName(_out.filePath(QStringLiteral("data/history.sqlite"))));
    SimControl::instance().reset();
    SimControl::instance().loadLog(SimControl::kMeterPath, 900, 1);
    AppShell::applyTheme();
    // Built here rather than with showAppWindow(), which fixes 1200 × 800: the tour takes its size
    // from the screen.
    _window = new AppWindow(ScreenPlatform::instance());
    _app = &_window->shell();
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const WindowGeometry geometry = windowGeometryFor(screen);
    _app->setMinimumSize(geometry.minimum);
    _app->resize(geometry.initial);
    _app->setWindowTitle(windowTitleFor(AppInfo::version()));
    // Half of the space left over goes on each side: a window 1600 wide on a 2560 wide screen
    // would start at x = 480.
    _app->move((screen.width() - geometry.initial.width()) / 2, (screen.height() - geometry.initial.height()) / 2);
    _app->show();
    QVERIFY(QTest::qWaitForWindowExposed(_app));
}

void ScreensTour::shot(const QString &name, bool wholeScreen, int settleMs) {
    // qWait() keeps the event loop running, so pending layouts, paints and timers are handled
    // before the picture is taken.
    QTest::qWait(settleMs);
    // The number is filled in first, padded to two digits, then the name: the second call gives
    // "02_connection_failed.png".
    const QString file = _out.filePath(QStringLiteral("%1_%2.png").arg(++_index, 2, 10, QLatin1Char('0')).arg(name));
    // Grabbing the shell renders only that widget and its children. A popup menu is a window of
    // its own, so the file menu needs the whole screen.
    QPixmap pixmap = wholeScreen ? QGuiApplication::primaryScreen()->grabWindow(0) : _app->grab();
    pixmap.save(file);
    qInfo("saved %s", qPrintable(file));
}

// A wait that times out here returns from walk(), so no later picture is taken.
void ScreensTour::walk() {
    {
        // Every bundled icon at 48 px, to look them over.
        QWidget sheet;
        auto *grid = new QGridLayout(&sheet);
        const QStringList names = Icons::names();
        for (int i = 0; i < names.size(); ++i) {
            auto *label = new QLabel(&sheet);
            label->setPixmap(Icons::pixmap(names[i], QColor(0x42, 0x42, 0x42), 48));
            // Eight icons to a row: number 10 lands in row 1, column 2.
            grid->addWidget(label, i / 8, i % 8);
        }
        sheet.setStyleSheet(QStringLiteral("background: white;"));
        sheet.grab().save(_out.filePath(QStringLiteral("00_icons.png")));
    }
    // Cards appear some time after the window does, and first() below needs a list that is not
    // empty.
    QTRY_VERIFY(!_app->findChildren<DeviceCard *>().isEmpty());
    shot(QStringLiteral("device_list"));

    SimControl::instance().failOpens(SimControl::kMeterPath, "Permission denied");
    QTest::mouseClick(_app->findChildren<DeviceCard *>().first(), Qt::LeftButton);
    QTRY_VERIFY(_app->notifications().isShowing());
    shot(QStringLiteral("connection_failed"));
    _app->notifications().closeCurrent();
    // Lifts the simulated failure; the next click on the same card has to get through to the
    // operation page.
    SimControl::instance().failOpens(SimControl::kMeterPath, nullptr);

    QTest::mouseClick(_app->findChildren<DeviceCard *>().first(), Qt::LeftButton);
    QTRY_VERIFY(page());
    QTest::qWait(300);
    shot(QStringLiteral("operation_empty"));

    // The steps of download() written out, because pictures are wanted between them.
    click("addDataButton");
    shot(QStringLiteral("add_data_empty_chart"));
    QTest::keyClicks(topDialog()->card()->findChild<SeriesSelectionForm *>()->nameField(), QStringLiteral("Charger"));
    pickType(QStringLiteral("power"));
    shot(QStringLiteral("add_data_power_selected"));
    pressDialogAction(QStringLiteral("OK"));
    QTRY_VERIFY(dialogCount() == 1);
    shot(QStringLiteral("download_dialog"));
    QTRY_VERIFY_WITH_TIMEOUT(dialogCount() == 0 && !logic().devices().downloadUnderWay(), 20000);
    QTest::qWait(400);
    shot(QStringLiteral("operation_one_series"));

    // Power is already on the chart, so voltage becomes the second type and takes the other axis.
    download(QStringLiteral("voltage"), QString());
    shot(QStringLiteral("operation_two_axes_wide"));
    // The window as it opens on this screen, two series, the statistics open.
    page()->statisticsPanel()->setExpanded(true);
    QTest::qWait(300);
    shot(QStringLiteral("operation_two_series_statistics"));
    page()->statisticsPanel()->setExpanded(false);
    QTest::qWait(200);
    exploreChart();

    click("addDataButton");
    shot(QStringLiteral("add_data_two_types_warning"));
    // A third type beside power and voltage leads to the question about clearing the data.
    // Cancelling keeps both series, which the export below relies on.
    pickType(QStringLiteral("current"));
    pressDialogAction(QStringLiteral("OK"));
    shot(QStringLiteral("clear_data_confirmation"));
    pressDialogAction(QStringLiteral("Cancel"));

    // The controller's own refusal, as after a download of a third type.
    logic().handleDataTypeSelection(Quantity::Energy, QStringLiteral("Energy"), 0xFF4CAF50);
    QTest::qWait(100);
    shot(QStringLiteral("type_limit_dialog"));
    pressDialogAction(QStringLiteral("Cancel"));

    click("configureButton");
    shot(QStringLiteral("sample_rate_dialog"));
    QTest::mouseClick(topDialog()->card()->findChildren<OptionCard *>()[1], Qt::LeftButton);
    pressDialogAction(QStringLiteral("OK"));
    shot(QStringLiteral("change_setting_confirmation"));
    // The same label as before but another dialog: the first OK accepted the rate, this one
    // answers the confirmation.
    pressDialogAction(QStringLiteral("OK"));
    shot(QStringLiteral("sample_rate_success"));
    QTest::qWait(1200);

    click("eraseDataButton");
    shot(QStringLiteral("erase_confirmation"));
    pressDialogAction(QStringLiteral("Cancel"));

    QTest::mouseClick(page()->findChild<QPushButton *>(QStringLiteral("fileMenuButton")), Qt::LeftButton);
    QTRY_VERIFY(page()->fileMenu()->isVisible());
    shot(QStringLiteral("file_menu"), true);
    // An open popup would take the mouse and key input meant for the following steps.
    page()->fileMenu()->hide();

    // The downloads of this tour, kept in its history.
    page()->chooseFileAction(FileAction::DownloadHistory);
    shot(QStringLiteral("download_history"));
    pressDialogAction(QStringLiteral("Close"));

    // Stands in for the save dialog and puts the file into the tour folder under the name the
    // application proposes.
    ScreenPlatform::setSaveFileHook([this](const QString &, const QString &name, const QStringList &) {
        return std::optional<QString>(_out.filePath(name));
    });
    page()->chooseFileAction(FileAction::SaveChartImage);
    // Only 40 ms instead of the usual 250, to catch the progress display before the capture is
    // over.
    shot(QStringLiteral("capture_progress"), false, 40);
    QTRY_VERIFY(_app->notifications().isShowing());
    shot(QStringLiteral("chart_saved"));
    // Closed each time, or the next wait for isShowing() would be satisfied by this old
    // notification.
    _app->notifications().closeCurrent();

    // Export the two series, then open the file again: two more series.
    const QString csv = _out.filePath(QStringLiteral("tour.csv"));
    ScreenPlatform::setSaveFileHook(
        [csv](const QString &, const QString &, const QStringList &) { return std::optional<QString>(csv); });
    page()->chooseFileAction(FileAction::ExportCsv);
    // Waits for the export to report back before the same file is opened.
    QTRY_VERIFY(_app->notifications().isShowing());
    _app->notifications().closeCurrent();
    ScreenPlatform::setOpenFileHook(
        [csv](const QString &, const QStringList &) { return std::optional<QString>(csv); });
    QApplication::setActiveWindow(_app); // without a window manager nothing hands focus back
    QTest::keyClick(_app, Qt::Key_O, Qt::ControlModifier);
    QTRY_VERIFY(_app->notifications().isShowing());
    shot(QStringLiteral("csv_opened"));
    _app->notifications().closeCurrent();
    // The second data row holds "abc" where a number belongs, which brings up the open error.
    QFile broken(_out.filePath(QStringLiteral("broken.csv")));
    if (broken.open(QIODevice::WriteOnly))
        broken.write("Time (s),Run (W)\n0,1.5\n1,abc\n");
    broken.close();
    ScreenPlatform::setOpenFileHook(
        [&broken](const QString &, const QStringList &) { return std::optional<QString>(broken.fileName()); });
    QTest::keyClick(_app, Qt::Key_O, Qt::ControlModifier);
    QTRY_VERIFY(dialogCount() == 1);
    shot(QStringLiteral("csv_open_error"));
    pressDialogAction(QStringLiteral("OK"));
    // The hook refers to the local variable broken, so it has to be removed before walk() returns.
    ScreenPlatform::setOpenFileHook({});

    page()->showErrorDialog(QStringLiteral("Failed to save chart: Permission denied"));
    shot(QStringLiteral("error_dialog"));
    pressDialogAction(QStringLiteral("OK"));

    const QSize wide = _app->size();
    // Qt holds a resize to the minimum size, so the minimum is lowered first to allow the compact
    // layouts.
    _app->setMinimumSize(400, 400);
    _app->resize(880, wide.height());
    QTest::qWait(400);
    shot(QStringLiteral("operation_two_axes_compact"));
    _app->resize(880, 640);
    QTest::qWait(400);
    QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("statisticsRowToggle")), Qt::LeftButton);
    shot(QStringLiteral("operation_low_window_statistics"));
    page()->statisticsPanel()->setExpanded(false);
    _app->resize(wide);
    QTest::qWait(300);

    QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("backButton")), Qt::LeftButton);
    shot(QStringLiteral("exit_confirmation"));
    pressDialogAction(QStringLiteral("Exit"));
    QTest::qWait(1500);
    shot(QStringLiteral("device_list_after_exit"));

    // A kept download on the chart, with no meter.
    QTest::mouseClick(_app->topPage()->findChild<QPushButton *>(QStringLiteral("openDownloadButton")), Qt::LeftButton);
    shot(QStringLiteral("history_series_without_meter"));
    pressDialogAction(QStringLiteral("OK"));
    shot(QStringLiteral("chart_without_meter"));

    // Three meters that logged side by side for 5 min, 1 h 23 min and 2 h 47
    // min (one with a gap), on the clock, with a note on the first.
    logic().clearAllDataAndSeries();
    const QDateTime readAt = QDateTime::currentDateTime();
    const int lengths[] = {300, 4980, 10020};
    const std::uint32_t colours[] = {0xFFF44336, 0xFF2196F3, 0xFF4CAF50};
    for (int m = 0; m < 3; ++m) {
        EnergyRecords records;
        // One record every 4 s, so the first meter gets 75. The middle one skips 1800 to 2400: its
        // records jump from 1796 s to 2404 s.
        for (int t = 4; t <= lengths[m]; t += 4)
            if (m != 1 || t < 1800 || t > 2400)
                records << EnergyModel::fromDeviceData(5.1, 0.4 + 0.1 * m + 0.05 * std::sin(t / 300.0), 0, t);
        SeriesOrigin origin;
        // All three end at the same readAt and differ in their start: the third begins 9720 s
        // before the first.
        origin.start = readAt.addSecs(-lengths[m]);
        logic().state.addSeries(records, Quantity::Power, colours[m], QStringLiteral("HO-000%1").arg(m + 1), origin);
    }
    logic().state.refreshChart();
    emit logic().state.clockTimeAsked();
    QTest::qWait(300);
    // The times lie within their series: 3000 to 3600 in the third's 10020 s, and 200 in the
    // first's 300 s. The second note has no end.
    logic().notes().add(logic().state.seriesList()[2], 3000, 3600, QStringLiteral("fan on"));
    logic().notes().add(logic().state.seriesList()[0], 200, std::nullopt, QStringLiteral("phone unplugged"));
    shot(QStringLiteral("clock_time_three_meters"));
    QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("backButton")), Qt::LeftButton);
    pressDialogAction(QStringLiteral("Exit"));
    QTest::qWait(300);
}

// Zoom, markers, the crosshair readout and the statistics.
void ScreensTour::exploreChart() {
    auto *chart = qobject_cast<ChartPanel *>(page()->chartRegion());
    ChartSurface *surface = chart->chart()->surface();
    const PlotArea plot = surface->chartPainter()->plotArea();
    // Turns shares of the plot into surface pixels, with height counted from the top. With left 60
    // and width 800, at(0.25) has x = 260.
    const auto at = [&](double share, double height = 0.5) {
        return QPoint(static_cast<int>(plot.left + share * plot.width()),
                      static_cast<int>(plot.top + height * plot.height()));
    };
    QTest::mouseMove(surface, at(0.62, 0.3));
    shot(QStringLiteral("chart_readout"));

    // An angle delta of 360 is three notches of an ordinary wheel, at 120 each, turned over the
    // middle of the plot.
    QWheelEvent wheel(at(0.5), surface->mapToGlobal(at(0.5)), QPoint(), QPoint(0, 360), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(surface, &wheel);
    shot(QStringLiteral("chart_zoomed"));

    // A drag that pans, photographed before the button is let go: the lines
    // it drew move with it and what comes into view is drawn on the way.
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, at(0.5));
    for (int step = 1; step <= 12; ++step) {
        const QPoint to = at(0.5 - 0.02 * step);
        // A move names no button as its cause but lists the left one as held, which marks it as
        // part of a drag.
        QMouseEvent move(QEvent::MouseMove, to, surface->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &move);
        // repaint() paints at once, whereas update() could merge several steps into one paint.
        surface->repaint();
    }
    shot(QStringLiteral("chart_panning"));
    // Twelve steps of 0.02 lead from 0.5 to 0.26, so the release happens where the last move
    // ended.
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, at(0.26));

    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, at(0.25));
    // Longer than Qt's usual double-click interval of 400 ms, so the two clicks count as separate
    // ones.
    QTest::qWait(600);
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, at(0.7));
    QTest::qWait(600);
    page()->statisticsPanel()->setExpanded(true);
    QTest::mouseMove(surface, at(0.45, 0.6));
    shot(QStringLiteral("chart_markers_statistics"));
    // The battery question: 2000 mAh at 3.7 V.
    page()->statisticsPanel()->batteryUnit()->setCurrentIndex(1);
    QTest::keyClicks(page()->statisticsPanel()->batteryCapacity(), QStringLiteral("2000"));
    QTest::qWait(300);
    shot(QStringLiteral("chart_statistics_battery"));
    page()->statisticsPanel()->batteryCapacity()->clear();

    // Undoes the zoom, pan and markers, so the later pictures in walk() start from the full view.
    chart->resetView();
    chart->viewState()->clearMarkers();
    page()->statisticsPanel()->setExpanded(false);
    // Takes the pointer off the chart, so its crosshair readout does not stay in later pictures.
    QTest::mouseMove(page(), QPoint(2, 2));
}

// Supplies main() with the QApplication that widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ScreensTour)
#include "screens_tour.moc"

// SPDX-License-Identifier: MIT
// The user's journey through the screens, by clicks on the real widgets,
// against the simulated meter. The connection manager and the controller live
// once per process, so the cases run in this order and each leaves the
// window on a known page.
#include "screen_test_util.h"

#include "base/app_info.h"
#include "chart/chart_view_state.h"
#include "meter/sim_control.h"
#include "model/data_types.h"
#include "operation/history_controller.h"
#include "operation/operation_logic.h"
#include "screens/chart/chart_card.h"
#include "screens/chart/chart_surface.h"
#include "screens/home/home_page.h"
#include "screens/operation/history_browser.h"
#include "screens/operation/influx_send_dialog.h"
#include "screens/operation/operation_page.h"
#include "screens/operation/operation_panel.h"
#include "screens/operation/option_card.h"
#include "screens/operation/series_selection_form.h"
#include "screens/shell/region_capture.h"
#include "screens/shell/screen_platform.h"
#include "screens/widgets/chart_panel.h"
#include "screens/widgets/chart_statistics_panel.h"
#include "screens/widgets/data_receive_dialog.h"
#include "screens/widgets/note_dialogs.h"
#include "support/timing_limits.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QDateTimeEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <cmath>

using namespace ScreenTest;
using TestTiming::kNoticeLimitMs;
using TestTiming::kPastRefreshDebounceMs;

namespace {
// The path doubles as the key by which the cases address this meter in SimControl: to plug it, to
// fail its writes or to read what was sent to it. Cases that need more meters add others under
// paths of their own and remove them before they end.
constexpr const char *kMeter = SimControl::kMeterPath;
// An upper limit for a QTRY wait, which returns as soon as its condition holds, so a generous
// value costs time only when a download really hangs.
constexpr int kDownloadTimeoutMs = 15000;

// A null layer gives an empty string, so a QTRY check can poll dialogName(topDialog()) while the
// dialog is still on its way. The name is a property of the card and does not depend on the title,
// which several dialogs may share.
QString dialogName(DialogLayer *layer) {
    return layer ? layer->card()->property("dialogName").toString() : QString();
}
} // namespace

// Qt Test runs the private slots in the order they are declared here, not in the order of their
// bodies: metersOfOneNameShowTheirSerialNumbers runs before downloadAllPutsEveryMeterOnTheChart
// although its body comes later. Cases hand state on through the window:
// nameFieldTakesAtMostFifteenCharacters expects the two series that addDataDownloadsANamedSeries
// left. Moving, adding or removing a slot means checking the page, the series, the sample rate and
// the history that the later slots count on.
class TestScreenFlows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    // Qt Test pairs a slot ending in _data with the slot of the same name without it, and runs the
    // latter once per row. State carries over between rows as it does between cases, so each row
    // has to leave the window as the next one expects it.
    void productIdText_data();
    void productIdText();
    void deviceListShowsTheMeter();
    void refreshRescansTheDevices();
    void metersOfOneNameShowTheirSerialNumbers();
    void addDataAsksWhichMeter();
    void downloadAllPutsEveryMeterOnTheChart();
    void connectionFailedForAMeterThatCannotBeOpened_data();
    void connectionFailedForAMeterThatCannotBeOpened();
    void clickingTheMeterOpensTheOperationPage();
    void addDataDownloadsANamedSeries();
    void sendToInfluxDbAsksForTheServer();
    void nameFieldTakesAtMostFifteenCharacters();
    void aThirdTypeAsksToClearTheChart();
    void configureChangesTheSampleRate();
    void backingOutOfTheRateChangeSendsNothing_data();
    void backingOutOfTheRateChangeSendsNothing();
    void eraseSendsTheEraseCommand();
    void exportCsvWritesTheChosenFile();
    void exportOfARange();
    void historyDialog();
    void saveChartAsPngWritesTheImage();
    void saveChartAsPngReportsAFailedWrite();
    void chartKeysAndZoomedPicture();
    void statisticsOnEveryLayout();
    void notesOnTheChart();
    void layoutSwitchesAtNineHundred();
    void exitReturnsToTheDeviceList();
    void recentDownloadsOpenOnTheChartWithoutAMeter();
    void cancellingTheDownloadGoesBackToTheDeviceList();
    void closingTheWindowStopsTheDownload();
    void refusedRateChangeShowsNoSuccess();
    void failedEraseShowsTheError();
    void meterGoneLeavesForTheDeviceList_data();
    void meterGoneLeavesForTheDeviceList();

private:
    QList<DeviceCard *> deviceCards() const;
    // Null whenever another page is on top, which is why cases use it to check that navigation
    // happened. Ask for it anew after each change of page. The helpers below use the result
    // without a null check, so they may be called only while the operation page is on top.
    OperationPage *operationPage() const { return qobject_cast<OperationPage *>(_app->topPage()); }
    // This and meters() go through _window on each call, so they follow the new window once
    // closingTheWindowStopsTheDownload has replaced the old one. A reference kept across that
    // replacement would dangle.
    OperationLogic &logic() const { return _window->logic(); }
    MeterDirectory &meters() const { return _window->meters(); }
    void connectToMeter();
    void clickButton(const char *objectName);
    void chooseFileMenuEntry(const QString &label);
    void addSeries(Quantity type, const QString &name);
    // Looks for one whole entry, title and message joined by " | ", not for a part of one. The
    // list reaches back over earlier cases, since nothing in this class empties it, so a text that
    // an earlier case also produced is found at once. For such texts compare timesNotified()
    // before and after the step.
    bool notified(const QString &title, const QString &message) const {
        return _notifications.contains(title + QStringLiteral(" | ") + message);
    }
    // Made for texts that come up more than once in a run: take the count before the action, then
    // wait for it to be one higher.
    int timesNotified(const QString &title, const QString &message) const {
        return static_cast<int>(_notifications.count(title + QStringLiteral(" | ") + message));
    }
    // Saves what the user sees, for a look by eye (JOULIX_SCREENSHOTS names the folder).
    void snapshot(const QString &name) const {
        // Without the variable this does nothing. The result of the save is not checked, so a
        // picture that cannot be written does not fail a case.
        const QString folder = qEnvironmentVariable("JOULIX_SCREENSHOTS");
        if (!folder.isEmpty())
            _app->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    void replugAndRescan();

    // Held by this class: cleanupTestCase deletes it, and closingTheWindowStopsTheDownload deletes
    // it and makes another. _app points into it and has to be set again whenever _window is.
    AppWindow *_window = nullptr;
    AppShell *_app = nullptr; // the window's shell
    // Handed to showAppWindow for the first window and again for its replacement, so one list
    // covers the whole run. An entry reads "title | message".
    QStringList _notifications;
    // Holds the history database, while _dir takes the exported files, so the exports never land
    // beside the database. Both folders are removed with the test object, which happens after
    // cleanupTestCase has deleted the window.
    QTemporaryDir _data;
    QTemporaryDir _dir;
};

// Runs before the first case. The temporary folder is checked first because the history path is
// built from it, and the path is set before the window exists so that whatever the window opens
// already finds it.
void TestScreenFlows::initTestCase() {
    QVERIFY(_data.isValid());
    // This program's own history.
    qputenv("JOULIX_HISTORY_PATH", QFile::encodeName(_data.filePath(QStringLiteral("history.sqlite"))));
    // Before the window is made, so that its first scan meets the simulator in its starting state.
    SimControl::instance().reset();
    _window = showAppWindow(this, _notifications);
    _app = &_window->shell();
    // Mouse clicks, focus and visibility checks need a window that is really on screen. When this
    // fails in initTestCase, Qt Test skips the cases altogether.
    QVERIFY(QTest::qWaitForWindowExposed(_app));
    QVERIFY(_dir.isValid());
}

void TestScreenFlows::cleanupTestCase() {
    // Hooks set by the cases capture local variables by reference, and those are gone once the
    // case has returned. Clearing the hook here keeps the closing window from reaching them. For
    // the same reason a case that saves a file installs its own hook first and does not rely on
    // the one before.
    ScreenPlatform::setSaveFileHook({});
    delete _window;
}

QList<DeviceCard *> TestScreenFlows::deviceCards() const {
    // findChildren also returns cards that are hidden, and isVisible() is false as well when a
    // parent is hidden. The filter therefore counts what the user sees, and the result is empty
    // while the list is out of sight. The order is that of findChildren; several cases rely on the
    // card of kMeter coming first.
    QList<DeviceCard *> visible;
    for (DeviceCard *card : _app->findChildren<DeviceCard *>())
        if (card->isVisible())
            visible << card;
    return visible;
}

void TestScreenFlows::clickButton(const char *objectName) {
    // Searches by object name, so a change of wording does not break it, and as QAbstractButton,
    // which covers push buttons and tool buttons alike.
    auto *button = operationPage()->findChild<QAbstractButton *>(QString::fromLatin1(objectName));
    // A failed check in a helper returns from the helper only. The case is marked as failed but
    // goes on with its next line, so what follows a helper call may run without the click having
    // happened.
    QVERIFY2(button && button->isVisible(), objectName);
    QTest::mouseClick(button, Qt::LeftButton);
}

void TestScreenFlows::chooseFileMenuEntry(const QString &label) {
    OperationPage *page = operationPage();
    // The menu is opened with a real click and waited for, because actionGeometry() is only of use
    // once the menu has been laid out.
    QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("fileMenuButton")), Qt::LeftButton);
    QMenu *menu = page->fileMenu();
    QTRY_VERIFY(menu->isVisible());
    QAction *entry = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == label)
            entry = action;
    QVERIFY(entry);
    // Clicks at the middle of the entry's own rectangle instead of calling trigger(), so the event
    // takes the same way as the user's click. The action's handler may have opened a dialog by the
    // time this returns, and callers check for one straight away.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    QTRY_VERIFY(!menu->isVisible());
}

void TestScreenFlows::connectToMeter() {
    // Needs the device list on top with exactly one meter in it. A case that added meters has to
    // remove them and rescan before the next one calls this.
    QTRY_COMPARE(deviceCards().size(), 1);
    if (deviceCards().isEmpty())
        return;
    QTest::mouseClick(deviceCards().first(), Qt::LeftButton);
    // On failure the message lists the notifications seen so far, so the reason given by a failed
    // connection shows up in the test log.
    QTRY_VERIFY2(operationPage() != nullptr, qPrintable(_notifications.join(QLatin1Char('\n'))));
}

// Add Data → name + type → OK, then waits for the download to come and go.
void TestScreenFlows::addSeries(Quantity type, const QString &name) {
    // Only for a type that still fits on the chart. With two other types already there, OK would
    // bring up the "Clear Existing Data" question instead of the download, and the count would not
    // go up by one.
    const int before = logic().state.seriesCount();
    clickButton("addDataButton");
    QCOMPARE(topDialogTitle(), QStringLiteral("Add Data Series"));
    auto *form = topDialog()->card()->findChild<SeriesSelectionForm *>();
    QVERIFY(form);
    // Typed key by key, so the field's own limits apply as they do for the user. An empty name
    // types nothing and leaves the default name to the dialog.
    QTest::keyClicks(form->nameField(), name);
    for (OptionCard *card : form->cards())
        if (card->value() == DataTypes::key(type))
            QTest::mouseClick(card, Qt::LeftButton);
    QCOMPARE(form->selectedType(), type);
    QVERIFY(pressDialogAction(QStringLiteral("OK")));
    // The download dialog must be seen before waiting for it to go. Otherwise a moment with no
    // dialog, between the form closing and the download starting, could be taken for the end.
    QTRY_COMPARE(dialogName(topDialog()), QStringLiteral("dataReceive"));
    QTRY_VERIFY_WITH_TIMEOUT(dialogCount() == 0, kDownloadTimeoutMs);
    // The count is waited for separately, so the check does not depend on whether the series or
    // the closing of the dialog comes first.
    QTRY_COMPARE(logic().state.seriesCount(), before + 1);
}

// --- device list ---------------------------------------------------------------

void TestScreenFlows::productIdText_data() {
    // The ids are plain ints here and are narrowed to 16 bits in the test. Rows such as 0x00FF,
    // which must give "0x00ff", pin down both the padding to four digits and the lower case.
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << 0x0001 << "Product ID: 0x0001";
    QTest::newRow("two digits") << 0x00FF << "Product ID: 0x00ff";
    QTest::newRow("lower case") << 0xFFFF << "Product ID: 0xffff";
    QTest::newRow("zero") << 0 << "Product ID: 0x0000";
}

void TestScreenFlows::productIdText() {
    QFETCH(int, id);
    QFETCH(QString, text);
    // The leading :: is needed, because inside the class the plain name means this test slot and
    // not the function under test.
    QCOMPARE(::productIdText(static_cast<std::uint16_t>(id)), text);
}

void TestScreenFlows::deviceListShowsTheMeter() {
    QCOMPARE(findByText<QLabel>(_app->topPage(), QStringLiteral("Device List")) != nullptr, true);
    auto *refresh = _app->topPage()->findChild<QToolButton *>(QStringLiteral("refreshButton"));
    QVERIFY(refresh);
    QCOMPARE(refresh->toolTip(), QStringLiteral("Refresh"));
    // The first scan runs once the window has been drawn.
    QTRY_COMPARE(deviceCards().size(), 1);
    DeviceCard *card = deviceCards().first();
    QCOMPARE(card->findChild<QLabel *>(QStringLiteral("productName"))->text(), QStringLiteral("Joulix Energy Meter"));
    QCOMPARE(card->findChild<QLabel *>(QStringLiteral("productId"))->text(), QStringLiteral("Product ID: 0x5678"));
    // The label does not exist at all, which is stricter than being hidden.
    // metersOfOneNameShowTheirSerialNumbers covers the opposite case.
    QVERIFY(!card->findChild<QLabel *>(QStringLiteral("serialNumber"))); // one meter of its name

    // The list follows the meter link: an unplugged meter leaves "Unknow device".
    SimControl::instance().unplug(kMeter);
    QTRY_VERIFY_WITH_TIMEOUT(deviceCards().isEmpty(), kNoticeLimitMs);
    // The label is fetched while it is showing and the pointer is kept, so that the last line of
    // the case can check that the same label is hidden again when the meter is back.
    QLabel *empty = findByText<QLabel>(_app->topPage(), QStringLiteral("Unknow device"));
    QVERIFY(empty && empty->isVisible());
    // Refreshes soon after the last scan started are dropped.
    QTest::qWait(kPastRefreshDebounceMs);
    SimControl::instance().plug(kMeter);
    // Nobody presses Refresh here: the card has to come back through the plug notice alone.
    QTRY_COMPARE_WITH_TIMEOUT(deviceCards().size(), 1, kNoticeLimitMs);
    QVERIFY(!empty->isVisible());
}

void TestScreenFlows::refreshRescansTheDevices() {
    // A meter that appeared without a hot-plug notice, with no product name.
    SimControl::instance().addDevice("/dev/hidraw-sim1", 0x1234, 0x5678, "", "");
    // Unheard: long past when a notice's refresh would have scanned.
    QTest::qWait(TestTiming::clearlyPast(TestTiming::kRefreshDebounceMs));
    // Shows that the new meter has not been noticed on its own, so the second card found below can
    // only come from the button.
    QCOMPARE(deviceCards().size(), 1);
    QTest::mouseClick(_app->topPage()->findChild<QToolButton *>(QStringLiteral("refreshButton")), Qt::LeftButton);
    QTRY_COMPARE(deviceCards().size(), 2);
    DeviceCard *second = deviceCards().last();
    // No blank bold line: a meter without a name is named by its ids.
    QCOMPARE(second->findChild<QLabel *>(QStringLiteral("productName"))->text(),
             QStringLiteral("Unnamed meter (1234:5678)"));
    QCOMPARE(second->findChild<QLabel *>(QStringLiteral("productId"))->text(), QStringLiteral("Product ID: 0x5678"));

    // Taken out again and rescanned, since later cases count on a single card.
    SimControl::instance().removeDevice("/dev/hidraw-sim1");
    QTest::mouseClick(_app->topPage()->findChild<QToolButton *>(QStringLiteral("refreshButton")), Qt::LeftButton);
    QTRY_COMPARE(deviceCards().size(), 1);
}

// "Download all": one question for every meter, one progress dialog with a
// line per meter, a series per meter on the chart page with no meter.
void TestScreenFlows::downloadAllPutsEveryMeterOnTheChart() {
    SimControl &sim = SimControl::instance();
    // The two added meters cover both fallbacks for a default name: sim2 shares its product name
    // with kMeter, and sim3 has no product name.
    sim.addDevice("/dev/hidraw-sim2", 0x1234, 0x5678, "Joulix", "Joulix Energy Meter");
    sim.addDevice("/dev/hidraw-sim3", 0x1234, 0x5678, "Joulix", "");
    for (const char *path : {kMeter, "/dev/hidraw-sim2", "/dev/hidraw-sim3"})
        sim.loadLog(path, 500, 1);
    // Lets the time pass in which a refresh would be dropped as following the last scan too
    // closely. Without the wait the click could have no effect and the three cards would never
    // appear.
    QTest::qWait(kPastRefreshDebounceMs);
    QTest::mouseClick(_app->topPage()->findChild<QToolButton *>(QStringLiteral("refreshButton")), Qt::LeftButton);
    QTRY_COMPARE(deviceCards().size(), 3);
    snapshot(QStringLiteral("three-meters"));

    auto *downloadAll = _app->topPage()->findChild<QToolButton *>(QStringLiteral("downloadAllButton"));
    QVERIFY(downloadAll && downloadAll->isEnabled());
    QTest::mouseClick(downloadAll, Qt::LeftButton);
    QTRY_COMPARE(dialogCount(), 1);
    // The fields come in the order of the cards, so names[2] belongs to sim3.
    QList<QLineEdit *> names = topDialog()->card()->findChildren<QLineEdit *>(QStringLiteral("meterSeriesName"));
    QCOMPARE(names.size(), 3);
    // Two of one name: their serial numbers, where only one has one; the third by its name.
    QStringList defaults;
    for (QLineEdit *field : names)
        defaults << field->placeholderText();
    // The defaults are placeholders and the fields themselves are empty. kMeter is named by its
    // serial number, sim2 has none and takes its name with the last part of its path, and sim3
    // takes its ids.
    QCOMPARE(defaults, (QStringList{"JX0001", "Joulix Energy Meter (hidraw-sim2)", "Unnamed meter (1234:5678)"}));
    // Only the third field gets a text. The other two stay empty, so the names checked at the end
    // also show that an empty field takes its placeholder.
    names[2]->setText(QStringLiteral("Bench 3"));
    snapshot(QStringLiteral("download-all-dialog"));
    QVERIFY(pressDialogAction(QStringLiteral("Download")));
    QTRY_VERIFY(operationPage() != nullptr);
    QTRY_COMPARE(dialogCount(), 1);
    QCOMPARE(topDialog()->card()->findChildren<QLabel *>(QStringLiteral("meterProgress")).size(), 3);
    // Catches the download on its way: each of the three meters has a line and the first has
    // received something. The size is tested first so that lines()[0] is not read from an empty
    // list.
    QTRY_VERIFY(logic().multiDownload().lines().size() == 3 && logic().multiDownload().lines()[0].records > 0);
    snapshot(QStringLiteral("download-all-progress"));
    QTRY_COMPARE_WITH_TIMEOUT(logic().state.seriesCount(), 3, 10000);
    QTRY_COMPARE(dialogCount(), 0);
    QStringList seriesNames;
    for (const ChartSeriesPtr &series : logic().state.seriesList())
        seriesNames << series->lineName();
    // Sorted so that the order in which the meters finish does not matter. The comparison is by
    // character code, which puts "JX0001" before "Joulix": 'X' comes before 'o'.
    seriesNames.sort();
    QCOMPARE(seriesNames, (QStringList{"Bench 3", "JX0001", "Joulix Energy Meter (hidraw-sim2)"}));
    QTest::qWait(300); // the chart's second refresh, for the picture
    snapshot(QStringLiteral("download-all-chart"));

    QTest::mouseClick(operationPage()->findChild<QToolButton *>(QStringLiteral("backButton")), Qt::LeftButton);
    QVERIFY(pressDialogAction(QStringLiteral("Exit")));
    // Back on the bare device list. With no meter on this chart there is no connection to wait
    // for, unlike in the cases that clicked a card.
    QCOMPARE(_app->pageCount(), 1);
    sim.removeDevice("/dev/hidraw-sim2");
    sim.removeDevice("/dev/hidraw-sim3");
    // Gives the meter a log of 300 records in place of the 500 used here. The next downloads from
    // it work with these.
    sim.loadLog(kMeter, 300, 1);
    QTest::qWait(kPastRefreshDebounceMs);
    QTest::mouseClick(_app->topPage()->findChild<QToolButton *>(QStringLiteral("refreshButton")), Qt::LeftButton);
    QTRY_COMPARE(deviceCards().size(), 1);
}

// Two meters of one name (two of a model, or one listed twice under another
// path) are told apart by their serial numbers, in the list and once connected.
void TestScreenFlows::metersOfOneNameShowTheirSerialNumbers() {
    SimControl::instance().addDevice("/dev/hidraw-sim2", 0x1234, 0x5678, "Joulix", "Joulix Energy Meter");
    QTest::qWait(kPastRefreshDebounceMs);
    QTest::mouseClick(_app->topPage()->findChild<QToolButton *>(QStringLiteral("refreshButton")), Qt::LeftButton);
    QTRY_COMPARE(deviceCards().size(), 2);
    // Collected in card order and compared as a whole, so both the texts and their order are
    // checked. A meter without a serial number says "none" instead of leaving the line out.
    QStringList serials;
    for (DeviceCard *card : deviceCards()) {
        auto *serial = card->findChild<QLabel *>(QStringLiteral("serialNumber"));
        QVERIFY(serial && serial->isVisible());
        serials << serial->text();
    }
    QCOMPARE(serials, (QStringList{"Serial number: JX0001", "Serial number: none"}));
    snapshot(QStringLiteral("two-meters-of-one-name"));

    // The first card is kMeter, the one with serial number JX0001, so the identity line on the
    // operation page can be compared with a fixed text.
    QTest::mouseClick(deviceCards().first(), Qt::LeftButton);
    QTRY_VERIFY(operationPage() != nullptr);
    auto *identity = operationPage()->findChild<QLabel *>(QStringLiteral("meterIdentity"));
    QVERIFY(identity && identity->isVisible());
    QCOMPARE(identity->text(), QStringLiteral("Joulix Energy Meter · Serial number: JX0001"));

    QTest::mouseClick(operationPage()->findChild<QToolButton *>(QStringLiteral("backButton")), Qt::LeftButton);
    QVERIFY(pressDialogAction(QStringLiteral("Exit")));
    // The connection closes after the page has gone, so it is waited for. Only then is the extra
    // meter removed and the list scanned again.
    QTRY_VERIFY(!logic().devices().isConnected());
    SimControl::instance().removeDevice("/dev/hidraw-sim2");
    QTest::qWait(kPastRefreshDebounceMs);
    QTest::mouseClick(_app->topPage()->findChild<QToolButton *>(QStringLiteral("refreshButton")), Qt::LeftButton);
    QTRY_COMPARE(deviceCards().size(), 1);
    // With the other meter gone the name is unique again and the serial number line must
    // disappear, which is what deviceListShowsTheMeter found at the start.
    QTRY_VERIFY(!deviceCards().first()->findChild<QLabel *>(QStringLiteral("serialNumber")));
}

// The user is told what kept the meter from opening and what to do.
void TestScreenFlows::connectionFailedForAMeterThatCannotBeOpened_data() {
    // The number goes to failOpensAs as it is; the text is a part that the message must contain.
    // The first row expects the system's own error in brackets, the others advice that fits the
    // cause.
    QTest::addColumn<int>("cause");
    QTest::addColumn<QString>("says");
    QTest::newRow("no cause told") << 0 << QStringLiteral("could not be opened. (Failed to open hid device. Error: "
                                                          "Permission denied)");
#ifdef _WIN32
    QTest::newRow("access denied") << 1 << QStringLiteral("Windows refused access to the meter");
#else
    QTest::newRow("access denied") << 1 << QStringLiteral("udevadm trigger --action=change --subsystem-match=hidraw");
#endif
    QTest::newRow("held by another program") << 2 << QStringLiteral("in use by another program");
    QTest::newRow("gone") << 3 << QStringLiteral("Plug it in again");
}

void TestScreenFlows::connectionFailedForAMeterThatCannotBeOpened() {
    QFETCH(int, cause);
    QFETCH(QString, says);
    SimControl::instance().failOpensAs(kMeter, "Permission denied", cause);
    // Not waited for: the list has to be there already, left by the case or the row before.
    QCOMPARE(deviceCards().size(), 1);
    QTest::mouseClick(deviceCards().first(), Qt::LeftButton);
    QTRY_COMPARE(notificationTitle(), QStringLiteral("Connection Failed"));
    QVERIFY2(notificationMessage().contains(says), qPrintable(notificationMessage()));
    // No page was pushed and the card is still there, so the user can try again at once.
    QCOMPARE(_app->pageCount(), 1);
    QCOMPARE(deviceCards().size(), 1);
    // Passing nullptr lets the meter open again. Left out, the failure would stay in place for
    // each later case that connects.
    SimControl::instance().failOpens(kMeter, nullptr);
    // The next row waits for the same title. A note still showing would satisfy that wait before
    // its own click had led to anything.
    _app->notifications().closeCurrent();
}

void TestScreenFlows::clickingTheMeterOpensTheOperationPage() {
    // Leaves the operation page open and the meter connected. The cases from here to
    // exitReturnsToTheDeviceList work on this one connection.
    connectToMeter();
    QVERIFY(logic().devices().isConnected());
    OperationPage *page = operationPage();
    QVERIFY(findByText<QLabel>(page, QStringLiteral("Analyze")));
    // The label exists but is hidden, so this is checked with isVisible() and not by its absence.
    QVERIFY(!page->findChild<QLabel *>(QStringLiteral("meterIdentity"))->isVisible()); // the only one of its name
    QVERIFY(findByText<QPushButton>(page, QStringLiteral("File")));
    for (const char *label : {"Add Data", "Clear Plot", "Configure", "Erase Data"})
        QVERIFY2(findByText<QPushButton>(page, QString::fromLatin1(label)), label);
    for (const char *label : {"Device Info", "Joulix"})
        QVERIFY2(findByText<QLabel>(page, QString::fromLatin1(label)), label);
    QVERIFY(findByText<QLabel>(page, QStringLiteral("Version ") + AppInfo::version()));
    // No series yet: the chart region shows its empty state.
    auto *chart = qobject_cast<ChartPanel *>(page->chartRegion());
    // The panel holds either the empty state or a chart. Once a series is there,
    // addDataDownloadsANamedSeries looks for the chart in the same panel.
    QVERIFY(chart && chart->emptyState() && !chart->chart());
    // The file menu: its entries, 48 high, the main three showing their key.
    const auto entries = page->fileMenu()->actions();
    struct Entry {
        QString text;
        FileAction action;
        QString keys;
    };
    // Order matters: the loop compares entry by entry with the menu. A new menu entry needs a line
    // here at its own place.
    const QList<Entry> expected{
        {"Open CSV…", FileAction::OpenCsv, "Ctrl+O"},
        {"Export CSV", FileAction::ExportCsv, "Ctrl+E"},
        {"Export visible range…", FileAction::ExportVisibleRange, ""},
        {"Export between markers…", FileAction::ExportBetweenMarkers, ""},
        {"Export for sigrok (.sr)…", FileAction::ExportSigrok, ""},
        {"Send to InfluxDB…", FileAction::SendToInflux, ""},
        {"Save Chart as PNG", FileAction::SaveChartImage, "Ctrl+S"},
        {"Download history…", FileAction::DownloadHistory, "Ctrl+H"},
    };
    // Compared first because a failure returns, which keeps entries[i] in the loop within bounds.
    QCOMPARE(entries.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(entries[i]->text(), expected[i].text);
        QVERIFY(FileMenu::actionOf(entries[i]) == expected[i].action);
        // An empty string makes an empty key sequence, so the entries without a key are checked to
        // have none.
        QCOMPARE(entries[i]->shortcut(), QKeySequence(expected[i].keys));
    }
    // The menu has not been shown yet in this case. Polishing applies the style first, without
    // which the measured height would not be the one on screen.
    page->fileMenu()->ensurePolished();
    QCOMPARE(page->fileMenu()->actionGeometry(entries[0]).height(), 48);
}

// --- series ------------------------------------------------------------------------

void TestScreenFlows::addDataDownloadsANamedSeries() {
    addSeries(Quantity::Power, QStringLiteral("Run A"));
    const auto series = logic().state.seriesList();
    QCOMPARE(series.size(), 1);
    QCOMPARE(series[0]->lineName(), QStringLiteral("Run A"));
    QCOMPARE(series[0]->dataType(), Quantity::Power);
    // Colours are compared as ARGB numbers with full opacity, hence the leading FF.
    QCOMPARE(series[0]->lineColor(), 0xFFF44336u); // red: the first palette colour
    QVERIFY(!series[0]->records().isEmpty());
    auto *chart = qobject_cast<ChartPanel *>(operationPage()->chartRegion());
    QTRY_VERIFY(chart->chart() && chart->chart()->isVisible());

    // An empty name takes the default, and the next colour.
    addSeries(Quantity::Voltage, QString());
    QCOMPARE(logic().state.seriesList()[1]->lineName(), QStringLiteral("Voltage"));
    QCOMPARE(logic().state.seriesList()[1]->lineColor(), 0xFF2196F3u);
    // The first type on the chart is the primary one and the next different type the secondary.
    // With both taken, a third type cannot be added without clearing, which
    // aThirdTypeAsksToClearTheChart relies on.
    QCOMPARE(logic().state.primaryDataType(), Quantity::Power);
    QCOMPARE(logic().state.secondaryDataType(), Quantity::Voltage);
}

// With two meters plugged in, "Add Data" asks which one to download from,
// the connected one first; the series remembers its meter, and the
// statistics say it.
void TestScreenFlows::addDataAsksWhichMeter() {
    SimControl &sim = SimControl::instance();
    const char *other = "/dev/hidraw-sim2";
    // The markup in the product name is there on purpose. It must come out as plain text in the
    // meter list and escaped in the statistics, and not as bold type.
    sim.addDevice(other, 0x1234, 0x5678, "Bench Works", "Bench <b>Meter</b>");
    sim.loadLog(other, 40, 1);
    QTest::qWait(kPastRefreshDebounceMs);
    QTest::mouseClick(_app->topPage()->findChild<QToolButton *>(QStringLiteral("refreshButton")), Qt::LeftButton);
    QTRY_COMPARE(deviceCards().size(), 2);
    QTest::mouseClick(deviceCards().first(), Qt::LeftButton);
    QTRY_VERIFY(operationPage() != nullptr && logic().devices().isConnected());
    // Confirms that the first card was kMeter before the case goes on to choose the other meter.
    QCOMPARE(meters().currentDevice()->path, QString::fromLatin1(kMeter));

    clickButton("addDataButton");
    auto *form = topDialog()->card()->findChild<SeriesSelectionForm *>();
    QVERIFY(form && form->meterField());
    QCOMPARE(form->meterField()->count(), 2);
    QCOMPARE(form->meterField()->currentIndex(), 0); // the connected meter
    // The device's own strings, as plain text.
    QCOMPARE(form->meterField()->itemText(1), QStringLiteral("Bench <b>Meter</b>"));
    form->meterField()->setCurrentIndex(1);
    snapshot(QStringLiteral("add-data-which-meter"));
    // Emptied just before the download, so that any command found in the list afterwards must have
    // been sent to the wrong meter.
    sim.clearWrites(kMeter);
    QVERIFY(pressDialogAction(QStringLiteral("OK")));
    QTRY_COMPARE_WITH_TIMEOUT(logic().state.seriesCount(), 1, kDownloadTimeoutMs);
    QTRY_COMPARE(dialogCount(), 0);

    const ChartSeriesPtr series = logic().state.seriesList().first();
    // The other meter's log was loaded with 40 records, so the number also tells which meter the
    // data came from.
    QCOMPARE(series->records().size(), qsizetype(40));
    QVERIFY(series->meter());
    QCOMPARE(series->meter()->product, QStringLiteral("Bench <b>Meter</b>"));
    QCOMPARE(series->meter()->path, QString::fromLatin1(other));
    // The other meter sent its log and was let go; the connected one was
    // asked nothing, and is still connected.
    QVERIFY(!sim.writes(other).isEmpty());
    // The handle is closed some time after the data has arrived, so this has to be waited for.
    QTRY_COMPARE(sim.openHandles(other), 0);
    QVERIFY(sim.writes(kMeter).isEmpty());
    QVERIFY(logic().devices().isConnected());
    const auto kept = logic().history().recent();
    QVERIFY(kept && !kept.value().isEmpty());
    // The history stores which meter a download came from. The newest entry is the first, and it
    // is removed by its id just below.
    QCOMPARE(kept.value().first().meter.path, QString::fromLatin1(other));
    // The cases after this one find the history as it was.
    QVERIFY(logic().history().remove(kept.value().first().id));
    operationPage()->statisticsPanel()->setExpanded(true);
    // Asked for directly, so that the text below is there without waiting for the panel to update
    // itself.
    operationPage()->statisticsPanel()->refresh();
    QVERIFY2(operationPage()->statisticsPanel()->content()->text().contains(
                 QStringLiteral("From Bench &lt;b&gt;Meter&lt;/b&gt;")),
             qPrintable(operationPage()->statisticsPanel()->content()->text()));
    QTest::qWait(300); // the chart's second refresh, for the picture
    snapshot(QStringLiteral("series-from-another-meter"));
    // Closed again, since statisticsOnEveryLayout opens and closes the section itself.
    operationPage()->statisticsPanel()->setExpanded(false);

    QTest::mouseClick(operationPage()->findChild<QToolButton *>(QStringLiteral("backButton")), Qt::LeftButton);
    QVERIFY(pressDialogAction(QStringLiteral("Exit")));
    QTRY_VERIFY(!logic().devices().isConnected());
    sim.removeDevice(other);
    QTest::qWait(kPastRefreshDebounceMs);
    QTest::mouseClick(_app->topPage()->findChild<QToolButton *>(QStringLiteral("refreshButton")), Qt::LeftButton);
    QTRY_COMPARE(deviceCards().size(), 1);
}

// File › Send to InfluxDB…: the server's settings, each series with when its
// log started; settings that cannot be used keep the dialog open and say why;
// a server that cannot be reached is one error, and the settings are kept
// for the next time.
void TestScreenFlows::sendToInfluxDbAsksForTheServer() {
    // Two series at this point, "Run A" and the voltage. The number is kept to show later that a
    // failed send leaves the chart alone.
    const int series = logic().state.seriesCount();
    QVERIFY(series > 0);
    chooseFileMenuEntry(QStringLiteral("Send to InfluxDB…"));
    QTRY_COMPARE(topDialogTitle(), QStringLiteral("Send to InfluxDB"));
    auto *form = topDialog()->card()->findChild<InfluxSendForm *>();
    QVERIFY(form);
    // One start time per series, because the records carry only seconds from the beginning of
    // their log.
    QCOMPARE(form->startFields().size(), series);
    QVERIFY(form->urlField()->text().isEmpty());
    QVERIFY(form->secretField()->echoMode() == QLineEdit::Password);
    snapshot(QStringLiteral("send-to-influxdb"));

    form->urlField()->setText(QStringLiteral("ftp://db.lab/"));
    form->databaseField()->setText(QStringLiteral("bench"));
    QVERIFY(pressDialogAction(QStringLiteral("Send")));
    // Not waited for: the address is refused in the dialog itself, before anything goes out to the
    // network. The dialog on top is still the same one, so form stays valid.
    QCOMPARE(topDialogTitle(), QStringLiteral("Send to InfluxDB"));
    auto *problem = form->findChild<QLabel *>(QStringLiteral("influxProblem"));
    QVERIFY(problem && problem->isVisible());
    QCOMPARE(problem->text(), QStringLiteral("The server URL must be http:// or https:// with a host."));

    // Nothing listens on port 1 of this machine.
    const QString url = QStringLiteral("http://127.0.0.1:1");
    form->urlField()->setText(url);
    QVERIFY(pressDialogAction(QStringLiteral("Send")));
    // The dialog closes as soon as the settings are usable, before the server has answered. The
    // failure comes later as a notification, hence the longer wait for it.
    QTRY_COMPARE(dialogCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(notificationTitle(), QStringLiteral("Error"), 15000);
    QVERIFY2(notificationMessage().contains(QStringLiteral("cannot be reached")), qPrintable(notificationMessage()));
    _app->notifications().closeCurrent();
    QCOMPARE(logic().state.seriesCount(), series);

    // Remembered: the server and database, not the password.
    chooseFileMenuEntry(QStringLiteral("Send to InfluxDB…"));
    QTRY_COMPARE(topDialogTitle(), QStringLiteral("Send to InfluxDB"));
    // Fetched anew: the first dialog has closed and its form must not be used any more. The values
    // in this one come from what was remembered.
    form = topDialog()->card()->findChild<InfluxSendForm *>();
    QCOMPARE(form->urlField()->text(), url);
    QCOMPARE(form->databaseField()->text(), QStringLiteral("bench"));
    QVERIFY(pressDialogAction(QStringLiteral("Cancel")));
    QTRY_COMPARE(dialogCount(), 0);
    // The offscreen platform leaves the closed menu the active window: the
    // cases after this one type into the window.
    _app->activateWindow();
    QTRY_VERIFY(QApplication::activeWindow() == _app);
}

void TestScreenFlows::nameFieldTakesAtMostFifteenCharacters() {
    clickButton("addDataButton");
    auto *form = topDialog()->card()->findChild<SeriesSelectionForm *>();
    // The dialog puts the cursor into the name field by itself, so the user can type at once.
    QVERIFY(form->nameField()->hasFocus());
    // Twenty letters go in and the first fifteen stay, from a to o. The rest is dropped as it is
    // typed, with no message.
    QTest::keyClicks(form->nameField(), QStringLiteral("abcdefghijklmnopqrst"));
    QCOMPARE(form->nameField()->text(), QStringLiteral("abcdefghijklmno"));
    QCOMPARE(form->nameField()->placeholderText(), QStringLiteral("Enter series name"));
    QVERIFY(pressDialogAction(QStringLiteral("Cancel")));
    QCOMPARE(dialogCount(), 0);
    // Still "Run A" and the voltage: cancelling adds nothing.
    QCOMPARE(logic().state.seriesCount(), 2);
}

void TestScreenFlows::aThirdTypeAsksToClearTheChart() {
    clickButton("addDataButton");
    auto *form = topDialog()->card()->findChild<SeriesSelectionForm *>();
    // The warning shows as soon as the form opens, before any type has been chosen, because the
    // chart already holds two types.
    auto *warning = topDialog()->card()->findChild<QLabel *>(QStringLiteral("typeWarningText"));
    QVERIFY(warning && warning->isVisible());
    QCOMPARE(warning->text(),
             QStringLiteral("You already have power and voltage data. Adding a third type will clear existing data."));
    // Counted over the cards, not looked up for the two types, so a mark on a third card would be
    // noticed as well.
    int onChart = 0;
    for (OptionCard *card : form->cards())
        onChart += findByText<QLabel>(card, QStringLiteral("Already on chart")) ? 1 : 0;
    QCOMPARE(onChart, 2);

    for (OptionCard *card : form->cards())
        if (card->value() == QLatin1String("current"))
            QTest::mouseClick(card, Qt::LeftButton);
    QVERIFY(pressDialogAction(QStringLiteral("OK")));
    // The question lies on top of the form and does not replace it. That is what lets a click
    // outside return to the form with its selection intact.
    QCOMPARE(dialogCount(), 2);
    QCOMPARE(topDialogTitle(), QStringLiteral("Clear Existing Data"));
    QCOMPARE(topDialogMessage(),
             QStringLiteral("You already have two different data types on the chart. Adding \"Current\" (current) "
                            "will clear all existing data.\n\nDo you want to continue?"));

    // A click outside closes the confirmation alone; the selection is as it was.
    clickOutsideTopDialog();
    QCOMPARE(dialogCount(), 1);
    QCOMPARE(topDialogTitle(), QStringLiteral("Add Data Series"));
    QCOMPARE(form->selectedType(), Quantity::Current);

    // Cancel closes both and keeps the series.
    QVERIFY(pressDialogAction(QStringLiteral("OK")));
    QVERIFY(pressDialogAction(QStringLiteral("Cancel")));
    QCOMPARE(dialogCount(), 0);
    QCOMPARE(logic().state.seriesCount(), 2);

    // Clear and Add empties the chart and downloads the new series in red.
    clickButton("addDataButton");
    // The form of the cancelled dialog is gone, so form must be fetched from the new one before
    // its cards are used.
    form = topDialog()->card()->findChild<SeriesSelectionForm *>();
    for (OptionCard *card : form->cards())
        if (card->value() == QLatin1String("current"))
            QTest::mouseClick(card, Qt::LeftButton);
    QVERIFY(pressDialogAction(QStringLiteral("OK")));
    QVERIFY(pressDialogAction(QStringLiteral("Clear and Add")));
    QCOMPARE(dialogCount(), 0);
    // Not waited for: the chart is emptied as part of the button press, before the new data
    // arrives. That is also why the count seen below is 1 and not 3.
    QCOMPARE(logic().state.seriesCount(), 0);
    // Both conditions in one wait, so the case neither ends with the download dialog still open
    // nor mistakes the empty moment before the download for the end.
    QTRY_VERIFY_WITH_TIMEOUT(logic().state.seriesCount() == 1 && dialogCount() == 0, kDownloadTimeoutMs);
    QCOMPARE(logic().state.seriesList()[0]->lineName(), QStringLiteral("Current"));
    // Red again: the palette starts from its first colour once the chart has been emptied.
    QCOMPARE(logic().state.seriesList()[0]->lineColor(), 0xFFF44336u);
}

// --- configuration and erase --------------------------------------------------------

void TestScreenFlows::configureChangesTheSampleRate() {
    clickButton("configureButton");
    QCOMPARE(topDialogTitle(), QStringLiteral("Sample Rate Configuration"));
    auto cards = topDialog()->card()->findChildren<OptionCard *>();
    // The cards stand for 1, 2 and 4 seconds in this order. Other cases choose by position too, so
    // reordering the cards would change what they click.
    QCOMPARE(cards.size(), 3);
    QVERIFY(cards[0]->isSelected());
    QCOMPARE(cards[0]->title(), QStringLiteral("Record data every second"));
    QVERIFY(findByText<QLabel>(topDialog()->card(), QStringLiteral("Important Information:")));

    // A click outside changes nothing.
    QTest::mouseClick(cards[2], Qt::LeftButton);
    clickOutsideTopDialog();
    QCOMPARE(dialogCount(), 0);
    QCOMPARE(logic().state.sampleRate(), SamplingInterval::Seconds1);

    clickButton("configureButton");
    cards = topDialog()->card()->findChildren<OptionCard *>();
    QVERIFY(cards[0]->isSelected());
    QTest::mouseClick(cards[2], Qt::LeftButton);
    QVERIFY(cards[2]->isSelected() && !cards[0]->isSelected());
    QVERIFY(pressDialogAction(QStringLiteral("OK")));
    // The warning takes the place of the rate dialog, so there is one dialog and not two as in
    // aThirdTypeAsksToClearTheChart.
    QCOMPARE(dialogCount(), 1);
    QCOMPARE(topDialogTitle(), QStringLiteral("Change Setting"));
    QCOMPARE(topDialogMessage(), QStringLiteral("Changing the sample rate setting will erase all existing data."));
    // Neither choosing the card nor the first OK changes the rate. It changes only after the
    // warning has been accepted.
    QCOMPARE(logic().state.sampleRate(), SamplingInterval::Seconds1);
    QVERIFY(pressDialogAction(QStringLiteral("OK")));
    QCOMPARE(dialogCount(), 0);
    // Stored once the meter has taken it.
    QTRY_COMPARE(logic().state.sampleRate(), SamplingInterval::Seconds4);
    QTRY_VERIFY(notified(QStringLiteral("Success"),
                         QStringLiteral("Sample rate changed to 0.25 SPS (1 sample every 4 seconds)")));
    // Asked of the simulator, so the change is seen to have reached the meter and not just the
    // application's own state. The rate stays at 4 seconds for the next cases.
    QTRY_COMPARE(SimControl::instance().interval(kMeter), 4);

    // The dialog now starts from the stored rate.
    clickButton("configureButton");
    QVERIFY(topDialog()->card()->findChildren<OptionCard *>()[2]->isSelected());
    QVERIFY(pressDialogAction(QStringLiteral("Cancel")));
}

// Backing out of the warning that a rate change erases the meter's data
// leaves the meter alone: no rate command, no erase command (the meter's
// records go only with one), the rate as it was.
void TestScreenFlows::backingOutOfTheRateChangeSendsNothing_data() {
    QTest::addColumn<bool>("cancel"); // "Cancel", or a click outside
    QTest::newRow("Cancel") << true;
    QTest::newRow("a click outside") << false;
}

void TestScreenFlows::backingOutOfTheRateChangeSendsNothing() {
    QFETCH(bool, cancel);
    SimControl &sim = SimControl::instance();
    // Read here and not written as a number, so both rows work with whatever rate they find. After
    // the case before it is 4 seconds.
    const SamplingInterval rate = logic().state.sampleRate();
    const int meterRate = sim.interval(kMeter);
    // A precondition: if the application and the meter disagreed from the start, "unchanged" at
    // the end would prove little.
    QCOMPARE(meterRate, SamplingIntervals::seconds(rate));
    sim.clearWrites(kMeter);
    clickButton("configureButton");
    const auto cards = topDialog()->card()->findChildren<OptionCard *>();
    // Picks a card that is not the current one, so OK means a real change and brings up the
    // warning. At 4 seconds the third card is selected and the first is taken.
    OptionCard *other = cards[0]->isSelected() ? cards[1] : cards[0];
    QTest::mouseClick(other, Qt::LeftButton);
    QVERIFY(pressDialogAction(QStringLiteral("OK")));
    // Without this check a warning that never came up would pass as one that was backed out of.
    QCOMPARE(dialogName(topDialog()), QStringLiteral("changeSetting"));
    if (cancel)
        QVERIFY(pressDialogAction(QStringLiteral("Cancel")));
    else
        clickOutsideTopDialog();
    QCOMPARE(dialogCount(), 0);
    // Long past when the commands would have gone (the erase goes last).
    QTest::qWait(TestTiming::clearlyPast(TestTiming::kEraseAfterRateMs));
    QCOMPARE(sim.writes(kMeter), QList<QByteArray>{});
    QCOMPARE(sim.interval(kMeter), meterRate);
    QCOMPARE(logic().state.sampleRate(), rate);
    // Looks through the whole run so far, so the confirmed rate change of the case before must not
    // have shown this text either.
    QVERIFY(!notified(QStringLiteral("Tips"), QStringLiteral("Data erase command sent")));
}

void TestScreenFlows::eraseSendsTheEraseCommand() {
    // From here on the meter hears every command.
    SimControl::instance().clearWrites(kMeter);
    clickButton("eraseDataButton");
    QCOMPARE(topDialogTitle(), QStringLiteral("Warning"));
    QCOMPARE(topDialogMessage(),
             QStringLiteral("Are you sure want to erase the contents of the data-logger and rest the configuration."));
    // Two ways of backing out are tried before the real erase, a click outside and Cancel. The
    // list of commands checked at the end covers them as well.
    clickOutsideTopDialog();
    QCOMPARE(dialogCount(), 0);
    clickButton("eraseDataButton");
    QVERIFY(pressDialogAction(QStringLiteral("Cancel")));
    QCOMPARE(dialogCount(), 0);

    clickButton("eraseDataButton");
    QVERIFY(pressDialogAction(QStringLiteral("Erase")));
    QCOMPARE(dialogCount(), 0);
    // Erasing also resets the rate, here from 4 seconds to 1. The later cases start from this
    // rate.
    QTRY_COMPARE(logic().state.sampleRate(), SamplingInterval::Seconds1);
    QTRY_VERIFY(notified(QStringLiteral("Tips"), QStringLiteral("Data erase command sent")));
    QTRY_COMPARE(SimControl::instance().interval(kMeter), 1);
    // The erase follows the rate command after a delay, so the list is polled until it is there.
    // Only then is the complete list compared.
    QTRY_VERIFY(SimControl::instance().writes(kMeter).contains(QByteArray("\x05\x05\x02\x01", 4)));
    // The rate command, then the erase, and nothing else: the two warnings
    // backed out of sent nothing (what they sent would have come first).
    QCOMPARE(SimControl::instance().writes(kMeter),
             (QList<QByteArray>{QByteArray("\x01\x01\x02\x01", 4), QByteArray("\x05\x05\x02\x01", 4)}));
}

// --- exports ---------------------------------------------------------------------------

void TestScreenFlows::exportCsvWritesTheChosenFile() {
    // Chosen without an extension, as a user might type it. The file is opened below as "run.csv",
    // so the export has to add the ending.
    const QString chosen = _dir.filePath(QStringLiteral("run"));
    QStringList asked;
    // Takes the place of the system's file dialog and returns the path as if the user had chosen
    // it. Title, name and extensions go into one list, so asked.value(2) is the first extension.
    ScreenPlatform::setSaveFileHook([&](const QString &title, const QString &name, const QStringList &exts) {
        asked << title << name << exts;
        return std::optional<QString>(chosen);
    });
    chooseFileMenuEntry(QStringLiteral("Export CSV"));
    QTRY_VERIFY(notified(QStringLiteral("Success"), QStringLiteral("CSV exported successfully")));
    QCOMPARE(asked.value(0), QStringLiteral("Export CSV Data"));
    QVERIFY(asked.value(1).startsWith(QStringLiteral("export_")) && asked.value(1).endsWith(QStringLiteral(".csv")));
    QCOMPARE(asked.value(2), QStringLiteral("csv"));

    QFile file(chosen + QStringLiteral(".csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The text ends with a line break, so split() gives one more, empty piece at the end. The line
    // counts here and in exportOfARange include it.
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.first(), QByteArray("Time (s),Current (A)"));
    const auto &records = logic().state.seriesList()[0]->records();
    // There is a row for each second from 0 to the last record. With a last record at 299 s that
    // makes 300 rows, one header and the final empty piece: 302, which is 299 + 3.
    QCOMPARE(lines.size(), records.last().time() + 3); // header, 0..maxTime, the final empty piece
    QVERIFY(lines[1].startsWith("0,"));
}

// The range entries follow the chart: off, with the reason as their tip, until
// their range holds a record; then they write only the rows of that range.
void TestScreenFlows::exportOfARange() {
    OperationPage *page = operationPage();
    auto *chart = qobject_cast<ChartPanel *>(page->chartRegion());
    QVERIFY(chart && chart->viewState());
    ChartViewState *view = chart->viewState();
    // Back to the full view without markers, the state for which the first group of checks is
    // written.
    view->reset();
    QAction *visible = page->fileMenu()->entry(FileAction::ExportVisibleRange);
    QAction *between = page->fileMenu()->entry(FileAction::ExportBetweenMarkers);
    // The entries are brought up to date when the menu is about to show. Sending that signal does
    // the same without opening the menu, and must be repeated after each change of the markers.
    const auto openAndClose = [&] { emit page->fileMenu()->aboutToShow(); };
    openAndClose();
    QVERIFY(visible->isEnabled());
    QVERIFY(!between->isEnabled());
    QCOMPARE(between->toolTip(), QStringLiteral("Place markers A and B on the chart first"));
    const auto &records = logic().state.seriesList()[0]->records();
    // Both markers go past the last record: they are set, yet no row lies between them. This gives
    // the second reason for the entry being off, with its own tip.
    const std::int64_t last = records.last().time();
    view->setMarker(0, double(last + 5));
    view->setMarker(1, double(last + 50));
    openAndClose();
    QVERIFY(!between->isEnabled());
    QCOMPARE(between->toolTip(), QStringLiteral("No records in that range"));

    // B before A: the span is the same.
    view->setMarker(0, 12.0);
    view->setMarker(1, 3.0);
    openAndClose();
    QVERIFY(between->isEnabled());
    const QString chosen = _dir.filePath(QStringLiteral("between.csv"));
    ScreenPlatform::setSaveFileHook(
        [&](const QString &, const QString &, const QStringList &) { return std::optional<QString>(chosen); });
    // The CSV export before this one showed the same text, so the case waits for the count to go
    // up and not just for the text to be there.
    const int exported = timesNotified(QStringLiteral("Success"), QStringLiteral("CSV exported successfully"));
    chooseFileMenuEntry(QStringLiteral("Export between markers…"));
    QTRY_COMPARE(timesNotified(QStringLiteral("Success"), QStringLiteral("CSV exported successfully")), exported + 1);
    // Its note closed, so that the next one shows at once.
    _app->notifications().closeCurrent();
    QTRY_VERIFY(!_app->notifications().isShowing());
    QFile file(chosen);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.first(), QByteArray("Time (s),Current (A)"));
    // Both ends are included: 12 - 3 + 1 = 10 rows. lines[10] is therefore the last of them, since
    // lines[0] is the header.
    QCOMPARE(lines.size(), 1 + 10 + 1); // header, seconds 3..12, the final empty piece
    QVERIFY(lines[1].startsWith("3,"));
    QVERIFY(lines[10].startsWith("12,"));
    view->reset();
}

// The kept downloads as the user sees them: listed newest first, renamed,
// added back to the chart as a new download would be, deleted.
void TestScreenFlows::historyDialog() {
    // A copy of the list as it was before the dialog changes anything. The count and the newest id
    // used throughout the case come from it.
    const auto kept = logic().history().recent();
    QVERIFY(kept && !kept.value().isEmpty()); // the downloads of the tests before
    const qsizetype count = kept.value().size();
    chooseFileMenuEntry(QStringLiteral("Download history…"));
    QCOMPARE(dialogName(topDialog()), QStringLiteral("history"));
    auto *browser = topDialog()->card()->findChild<HistoryBrowser *>();
    QVERIFY(browser);
    QCOMPARE(browser->list()->topLevelItemCount(), count);
    QCOMPARE(browser->note()->text(), count == 1 ? QStringLiteral("1 download.")
                                                 : QStringLiteral("%1 downloads, newest first.").arg(count));
    QCOMPARE(browser->selectedId(), std::optional<qint64>(kept.value().first().id)); // the newest, chosen
    QVERIFY(browser->keepSwitch()->isChecked());
    // Pins the keyboard order: the list follows the switch, and the dialog starts in the list.
    QCOMPARE(browser->keepSwitch()->nextInFocusChain(), static_cast<QWidget *>(browser->list()));
    QCOMPARE(qobject_cast<DialogCard *>(topDialog()->card())->initialFocus(), static_cast<QWidget *>(browser->list()));

    QVERIFY(pressDialogAction(QStringLiteral("Rename")));
    QCOMPARE(dialogName(topDialog()), QStringLiteral("historyRename"));
    auto *field = topDialog()->card()->findChild<QLineEdit *>(QStringLiteral("historyNameField"));
    QVERIFY(field);
    // Commas and quotation marks in the name must survive being stored, listed and quoted in the
    // delete question.
    QTest::keyClicks(field, QStringLiteral("Bench, \"night\""));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(dialogName(topDialog()), QStringLiteral("history"));
    // The name is in column 4 of the list. It is waited for because the list is filled again after
    // the change; the download stays in the first row, as renaming does not alter the order.
    QTRY_COMPARE(browser->list()->topLevelItem(0)->text(4), QStringLiteral("Bench, \"night\""));

    // Added back: the series selection as for a download, then the series,
    // at the download's own interval though the meter now logs at another
    // (at 4 s, three of every four of its records would be off the interval).
    const HistoryEntry &newest = kept.value().first();
    // The rest of the case needs a download made at one second. If an earlier case came to
    // download at another rate, this is where it would show.
    QCOMPARE(newest.interval, SamplingInterval::Seconds1);
    const auto keptRecords = logic().history().records(newest.id);
    // At least eight, so that losing three of every four records could not go unnoticed when the
    // sizes are compared below.
    QVERIFY(keptRecords && keptRecords.value().size() >= 8);
    // waitFor runs the event loop until the coroutine has finished, then gives its result. Calling
    // the logic directly skips the two dialogs that configureChangesTheSampleRate goes through.
    QVERIFY(QCoro::waitFor(logic().applySampleRate(SamplingInterval::Seconds4)));
    QCOMPARE(SimControl::instance().interval(kMeter), 4);
    // Emptied so that a count of one below can only be the series added from the history.
    logic().clearAllDataAndSeries();
    QVERIFY(pressDialogAction(QStringLiteral("Add to Chart")));
    QCOMPARE(dialogName(topDialog()), QStringLiteral("historySeries"));
    auto *form = topDialog()->card()->findChild<SeriesSelectionForm *>();
    QVERIFY(form);
    QTest::keyClicks(form->nameField(), QStringLiteral("Again"));
    QVERIFY(pressDialogAction(QStringLiteral("OK")));
    QTRY_COMPARE(logic().state.seriesCount(), 1);
    QCOMPARE(logic().state.seriesList()[0]->lineName(), QStringLiteral("Again"));
    // No card was clicked, so this is the form's preselected type. The energy series named "Again"
    // stays on the chart for the picture, key, statistics and note cases.
    QCOMPARE(logic().state.seriesList()[0]->dataType(), Quantity::Energy);
    QCOMPARE(logic().state.seriesList()[0]->records().size(), keptRecords.value().size());
    QCOMPARE(dialogCount(), 0);
    // The meter is set back to one second, which the later cases expect.
    QVERIFY(QCoro::waitFor(logic().applySampleRate(SamplingInterval::Seconds1)));

    // Deleted after a confirmation.
    chooseFileMenuEntry(QStringLiteral("Download history…"));
    QCOMPARE(dialogName(topDialog()), QStringLiteral("history"));
    browser = topDialog()->card()->findChild<HistoryBrowser *>();
    // Works on the selected row, which in a newly opened dialog is the newest download, the one
    // renamed above.
    QVERIFY(pressDialogAction(QStringLiteral("Delete")));
    QCOMPARE(dialogName(topDialog()), QStringLiteral("historyDelete"));
    QVERIFY(topDialogMessage().startsWith(QStringLiteral("Delete \"Bench, \"night\"\" from the history?")));
    QVERIFY(pressDialogAction(QStringLiteral("Delete")));
    // Only the history entry goes. The series made from it stays on the chart, which is why
    // notesOnTheChart has to allow for a series whose download is no longer kept.
    QTRY_COMPARE(browser->list()->topLevelItemCount(), count - 1);
    QCOMPARE(logic().history().recent().value().size(), count - 1);
    QVERIFY(pressDialogAction(QStringLiteral("Close")));
    QCOMPARE(dialogCount(), 0);
}

void TestScreenFlows::saveChartAsPngWritesTheImage() {
    // Cancelled: nothing written, nothing shown.
    const int shownBefore = static_cast<int>(_notifications.size());
    // An empty optional is how the hook says that the user closed the file dialog without
    // choosing.
    ScreenPlatform::setSaveFileHook(
        [](const QString &, const QString &, const QStringList &) { return std::optional<QString>(); });
    chooseFileMenuEntry(QStringLiteral("Save Chart as PNG"));
    QCOMPARE(dialogName(topDialog()), QStringLiteral("captureProgress"));
    clickOutsideTopDialog(); // the progress dialog stays
    QCOMPARE(dialogName(topDialog()), QStringLiteral("captureProgress"));
    QTRY_COMPARE(dialogCount(), 0);
    // Leaves time for a notification that might come late. Without the pause, "nothing shown"
    // could pass simply because it was checked too soon.
    QTest::qWait(100);
    QCOMPARE(_notifications.size(), shownBefore);

    const QString chosen = _dir.filePath(QStringLiteral("chart.png"));
    QFile::remove(chosen);
    QStringList asked;
    ScreenPlatform::setSaveFileHook([&](const QString &title, const QString &name, const QStringList &exts) {
        asked << title << name << exts;
        return std::optional<QString>(chosen);
    });
    // Taken before the click, so the time in the suggested file name must lie between this and the
    // moment of the check.
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    chooseFileMenuEntry(QStringLiteral("Save Chart as PNG"));
    QTRY_VERIFY(notified(QStringLiteral("Success"), QStringLiteral("Chart saved successfully")));
    QCOMPARE(asked.value(0), QStringLiteral("Save Chart Image"));
    QCOMPARE(asked.value(2), QStringLiteral("png"));
    const QString name = asked.value(1);
    QVERIFY(name.startsWith(QStringLiteral("chart_")) && name.endsWith(QStringLiteral(".png")));
    // Cuts off "chart_" (6 characters) and ".png" (4), so 10 in all: a name of 23 characters
    // leaves a number of 13 digits. A part that is not a number gives 0 and fails the lower limit
    // on the next line.
    const qint64 stamp = name.mid(6, name.size() - 10).toLongLong();
    QVERIFY(stamp >= started && stamp <= QDateTime::currentMSecsSinceEpoch());

    const QImage image(chosen, "PNG");
    QVERIFY(!image.isNull());
    const QWidget *region = operationPage()->chartRegion();
    // The picture has twice the width and height of the region on screen. RegionCapture::grab() is
    // called with the same factor of 2.0 in chartKeysAndZoomedPicture.
    QCOMPARE(image.size(), QSize(region->width() * 2, region->height() * 2));
}

// Home, the arrows and Delete work the chart while no dialog is open; the
// saved picture shows the zoomed view with its markers.
void TestScreenFlows::chartKeysAndZoomedPicture() {
    auto *chart = qobject_cast<ChartPanel *>(operationPage()->chartRegion());
    QVERIFY(chart && chart->chart());
    ChartViewState *view = chart->viewState();
    view->reset();
    // (the offscreen platform leaves the closed file menu as the active window)
    QApplication::setActiveWindow(_app);
    QTRY_COMPARE(QApplication::activeWindow(), _app);
    // With no marker yet, the first arrow key places marker A. After that each key moves it by
    // one: two steps right and one left end at placed + 1.
    QTest::keyClick(_app, Qt::Key_Right);
    QVERIFY(view->marker(0).has_value());
    const double placed = *view->marker(0);
    QTest::keyClick(_app, Qt::Key_Right);
    QTest::keyClick(_app, Qt::Key_Right);
    QTest::keyClick(_app, Qt::Key_Left);
    QCOMPARE(*view->marker(0), placed + 1);
    QTest::keyClick(_app, Qt::Key_Delete);
    QVERIFY(!view->hasMarkers());

    // The full range is handed to setWindow together with the wanted window. It is read once here
    // and used again for the picture below.
    const AxisRange full = chart->chart()->surface()->chartPainter()->fullTimeRange();
    view->setWindow({10, 40, 0}, full);
    QTest::keyClick(_app, Qt::Key_Home);
    QVERIFY(!view->isZoomed());

    // Behind a dialog the keys do nothing.
    clickButton("configureButton");
    QCOMPARE(dialogCount(), 1);
    QTest::keyClick(_app, Qt::Key_Right);
    // The Right key would have placed a marker, as it did at the start of the case, so having none
    // shows that the dialog kept the key from the chart.
    QVERIFY(!view->hasMarkers());
    QVERIFY(pressDialogAction(QStringLiteral("Cancel")));
    QTRY_COMPARE(dialogCount(), 0);

    // The picture is the view on screen: zoomed, with both markers.
    const QWidget *region = operationPage()->chartRegion();
    // Taken before zooming. The comparison below proves that zoom and markers really change the
    // picture; without it, two identical pictures of the full view would pass.
    const QImage unzoomed = RegionCapture::grab(const_cast<QWidget *>(region), 2.0);
    view->setWindow({10, 40, 0}, full);
    view->setMarker(0, 15);
    view->setMarker(1, 30);
    // Lets the pending updates run, so that the expected picture shows the new window and markers.
    QCoreApplication::processEvents();
    const QImage expected = RegionCapture::grab(const_cast<QWidget *>(region), 2.0);
    QVERIFY(expected != unzoomed);
    const QString chosen = _dir.filePath(QStringLiteral("zoomed.png"));
    ScreenPlatform::setSaveFileHook(
        [&](const QString &, const QString &, const QStringList &) { return std::optional<QString>(chosen); });
    chooseFileMenuEntry(QStringLiteral("Save Chart as PNG"));
    // Waits for the file and for the progress dialog to close. The short pause after it gives the
    // writing time to finish before the file is read.
    QTRY_VERIFY(QFileInfo::exists(chosen) && dialogCount() == 0);
    QTest::qWait(100);
    // A picture read from a PNG file may have another pixel format, and it does not carry the
    // device pixel ratio. Both are brought into line so that the comparison is about the pixels
    // alone.
    QImage saved = QImage(chosen, "PNG").convertToFormat(QImage::Format_ARGB32_Premultiplied);
    saved.setDevicePixelRatio(expected.devicePixelRatio());
    QCOMPARE(saved, expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    // Zoom and markers are cleared and the note closed, so the next cases start from the full
    // view.
    view->reset();
    _app->notifications().closeCurrent();
}

// The statistics section is in the side panel, and beside the chart behind a
// toggle when the panel is a row of buttons; it stays open or closed across
// the switches. On a narrow window of a large screen (880 x 900, the default
// on a 1600 x 1200 one) the chart and the opened statistics are both in view,
// neither scrolled away.
void TestScreenFlows::statisticsOnEveryLayout() {
    // Kept so that the window gets back its size at the end; the sizes in between are chosen to
    // bring out each layout.
    const QSize size = _app->size();
    QVERIFY(operationPage()->statisticsPanel());
    operationPage()->statisticsPanel()->setExpanded(true);
    QVERIFY(operationPage()->statisticsPanel()->content()->text().contains(QStringLiteral("records")));
    _app->resize(880, 900);
    QTRY_VERIFY(operationPage()->isCompact() && operationPage()->hasButtonRow());
    // statisticsPanel() is asked for again after each change of size, and the new answer must be
    // open just as the last one was.
    QTRY_VERIFY(operationPage()->statisticsPanel() && operationPage()->statisticsPanel()->isExpanded());
    auto *side = operationPage()->findChild<QScrollArea *>(QStringLiteral("sideStatistics"));
    QTRY_VERIFY(side->isVisible());
    // The three rectangles are in the coordinates of the page, since widgets with different
    // parents cannot be compared through their own geometry.
    const QRect page = operationPage()->rect();
    const QRect chart(operationPage()->chartRegion()->mapTo(operationPage(), QPoint()),
                      operationPage()->chartRegion()->size());
    const QRect statistics(side->mapTo(operationPage(), QPoint()), side->size());
    QVERIFY(page.contains(chart) && page.contains(statistics));
    QVERIFY(!chart.intersects(statistics));
    // Sets a lower limit for the chart, so that a layout which shows both but squeezes the chart
    // does not pass. The message gives the size that was reached.
    QVERIFY2(chart.height() >= 600 && chart.width() >= 500, qPrintable(QStringLiteral("chart %1 x %2")
                                                                          .arg(chart.width())
                                                                          .arg(chart.height())));
    // The statistics' text is shown whole, with no scrolling.
    QTRY_VERIFY(side->widget()->height() <= side->viewport()->height());
    _app->resize(880, 640);
    QTRY_VERIFY(operationPage()->hasButtonRow());
    auto *toggle = operationPage()->findChild<QToolButton *>(QStringLiteral("statisticsRowToggle"));
    // The section was opened before the window became narrow, so the toggle must already be
    // checked when it is first looked at.
    QVERIFY(toggle && toggle->isChecked());
    QTRY_VERIFY(operationPage()->statisticsPanel()->isVisible());
    // Closing the section hides the whole area beside the chart, not only its text, so that the
    // chart can use the room.
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(!operationPage()->statisticsPanel()->isExpanded());
    QTRY_VERIFY(!operationPage()->findChild<QWidget *>(QStringLiteral("sideStatistics"))->isVisible());
    QTest::mouseClick(toggle, Qt::LeftButton);
    QTRY_VERIFY(operationPage()->findChild<QWidget *>(QStringLiteral("sideStatistics"))->isVisible());
    QVERIFY(operationPage()->statisticsPanel()->content()->text().contains(QStringLiteral("records")));
    operationPage()->statisticsPanel()->setExpanded(false);
    _app->resize(size);
    // In the wide layout the area beside the chart stays hidden. The section is closed by now and
    // remains so for the cases that follow.
    QTRY_VERIFY(!operationPage()->isCompact());
    QVERIFY(!operationPage()->findChild<QWidget *>(QStringLiteral("sideStatistics"))->isVisible());
    // Settled: the side panel right of the chart again.
    QTRY_VERIFY(operationPage()->operationPanel()->mapTo(operationPage(), QPoint()).x() >
                operationPage()->chartRegion()->mapTo(operationPage(), QPoint()).x());
}

// A note added through its dialog is kept on the series' download, drawn at
// its time (the pointer there finds it for the tooltip), listed in the
// statistics, changed and removed there.
void TestScreenFlows::notesOnTheChart() {
    QVERIFY(logic().state.seriesCount() > 0);
    const ChartSeriesPtr series = logic().state.seriesList().first();
    QVERIFY(series->origin().historyId);
    const EnergyRecords &records = series->records();
    // The time of a record in the middle, so the note's line lies well inside the plot and a
    // pointer a little beside it is still within the chart.
    const std::int64_t at = records[records.size() / 2].time();
    // Opens the dialog directly with the time given, so the case does not depend on where a click
    // on the chart would land.
    NoteDialogs::askNewNote(logic(), std::nullopt, double(at));
    QCOMPARE(topDialogTitle(), QStringLiteral("Add note"));
    auto *field = topDialog()->card()->findChild<QLineEdit *>(QStringLiteral("noteText"));
    QVERIFY(field);
    QTest::keyClicks(field, QStringLiteral("charger \"B\", 2 A"));
    QCOMPARE(field->text(), QStringLiteral("charger \"B\", 2 A"));
    QVERIFY(pressDialogAction(QStringLiteral("OK")));
    QTRY_COMPARE(dialogCount(), 0);
    QVERIFY2(logic().notes().notes().size() == 1, qPrintable(_notifications.join(QLatin1Char('\n'))));
    const SeriesNote note = logic().notes().notes().first();
    QCOMPARE(note.atS, at);
    QCOMPARE(note.series, series);
    // On the series' download while the history holds it; the earlier cases
    // may have deleted it, and then the chart holds the note.
    const HistoryResult<DataNotes> kept = logic().history().withDatabase(
        [&](DownloadHistory &db) { return db.notes(*series->origin().historyId); });
    // Two outcomes are right. If the history still holds the download, the note is stored there
    // under its id. If not, the lookup must say NotFound and the note carries the id 0.
    if (kept) {
        QCOMPARE(note.note.downloadId, *series->origin().historyId);
        QCOMPARE(kept.value().size(), 1);
        QCOMPARE(kept.value().first().text, QStringLiteral("charger \"B\", 2 A"));
    } else {
        QCOMPARE(kept.error().kind, HistoryError::Kind::NotFound);
        QCOMPARE(note.note.downloadId, 0);
    }

    // Drawn at its time: the pointer on its line finds it, a little off it none.
    auto *chart = operationPage()->findChild<ChartPanel *>()->chart();
    QVERIFY(chart);
    ChartSurface *surface = chart->surface();
    // The surface receives the notes some time after the logic has them, so this is waited for
    // before any position is tested.
    QTRY_COMPARE(surface->notes().size(), 1);
    const PlotArea &plot = surface->chartPainter()->plotArea();
    const AxisRange shown = surface->shownRange();
    // Turns the time into a pixel by its share of the visible range. With 0 to 300 s shown, a plot
    // starting at 60 and 600 wide, a note at 150 s lies at 60 + 0.5 * 600 = 360.
    const double x = plot.left + (double(at) - shown.min) / (shown.max - shown.min) * plot.width();
    const double middle = (plot.top + plot.bottom) / 2;
    QVERIFY(surface->noteAt(QPointF(x, middle)));
    QCOMPARE(surface->noteAt(QPointF(x, middle))->note.text, QStringLiteral("charger \"B\", 2 A"));
    // Three times the allowed distance, so that rounding cannot bring the point back within reach
    // of the line.
    QVERIFY(!surface->noteAt(QPointF(x + 3 * ChartNotes::kHitSlack, middle)));
    // The flag's orange is on the picture at its line.
    const QImage picture = surface->grab().toImage();
    // A grabbed picture is measured in device pixels and x in widget units, hence the
    // multiplication by the pixel ratio.
    const QColor drawn = picture.pixelColor(QPoint(int(std::round(x)), int(middle)) * picture.devicePixelRatio());
    // Tests for a clearly orange tone and not for one exact colour, since the edge of a line can
    // be blended with what lies behind it.
    QVERIFY2(drawn.red() > 180 && drawn.red() - drawn.blue() > 80, qPrintable(drawn.name()));

    // Listed in the statistics, changed and removed there.
    ChartStatisticsPanel *panel = operationPage()->statisticsPanel();
    panel->setExpanded(true);
    QTRY_VERIFY(panel->notesList()->isVisible());
    auto *row = panel->notesList()->findChild<QWidget *>(QStringLiteral("noteRow"));
    QVERIFY(row);
    QCOMPARE(row->findChild<QLabel *>(QStringLiteral("noteText"))->text(),
             QStringLiteral("%1 s  charger \"B\", 2 A").arg(at));
    QTest::mouseClick(row->findChild<QToolButton *>(QStringLiteral("noteEdit")), Qt::LeftButton);
    QCOMPARE(topDialogTitle(), QStringLiteral("Change note"));
    field = topDialog()->card()->findChild<QLineEdit *>(QStringLiteral("noteText"));
    // The field comes filled with the old text, so without clearing it the new one would be typed
    // onto the end.
    field->clear();
    QTest::keyClicks(field, QStringLiteral("charger C"));
    QVERIFY(pressDialogAction(QStringLiteral("OK")));
    QTRY_COMPARE(dialogCount(), 0);
    QCOMPARE(logic().notes().notes().first().note.text, QStringLiteral("charger C"));
    // Looked up again after the change, because the list may have made new rows and the old
    // pointer would then be stale.
    row = panel->notesList()->findChild<QWidget *>(QStringLiteral("noteRow"));
    QVERIFY(row);
    QVERIFY(row->findChild<QLabel *>(QStringLiteral("noteText"))->text().endsWith(QStringLiteral("charger C")));
    QTest::mouseClick(row->findChild<QToolButton *>(QStringLiteral("noteRemove")), Qt::LeftButton);
    QTRY_VERIFY(logic().notes().notes().isEmpty());
    // Checked only where the history holds the download. In the other case there is no stored note
    // to look for.
    if (kept)
        QVERIFY(logic().history().withDatabase([&](DownloadHistory &db) {
            return db.notes(*series->origin().historyId);
        }).value().isEmpty());
    QTRY_VERIFY(!panel->notesList()->isVisible());
    // The note has to leave the chart as well as the list; with the last one gone, the list is
    // hidden.
    QTRY_COMPARE(surface->notes().size(), 0);
    panel->setExpanded(false);
}

void TestScreenFlows::saveChartAsPngReportsAFailedWrite() {
    // The folder does not exist, so the write fails after the picture has been taken and a path
    // has been chosen.
    const QString chosen = _dir.filePath(QStringLiteral("no/such/folder/chart.png"));
    ScreenPlatform::setSaveFileHook(
        [&](const QString &, const QString &, const QStringList &) { return std::optional<QString>(chosen); });
    chooseFileMenuEntry(QStringLiteral("Save Chart as PNG"));
    // Told as an export's failure is: the title, the reason after it.
    QTRY_COMPARE(notificationTitle(), QStringLiteral("Error"));
    QVERIFY2(notificationMessage().startsWith(QStringLiteral("Failed to save chart: ")),
             qPrintable(notificationMessage()));
    QCOMPARE(dialogCount(), 0); // the progress dialog has gone
    // Nothing may be left behind at the chosen path.
    QVERIFY(!QFile::exists(chosen));
    _app->notifications().closeCurrent();

    // A chart region that is not on screen gives no image.
    operationPage()->chartRegion()->hide();
    // Called directly because only the capture step matters here. It fails before a file is asked
    // for, and this is told in a dialog, not in a notification as a failed write is.
    operationPage()->saveChartImage();
    QTRY_COMPARE(topDialogTitle(), QStringLiteral("Error"));
    QCOMPARE(topDialogMessage(), QStringLiteral("Failed to capture chart image"));
    QCOMPARE(dialogCount(), 1);
    QVERIFY(pressDialogAction(QStringLiteral("OK")));
    // Shown again: the following cases take pictures of this region and measure it.
    operationPage()->chartRegion()->show();
}

// --- layout -------------------------------------------------------------------------

void TestScreenFlows::layoutSwitchesAtNineHundred() {
    OperationPage *page = operationPage();
    // 900 itself still belongs to the wide layout and 899 is the first compact width, so the two
    // sizes test both sides of the limit.
    _app->resize(900, 800);
    QTRY_VERIFY(!page->isCompact());
    QTRY_COMPARE(page->operationPanel()->width(), 230);
    QVERIFY(page->operationPanel()->mapTo(page, QPoint()).x() > page->chartRegion()->mapTo(page, QPoint()).x());

    _app->resize(899, 800);
    QTRY_VERIFY(page->isCompact());
    // In the compact layout the panel is a row of fixed height across the whole page, below the
    // chart. In the wide one it is a column 230 wide to the right of it.
    QTRY_COMPARE(page->operationPanel()->height(), OperationPanel::kRowHeight);
    QTRY_COMPARE(page->operationPanel()->width(), page->width());
    QVERIFY(page->operationPanel()->mapTo(page, QPoint()).y() > page->chartRegion()->mapTo(page, QPoint()).y());
    QCOMPARE(logic().state.seriesCount(), 1); // the data stays

    // Left wide, which is the layout the remaining cases begin with.
    _app->resize(1200, 800);
    QTRY_VERIFY(!page->isCompact());
}

// --- leaving ----------------------------------------------------------------------------

void TestScreenFlows::exitReturnsToTheDeviceList() {
    auto *back = operationPage()->findChild<QToolButton *>(QStringLiteral("backButton"));
    // The question is answered in three ways: a click outside, Cancel and Exit. The first two must
    // leave page, connection and series as they were.
    QTest::mouseClick(back, Qt::LeftButton);
    QCOMPARE(topDialogTitle(), QStringLiteral("Exit Confirmation"));
    QCOMPARE(topDialogMessage(), QStringLiteral("Are you sure you want to exit the Energy Monitor?"));
    clickOutsideTopDialog();
    QCOMPARE(dialogCount(), 0);

    QTest::mouseClick(back, Qt::LeftButton);
    QVERIFY(pressDialogAction(QStringLiteral("Cancel")));
    QCOMPARE(dialogCount(), 0);
    QVERIFY(operationPage());
    QVERIFY(logic().devices().isConnected());
    QCOMPARE(logic().state.seriesCount(), 1);

    QTest::mouseClick(back, Qt::LeftButton);
    QVERIFY(pressDialogAction(QStringLiteral("Exit")));
    // Not waited for: page, dialog and series go at once with the button. Only closing the meter
    // takes longer and is polled below.
    QCOMPARE(dialogCount(), 0);
    QCOMPARE(_app->pageCount(), 1);
    QCOMPARE(logic().state.seriesCount(), 0);
    QTRY_VERIFY(!logic().devices().isConnected());
    // The simulator counts open handles, so this shows that the device itself was released and not
    // merely marked as disconnected.
    QTRY_COMPARE(SimControl::instance().openHandles(kMeter), 0);
    QTRY_COMPARE(deviceCards().size(), 1);
}

// Where the user starts: the kept downloads under the device list, opened on
// the chart page with no meter, which meters coming and going leave alone.
void TestScreenFlows::recentDownloadsOpenOnTheChartWithoutAMeter() {
    auto *home = qobject_cast<HomePage *>(_app->topPage());
    QVERIFY(home);
    QTRY_VERIFY(home->historyBrowser());
    HistoryBrowser *browser = home->historyBrowser();
    // Read from the history itself, to compare with what the list on the page shows. The count is
    // used again at the end, when one entry is deleted.
    const auto kept = logic().history().recent();
    QVERIFY(kept && !kept.value().isEmpty());
    const qsizetype count = kept.value().size();
    QTRY_COMPARE(browser->list()->topLevelItemCount(), count);
    QCOMPARE(browser->selectedId(), std::optional<qint64>(kept.value().first().id));
    // These pointers are used again after the visit to the chart page: the home page stays in
    // place beneath it and is not built anew.
    auto *open = home->findChild<QPushButton *>(QStringLiteral("openDownloadButton"));
    auto *rename = home->findChild<QPushButton *>(QStringLiteral("renameDownloadButton"));
    auto *remove = home->findChild<QPushButton *>(QStringLiteral("deleteDownloadButton"));
    QVERIFY(open && rename && remove && open->isVisible() && open->isEnabled());
    // Tab goes from the list to its buttons, the safe one first.
    _app->activateWindow();
    browser->list()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(browser->list()));
    for (QPushButton *next : {open, rename, remove}) {
        // The key goes to whichever widget has the focus at the moment, so each step starts where
        // the one before arrived.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(next));
    }
    snapshot(QStringLiteral("home-recent-downloads"));

    QTest::mouseClick(open, Qt::LeftButton);
    // Not waited for, since there is no meter to open first. The question for type and name
    // already lies over the new page.
    QVERIFY(operationPage());
    QCOMPARE(dialogName(topDialog()), QStringLiteral("historySeries"));
    QVERIFY(logic().state.chartWithoutMeter());
    auto *form = topDialog()->card()->findChild<SeriesSelectionForm *>();
    QVERIFY(form);
    for (OptionCard *card : form->cards())
        if (card->value() == DataTypes::key(Quantity::Power))
            QTest::mouseClick(card, Qt::LeftButton);
    QVERIFY(pressDialogAction(QStringLiteral("OK")));
    QCOMPARE(dialogCount(), 0);
    QCOMPARE(logic().state.seriesCount(), 1);
    QCOMPARE(logic().state.seriesList()[0]->lineName(), QStringLiteral("Power"));
    // The series must have each record of the kept download. The newest entry is the one selected
    // when the page opened.
    QCOMPARE(logic().state.seriesList()[0]->records().size(),
             logic().history().records(kept.value().first().id).value().size());

    // Nothing here asks a meter; the title says there is none.
    for (const char *name : {"addDataButton", "configureButton", "eraseDataButton"}) {
        auto *button = operationPage()->findChild<QPushButton *>(QLatin1String(name));
        // Disabled is not enough: each button also has to give the reason in its tip.
        QVERIFY2(button && !button->isEnabled() && !button->toolTip().isEmpty(), name);
    }
    QVERIFY(operationPage()->findChild<QPushButton *>(QStringLiteral("clearPlotButton"))->isEnabled());
    auto *meterLabel = operationPage()->findChild<QLabel *>(QStringLiteral("meterIdentity"));
    QVERIFY(meterLabel->isVisible());
    QCOMPARE(meterLabel->text(), QStringLiteral("No meter connected"));
    snapshot(QStringLiteral("chart-without-meter"));

    // A meter unplugged and plugged again changes the device list only.
    SimControl::instance().unplug(kMeter);
    // The device list is covered by the chart page, so the directory is asked here and not the
    // cards.
    QTRY_VERIFY_WITH_TIMEOUT(meters().deviceList().isEmpty(), kNoticeLimitMs);
    QTest::qWait(kPastRefreshDebounceMs); // refreshes right after a scan are dropped
    SimControl::instance().plug(kMeter);
    QTRY_COMPARE_WITH_TIMEOUT(meters().deviceList().size(), 1, kNoticeLimitMs);
    // With a connected meter, unplugging leads back to the device list, as
    // meterGoneLeavesForTheDeviceList shows. Here page and series must stay.
    QVERIFY(operationPage());
    QCOMPARE(logic().state.seriesCount(), 1);

    auto *back = operationPage()->findChild<QToolButton *>(QStringLiteral("backButton"));
    QTest::mouseClick(back, Qt::LeftButton);
    QVERIFY(pressDialogAction(QStringLiteral("Exit")));
    QCOMPARE(_app->pageCount(), 1);
    QCOMPARE(logic().state.seriesCount(), 0);
    // The mark has to be taken off on leaving, because the next case opens the same page with a
    // meter.
    QVERIFY(!logic().state.chartWithoutMeter());
    QTRY_COMPARE(deviceCards().size(), 1);

    // Deleted from the device list, after the same confirmation.
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(dialogName(topDialog()), QStringLiteral("historyDelete"));
    QVERIFY(pressDialogAction(QStringLiteral("Delete")));
    QTRY_COMPARE(browser->list()->topLevelItemCount(), count - 1);
    QCOMPARE(dialogCount(), 0);
}

void TestScreenFlows::cancellingTheDownloadGoesBackToTheDeviceList() {
    connectToMeter();
    // Holds back the meter's data, so the download stays open until it is cancelled. The last line
    // lifts this with -1.
    SimControl::instance().setStalled(kMeter, 0);
    clickButton("addDataButton");
    // Type and name are left as the form offers them, since only the download dialog matters here.
    QVERIFY(pressDialogAction(QStringLiteral("OK")));
    QTRY_COMPARE(dialogName(topDialog()), QStringLiteral("dataReceive"));
    QCOMPARE(findByText<QLabel>(topDialog()->card(), QStringLiteral("Receiving Data...")) != nullptr, true);
    QVERIFY(findByText<QLabel>(topDialog()->card(), QStringLiteral("Receiving data, please wait...")));
    clickOutsideTopDialog(); // does nothing
    QCOMPARE(dialogName(topDialog()), QStringLiteral("dataReceive"));

    // (A showing notification would take the step back for itself.)
    while (_app->notifications().isShowing())
        _app->notifications().closeCurrent();
    QVERIFY(pressDialogAction(QStringLiteral("Cancel")));
    // Cancel closes the dialog and leaves the operation page too, and both happen at once. The
    // connection is then closed in its own time.
    QCOMPARE(dialogCount(), 0);
    QCOMPARE(_app->pageCount(), 1);
    QTRY_VERIFY(!logic().devices().isConnected());
    QTRY_COMPARE(SimControl::instance().openHandles(kMeter), 0);
    SimControl::instance().setStalled(kMeter, -1);
}

// Closing the window during a download runs the controller's close hook: the
// poll stops and the meter is told the transfer has ended.
void TestScreenFlows::closingTheWindowStopsTheDownload() {
    SimControl &sim = SimControl::instance();
    // A fresh window for the flows after this one, however this one ends.
    const auto freshWindow = qScopeGuard([this, &sim] {
        // The guard runs at each way out, also when a check fails and returns early. It lifts the
        // stall and builds a new window, so one failure here does not take the later cases with
        // it.
        sim.setStalled(kMeter, -1);
        // Does nothing on the normal path, where the pointer was set to null at the end of the
        // case. After an early failure it deletes the window still in place.
        delete _window;
        _window = showAppWindow(this, _notifications);
        _app = &_window->shell();
        // Inside the lambda a failed check returns from the lambda only, but the case is still
        // marked as failed.
        QVERIFY(QTest::qWaitForWindowExposed(_app));
    });
    connectToMeter();
    sim.setStalled(kMeter, 0);
    // After connecting, so that what was sent on opening the meter does not mix with the commands
    // of the download.
    sim.clearWrites(kMeter);
    clickButton("addDataButton");
    QVERIFY(pressDialogAction(QStringLiteral("OK")));
    QTRY_COMPARE(dialogName(topDialog()), QStringLiteral("dataReceive"));
    QVERIFY(logic().devices().downloadUnderWay());
    const QByteArray dataRequest = QByteArray::fromHex("09090201");
    const QByteArray endOfTransfer = QByteArray::fromHex("0a0a0201");
    // Polled until the download has really asked for data. Closing before that would not test the
    // end of a running transfer.
    QTRY_VERIFY(sim.writes(kMeter).contains(dataRequest));
    QVERIFY(!sim.writes(kMeter).contains(endOfTransfer));

    QVERIFY(_app->close());
    // The end of transfer must be the last command, not just one of them. The list is tested for
    // being empty first, because last() needs an entry.
    QTRY_VERIFY(!sim.writes(kMeter).isEmpty() && sim.writes(kMeter).last() == endOfTransfer);
    QVERIFY(!_window->meters().isReceiving());
    // No data request follows the end.
    const int writes = sim.writeCount(kMeter);
    // Time enough for a polling timer that was not stopped to give itself away with another
    // command.
    QTest::qWait(100);
    QCOMPARE(sim.writeCount(kMeter), writes);
    // exchange sets the member to null before the window is deleted, so the guard does not delete
    // it a second time. The handle is checked at once: it has to be closed by the time the window
    // is gone.
    delete std::exchange(_window, nullptr);
    QCOMPARE(sim.openHandles(kMeter), 0);
}

void TestScreenFlows::replugAndRescan() {
    // Undoes an unplug and ends with one card on the list. The device list must be on top, as its
    // Refresh button is looked up on the top page.
    QTest::qWait(TestTiming::clearlyPast(TestTiming::kDisconnectDelayMs)); // the removal's queued reactions run out
    SimControl::instance().plug(kMeter);
    QTest::qWait(kPastRefreshDebounceMs); // refreshes right after a scan are dropped
    QTest::mouseClick(_app->topPage()->findChild<QToolButton *>(QStringLiteral("refreshButton")), Qt::LeftButton);
    QTRY_COMPARE(deviceCards().size(), 1);
}

void TestScreenFlows::refusedRateChangeShowsNoSuccess() {
    QTest::qWait(TestTiming::clearlyPast(TestTiming::kDisconnectDelayMs)); // what the last unplug still has queued runs out first
    connectToMeter();
    // The case checks below that the rate is unchanged, which needs a known start. One second is
    // what historyDialog set last.
    QTRY_COMPARE(SimControl::instance().interval(kMeter), 1);
    const QString success = QStringLiteral("Sample rate changed to 0.5 SPS (1 sample every 2 seconds)");
    // Counted beforehand, since the same tip may have been shown earlier in the run.
    const int tipsBefore = timesNotified(QStringLiteral("Tips"), QStringLiteral("Receiving data cannot send data!"));
    // Set by hand in place of a real download, whose dialog would cover the Configure button. It
    // has to be taken back below before the second attempt.
    logic().state.isAcquiring.set(true); // a series asked for and not yet delivered

    clickButton("configureButton");
    QTest::mouseClick(topDialog()->card()->findChildren<OptionCard *>()[1], Qt::LeftButton);
    QVERIFY(pressDialogAction(QStringLiteral("OK")));
    // The first OK accepts the rate and the second the warning about erasing. The refusal comes
    // only after both.
    QVERIFY(pressDialogAction(QStringLiteral("OK")));
    QTRY_COMPARE(timesNotified(QStringLiteral("Tips"), QStringLiteral("Receiving data cannot send data!")),
                 tipsBefore + 1);
    // Gives a wrong success message time to appear before its absence is checked.
    QTest::qWait(300);
    QVERIFY(!notified(QStringLiteral("Success"), success));
    QCOMPARE(logic().state.sampleRate(), SamplingInterval::Seconds1);
    QCOMPARE(SimControl::instance().interval(kMeter), 1);

    // Once the download is over, the same change goes through.
    logic().state.isAcquiring.set(false);
    clickButton("configureButton");
    QTest::mouseClick(topDialog()->card()->findChildren<OptionCard *>()[1], Qt::LeftButton);
    QVERIFY(pressDialogAction(QStringLiteral("OK")));
    QVERIFY(pressDialogAction(QStringLiteral("OK")));
    QTRY_VERIFY(notified(QStringLiteral("Success"), success));
    // The rate stays at 2 seconds. failedEraseShowsTheError relies on it to tell a kept rate from
    // one that was reset to 1.
    QCOMPARE(logic().state.sampleRate(), SamplingInterval::Seconds2);
    QCOMPARE(SimControl::instance().interval(kMeter), 2);
}

void TestScreenFlows::failedEraseShowsTheError() {
    // The tip was already shown by the successful erase earlier on, so only an unchanged count
    // proves that none was added.
    const int sentBefore = timesNotified(QStringLiteral("Tips"), QStringLiteral("Data erase command sent"));
    SimControl::instance().failWrites(kMeter, "write refused");
    clickButton("eraseDataButton");
    QVERIFY(pressDialogAction(QStringLiteral("Erase")));
    QTRY_VERIFY(notified(QStringLiteral("Error"), QStringLiteral("Failed to erase data")));
    // Closes what is showing until the error is the current note, so that its message can be read.
    // The second condition ends the loop when nothing is left.
    while (notificationTitle() != QLatin1String("Error") && _app->notifications().isShowing())
        _app->notifications().closeCurrent();
    QCOMPARE(notificationMessage(), QStringLiteral("Failed to erase data"));
    snapshot(QStringLiteral("erase_failed"));
    QTest::qWait(300);
    QCOMPARE(timesNotified(QStringLiteral("Tips"), QStringLiteral("Data erase command sent")), sentBefore);
    // One failure, told once: the rate command before it failed alike.
    QCOMPARE(timesNotified(QStringLiteral("Error"), QStringLiteral("Failed to change the sample rate")), 0);
    QCOMPARE(logic().state.sampleRate(), SamplingInterval::Seconds2);
    // Lifted at once, so that the next connection to this meter can write again.
    SimControl::instance().failWrites(kMeter, nullptr);
    // A meter that takes no command is treated as gone: back to the list.
    QTRY_COMPARE(_app->pageCount(), 1);
    QTRY_VERIFY(!logic().devices().isConnected());
    // The list has just been scanned on returning to it, so the click has to wait until it would
    // no longer be dropped.
    QTest::qWait(kPastRefreshDebounceMs);
    QTest::mouseClick(_app->topPage()->findChild<QToolButton *>(QStringLiteral("refreshButton")), Qt::LeftButton);
    QTRY_COMPARE(deviceCards().size(), 1);
}

void TestScreenFlows::meterGoneLeavesForTheDeviceList_data() {
    QTest::addColumn<QString>("over");      // what is open over the page: a button's dialog, "download" or ""
    QTest::addColumn<bool>("notification"); // a notification showing too
    QTest::addColumn<QString>("how");       // "unplug" or "cancel" (the download dialog's Cancel)
    QTest::newRow("unplug with nothing open") << "" << false << "unplug";
    QTest::newRow("unplug under the sample-rate dialog") << "configureButton" << false << "unplug";
    // The part before the plus is the button to click, and "+OK" stands for pressing OK in its
    // dialog, which brings up the next one.
    QTest::newRow("unplug under two dialogs and a notification") << "configureButton+OK" << true << "unplug";
    QTest::newRow("unplug under the erase warning and a notification") << "eraseDataButton" << true << "unplug";
    QTest::newRow("unplug while downloading, notification showing") << "download" << true << "unplug";
    QTest::newRow("cancel the download within 3 s of a notification") << "download" << true << "cancel";
}

void TestScreenFlows::meterGoneLeavesForTheDeviceList() {
    QFETCH(QString, over);
    QFETCH(bool, notification);
    QFETCH(QString, how);
    // Notes from earlier rows or cases would spoil the check that a notification shows only in the
    // rows that ask for one.
    while (_app->notifications().isShowing())
        _app->notifications().closeCurrent();
    // Each row connects afresh, so the one before must have left exactly one card on the list.
    connectToMeter();
    if (over == QLatin1String("download")) {
        SimControl::instance().setStalled(kMeter, 0);
        clickButton("addDataButton");
        QVERIFY(pressDialogAction(QStringLiteral("OK")));
        QTRY_COMPARE(dialogName(topDialog()), QStringLiteral("dataReceive"));
    } else if (!over.isEmpty()) {
        // section() gives the part before the plus, or the whole text if there is none:
        // "configureButton+OK" and "configureButton" both give "configureButton". The temporary
        // byte array lives until the call has ended, so the pointer stays valid for it.
        clickButton(over.section(QLatin1Char('+'), 0, 0).toLatin1().constData());
        if (over.endsWith(QLatin1String("+OK")))
            QVERIFY(pressDialogAction(QStringLiteral("OK")));
    }
    // A dialog must be open exactly in those rows that name one. This confirms the starting point
    // before the meter goes.
    QCOMPARE(dialogCount() >= 1, !over.isEmpty());
    if (notification)
        ScreenPlatform::instance().showNotification(QStringLiteral("Tips"), QStringLiteral("Something to read"));
    QCOMPARE(_app->notifications().isShowing(), notification);

    if (how == QLatin1String("cancel"))
        QVERIFY(pressDialogAction(QStringLiteral("Cancel")));
    else
        SimControl::instance().unplug(kMeter);
    // One condition for page and dialogs together, within the time allowed for a plug notice. A
    // dialog that stayed open over the device list would fail here.
    QTRY_VERIFY_WITH_TIMEOUT(_app->pageCount() == 1 && dialogCount() == 0, kNoticeLimitMs);
    QVERIFY(qobject_cast<HomePage *>(_app->topPage()));
    QTRY_VERIFY(!logic().devices().isConnected());
    snapshot(QStringLiteral("meter_gone_") +
             QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    // Still usable: nothing left open over the list.
    QTest::qWait(50);
    // Checked once more after a short wait, so that a dialog opened by a late reaction to the lost
    // meter is caught.
    QCOMPARE(dialogCount(), 0);
    // Done for each row, including those that never stalled the meter, so the next one starts with
    // a meter that answers.
    SimControl::instance().setStalled(kMeter, -1);
    if (how == QLatin1String("unplug")) {
        // An unplugged meter has to be put back for the next row. After a cancel it never left,
        // and its card only needs to be waited for.
        replugAndRescan();
    } else {
        QTRY_COMPARE(deviceCards().size(), 1);
    }
    while (_app->notifications().isShowing())
        _app->notifications().closeCurrent();
}

// Supplies main() with an application object and runs the slots of this class. The include after
// it is needed because a class with Q_OBJECT defined in a source file has its generated code
// compiled into that same file.
QTEST_MAIN(TestScreenFlows)
#include "test_screen_flows.moc"

// SPDX-License-Identifier: MIT
#include "app/startup.h"
#include "app/startup_util.h"
#include "app/window_geometry.h"
#include "base/app_info.h"
#include "app/app_window.h"
#include "app/routes.h"
#include "screens/shell/app_shell.h"
#include "screens/shell/screen_platform.h"

#include <QLabel>
#include <QtTest>

#include <cstring>

// Checks how the program's window starts: its size, title and place on the screen, the throttling
// record, the font preload and the page stack behind the routes. The size and position functions
// take plain values and are compared with rows of expected results, while centring and routing run
// on real widgets and so need a QApplication and a screen. The tests share no window; the routing
// test pushes and pops pages on the shell it reaches through its own one.
class TestAppShell : public QObject {
    Q_OBJECT
private slots:
    void geometry_data();
    void geometry();
    void title();
    void centredPosition_data();
    void centredPosition();
    void centreWindowOnPrimaryScreen();
    void throttlingRecord();
    void fontConfigurationIsReadOnAThreadOfItsOwn();
    void routesStartAtHome();
};

void TestAppShell::geometry_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("initial");
    // The minimum is 0.4 of the width and 0.5 of the height, the initial size 0.55 and 0.75: 2560
    // gives 1024 and 1408, 1440 gives 720 and 1080. An invalid QSize() gets the result of a
    // 1920x1080 screen.
    QTest::newRow("2560x1440") << QSize(2560, 1440) << QSize(1024, 720) << QSize(1408, 1080);
    QTest::newRow("display unknown") << QSize() << QSize(768, 540) << QSize(1056, 810);
    QTest::newRow("1920x1080") << QSize(1920, 1080) << QSize(768, 540) << QSize(1056, 810);
}

void TestAppShell::geometry() {
    QFETCH(QSize, screen);
    QFETCH(QSize, minimum);
    QFETCH(QSize, initial);
    const auto g = windowGeometryFor(screen);
    QCOMPARE(g.minimum, minimum);
    QCOMPARE(g.initial, initial);
}

void TestAppShell::title() {
    QCOMPARE(windowTitleFor("1.0.0"), QStringLiteral("Joulix - Version 1.0.0"));
    QVERIFY(!AppInfo::version().isEmpty());
    QCOMPARE(AppInfo::version().count('.'), 2);
}

void TestAppShell::centredPosition_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QPoint>("expected");
    // Half the spare room is added to the area's corner: (1920 - 1056) / 2 is 432 and (1040 - 840)
    // / 2 is 100.
    QTest::newRow("at the origin") << QRect(0, 0, 1920, 1040) << QSize(1056, 840) << QPoint(432, 100);
    QTest::newRow("taskbar on top") << QRect(0, 40, 1920, 1040) << QSize(1056, 840) << QPoint(432, 140);
    QTest::newRow("primary to the right") << QRect(1920, 0, 2560, 1400) << QSize(1416, 1110)
                                          << QPoint(1920 + 572, 145);
    // The area's corner may be negative: -1280 + (1280 - 712) / 2 is -996.
    QTest::newRow("primary left of and below") << QRect(-1280, 200, 1280, 984) << QSize(712, 568)
                                               << QPoint(-1280 + 284, 200 + 208);
    // With no spare room the position stays at the area's corner; halving 800 - 1000 would move
    // the frame 100 to the left of it.
    QTest::newRow("frame larger than the area") << QRect(100, 50, 800, 600) << QSize(1000, 700)
                                                << QPoint(100, 50);
}

void TestAppShell::centredPosition() {
    QFETCH(QRect, available);
    QFETCH(QSize, frame);
    QFETCH(QPoint, expected);
    QCOMPARE(centredFramePosition(available, frame), expected);
}

void TestAppShell::centreWindowOnPrimaryScreen() {
    QWidget window;
    window.resize(300, 200);
    Startup::centreWindow(window);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    QCOMPARE(frame.center(), available.center());
}

void TestAppShell::throttlingRecord() {
    const auto record = StartupUtil::throttlingRecord();
    unsigned char bytes[12];
    // Copying the raw bytes checks the layout as well as the values: a wider field or padding
    // would shift the ones. The record must be at least 12 bytes long.
    std::memcpy(bytes, &record, sizeof bytes);
    const unsigned char expected[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}; // three little-endian 1s
    QCOMPARE(std::memcmp(bytes, expected, 12), 0);
    QCOMPARE(StartupUtil::ProcessPowerThrottling, 4u);
    QCOMPARE(StartupUtil::IdlePriorityClass, 0x40u);
}

// On Linux the toolkit brings fontconfig into the process, and the program
// reads its configuration beside the application object; a wrong library or
// symbol name would quietly start nothing. Text measured while the thread may
// still be reading comes out as it does without it.
void TestAppShell::fontConfigurationIsReadOnAThreadOfItsOwn() {
    const QString text = QStringLiteral("Device List");
    // Measured before any preload exists, as the value to compare with.
    const int width = QFontMetrics(QApplication::font()).horizontalAdvance(text);
    for (int i = 0; i < 3; ++i) {
        // Each round creates and destroys a preload, so starting again after an earlier one is
        // covered too.
        FontConfigPreload preload;
#ifdef __linux__
        QVERIFY(preload.started());
#else
        QVERIFY(!preload.started());
#endif
        QFont font = QApplication::font();
        font.setPointSizeF(font.pointSizeF() + 1 + i); // a size not measured yet
        QVERIFY(QFontMetrics(font).horizontalAdvance(text) > 0);
        QCOMPARE(QFontMetrics(QApplication::font()).horizontalAdvance(text), width);
    }
}

// The window starts on the device list; the operation page is pushed by
// its route, and only a known route makes a page.
void TestAppShell::routesStartAtHome() {
    AppWindow window(ScreenPlatform::instance());
    const auto routes = RouteConfig::routes(window.logic(), window.meters());
    QCOMPARE(routes.size(), 2);
    QCOMPARE(routes.first().name, QStringLiteral("/home"));
    QCOMPARE(routes.last().name, QStringLiteral("/operation"));
    AppShell &root = window.shell();
    QCOMPARE(root.pageCount(), 1);
    QWidget *home = root.topPage();
    QVERIFY(home != nullptr);
    QVERIFY(!root.popPage()); // the root page stays
    QVERIFY(!root.pushRoute(QStringLiteral("/nowhere")));
    QCOMPARE(root.pageCount(), 1);
    QWidget *operation = root.pushRoute(QStringLiteral("/operation"));
    QVERIFY(operation && root.topPage() == operation && operation->objectName() == QStringLiteral("operationPage"));
    QVERIFY(root.popPage());
    // The same object must come back, so pushing a page has to leave the home page alive beneath
    // it.
    QCOMPARE(root.topPage(), home);
}

QTEST_MAIN(TestAppShell)
#include "test_app_shell.moc"
